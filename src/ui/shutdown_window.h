#pragma once
// The shutdown's progress window: a message and a progress bar 0..100 while the stack stops.
//
// Windows: the modeless dialog IDD_SHUTDOWN (a captionless, topmost pop-up with a thin border),
// without an owner, shown and centred on the screen as soon as it is made. It is repainted at
// every update, since it may live on a thread that runs no message loop. It stays until the
// process ends (it is destroyed with this object only on the thread that made it).
// Linux: the message and the percentage as one line on standard error (platform/progress_line.h).
#include <memory>
#include <string>

class CShutdownServer {
public:
    static constexpr int kProgressControlId = 1001;
    static constexpr int kTextControlId = 1002;

    explicit CShutdownServer(const std::string& message);
    ~CShutdownServer();
    CShutdownServer(const CShutdownServer&) = delete;
    CShutdownServer& operator=(const CShutdownServer&) = delete;

    // Sets the bar to percent and puts the message into the window again.
    void SetProgress(int percent);

    struct State;

private:
    std::unique_ptr<State> state_;
};
