#pragma once
// CServerRunner carries the launcher's life on a worker thread: start the stack, open the site
// in the browser and wait until the browser closes, then shut the stack down, or, when the
// settings ask for it, keep the stack running until the launcher is closed.
#include <cstdint>
#include <functional>

#include "platform/clock.h"
#include "support/thread.h"

// What the runner asks of the main frame.
class RunnerFrame {
public:
    virtual ~RunnerFrame() = default;
    // 0 when the stack was started; anything else when start-up was abandoned. stopRequested
    // says when the launcher is being closed meanwhile.
    virtual int RunStartup(const std::function<bool()>& stopRequested) = 0;
    virtual void CloseSplash() = 0;
    // Opens the site and returns once the browser has closed (at once when none was opened).
    virtual void StartBrowser() = 0;
    virtual bool KeepRunningAfterBrowserClose() const = 0;
    // Stops the stack, undoes the run's changes and closes the frame.
    virtual void RunShutdown() = 0;
};

class CServerRunner : public CThread {
public:
    static constexpr std::uint32_t kPauseBeforeBrowserMs = 1500;
    static constexpr std::uint32_t kIdleStepMs = 2000;

    CServerRunner(void* owner, RunnerFrame& frame, platform::Clock& clock = platform::SystemClock());
    ~CServerRunner() override;

    bool StopFlag() const { return stopFlag_.load(); }

protected:
    std::uint32_t ThreadHandler() override;
    void OnKill() override;

private:
    RunnerFrame& frame_;
    platform::Clock& clock_;
    std::atomic<bool> stopFlag_{false};
};
