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

#include "app/browser_change_record.h"
#include "app/machine_stack.h"
#include "app/run/run_record.h"
#include "app/server_runner.h"
#include "app/run/stack_sequences.h"
#include "browser/browser_session.h"
#include "config/settings.h"
#include "platform/main_window.h"
#include "ui/shutdown_window.h"
#include "ui/splash_window.h"
#include "ui/system_tray.h"

class CMainFrame : public RunnerFrame {
public:
    // The message the tray icon sends the tray's window (WM_APP + 10).
    static constexpr unsigned kTrayCallbackMessage = 0x8000 + 10;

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

    // Makes this frame the owner of a run of the stack with these settings, and adds the tray
    // icon when the settings ask for it.
    void PrepareRun(const CSettings& settings);
    // The splash that shows the start-up's progress until the runner closes it (may be null).
    void SetSplash(CSplashWindow* splash) { splash_ = splash; }
    // Starts the runner thread; throws CThreadException when it cannot be created.
    void StartRunner(void* owner);

    // RunnerFrame, called on the runner thread.
    int RunStartup(const std::function<bool()>& stopRequested) override;
    void CloseSplash() override;
    void StartBrowser() override;
    bool KeepRunningAfterBrowserClose() const override;
    void RunShutdown() override;

private:
    // Runs on the main thread for a close request and again when the window is destroyed.
    void OnClose();
    void ReportShutdownProgress(int percent);
    void AddTrayIcon();

    std::unique_ptr<platform::MainWindow> window_;
    const CSettings* settings_ = nullptr;
    RunRecord record_;
    std::unique_ptr<MachineStack> machine_;
    std::unique_ptr<ShutdownSequence> shutdown_;
    std::unique_ptr<BrowserChangeRecord> browserChanges_;
    BrowserSession browser_;
    std::unique_ptr<CServerRunner> runner_;
    CSplashWindow* splash_ = nullptr;
    CKalvoroSysTray tray_;
    std::unique_ptr<CShutdownServer> shutdownWindow_;
};
