#pragma once
// The launcher's main frame: a hidden window whose text, "Untitled - Tarnel", lets a second
// launcher find this one, and whose close request starts the shutdown. It lives for the whole
// run; destroying it ends the event loop and so the process.
//
// A launcher that runs the stack prepares the run (PrepareRun) and starts the runner thread,
// which drives the start-up, the browser and the shutdown through this frame. A launcher that
// only carries a "shutdown" request never prepares a run, so its close undoes nothing.
#include <memory>
#include <optional>
#include <string>

#include "app/machine_stack.h"
#include "app/run_record.h"
#include "app/server_runner.h"
#include "app/stack_sequences.h"
#include "browser/browser_session.h"
#include "config/settings.h"
#include "platform/main_window.h"

class CMainFrame : public RunnerFrame {
public:
    CMainFrame();
    ~CMainFrame() override;

    // "Untitled - " followed by the application name of the document template string.
    static std::string WindowText();

    bool Create();
    void Hide();
    int RunEventLoop();
    void PostClose();
    void Destroy();
    platform::WindowHandle Handle() const;
    bool Exists() const { return window_ != nullptr; }

    // Makes this frame the owner of a run of the stack with these settings.
    void PrepareRun(CSettings& settings);
    // Starts the runner thread; throws CThreadException when it cannot be created.
    void StartRunner(void* owner);

    // RunnerFrame, called on the runner thread.
    int RunStartup(const std::function<bool()>& stopRequested) override;
    void CloseSplash() override {}
    void StartBrowser() override;
    bool KeepRunningAfterBrowserClose() const override;
    void RunShutdown() override;

private:
    // Runs on the main thread for a close request and again when the window is destroyed.
    void OnClose();
    void ReportShutdownProgress(int percent);

    std::unique_ptr<platform::MainWindow> window_;
    CSettings* settings_ = nullptr;
    RunRecord record_;
    std::unique_ptr<MachineStack> machine_;
    std::unique_ptr<ShutdownSequence> shutdown_;
    BrowserSession browser_;
    std::unique_ptr<CServerRunner> runner_;
};
