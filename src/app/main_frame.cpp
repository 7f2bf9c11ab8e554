#include "app/main_frame.h"

#include "platform/announce.h"
#include "platform/resources.h"
#include "resource_ids.h"

CMainFrame::CMainFrame() = default;

// The runner uses the frame's members: it is stopped before they go.
CMainFrame::~CMainFrame() { runner_.reset(); }

std::string CMainFrame::WindowText() {
    const std::string templateText = platform::LoadResourceString(IDR_MAINFRAME);
    return "Untitled - " + templateText.substr(0, templateText.find('\n'));
}

bool CMainFrame::Create() {
    window_ = platform::MainWindow::Create(WindowText(), [this] { OnClose(); });
    return window_ != nullptr;
}

void CMainFrame::Hide() {
    if (window_) window_->Hide();
}

int CMainFrame::RunEventLoop() { return window_ ? window_->RunEventLoop() : 0; }

void CMainFrame::PostClose() {
    if (window_) window_->PostClose();
}

void CMainFrame::Destroy() {
    if (window_) window_->Destroy();
}

platform::WindowHandle CMainFrame::Handle() const { return window_ ? window_->Handle() : 0; }

void CMainFrame::PrepareRun(const CSettings& settings) {
    settings_ = &settings;
    machine_ = std::make_unique<MachineStack>(settings, [this] { PostClose(); }, [this] { browser_.Stop(); });
    shutdown_ = std::make_unique<ShutdownSequence>(settings, *machine_, record_,
                                                   [this](int percent) { ReportShutdownProgress(percent); });
    browserChanges_ = std::make_unique<BrowserChangeRecord>(record_, *machine_);
    if (settings.ShowTrayIcon) AddTrayIcon();
}

// The icon names the server and announces the start; its menu's close entry closes the frame
// the way a close request does.
void CMainFrame::AddTrayIcon() {
    tray_.SetSettings(*settings_);
    tray_.SetCommandHandler([this](unsigned command) {
        if (command == ID_APP_EXIT) PostClose();
    });
    TrayIconOptions options;
    options.callbackMessage = kTrayCallbackMessage;
    options.tooltip = settings_->ServerName;
    options.iconResource = IDR_MAINFRAME;
    options.iconId = IDR_TRAY_MENU;
    options.balloonText = settings_->ServerName + " started";
    options.balloonTitle = settings_->ServerName;
    tray_.CreateIcon(options);
    CSystemTray::HideFrameToTray(Handle(), false);
}

void CMainFrame::StartRunner(void* owner) {
    runner_ = std::make_unique<CServerRunner>(owner, *this);
    runner_->Start();
}

int CMainFrame::RunStartup(const std::function<bool()>& stopRequested) {
    // The start-up's progress goes to the splash window when it shows progress.
    const bool showProgress = settings_->ShowStartupProgress && splash_;
    StartupSequence startup(
        *settings_, *machine_, record_,
        [this, showProgress](int percent) {
            if (showProgress) splash_->SetProgress(percent);
        },
        stopRequested);
    const int result = startup.Run();
    if (result != StartupSequence::kStarted || !machine_->WebServer()) return result;
    const auto answered = startup.WebServerAnswered();
    const platform::SiteState state = !answered ? platform::SiteState::NotChecked
                                      : *answered ? platform::SiteState::Answered
                                                  : platform::SiteState::NotAnswered;
    platform::AnnounceSite(settings_->ServerName, machine_->WebServer()->GetSiteUrl(), state, record_.tempFolder);
    return result;
}

void CMainFrame::StartBrowser() {
    if (!machine_->WebServer()) return;
    // Only Internet Explorer chosen by name gets its "Work Offline" dialog pressed away.
    if (settings_->BrowserType == kBrowserIExplorer) machine_->StartOfflineWatcher();
    browser_.Open(*settings_, *machine_->WebServer(), record_.tempFolder, browserChanges_.get());
}

void CMainFrame::CloseSplash() {
    if (splash_) splash_->Close();
}

bool CMainFrame::KeepRunningAfterBrowserClose() const { return settings_->KeepRunningAfterBrowserClose; }

// The browser has ended (the shutdown's first step ends it all the same); its changes are undone
// from the record before the servers', so the record is dropped only once nothing of the
// browser's is left either.
void CMainFrame::RunShutdown() { shutdown_->Run(/*closeFrame=*/true); }

// The browser goes first, which lets a runner waiting for it go on; the runner is then stopped
// (a start-up in progress ends at its next step), so the shutdown sees a record nobody writes
// any more. A shutdown the runner already began is finished by the runner and not repeated.
void CMainFrame::OnClose() {
    if (!shutdown_) return;
    browser_.Stop();
    if (runner_) runner_->Kill();
    shutdown_->Run(/*closeFrame=*/false);
}

// The progress window is shown only when the settings give it a message. It is made by the
// shutdown's first report, on whichever thread runs the shutdown.
void CMainFrame::ReportShutdownProgress(int percent) {
    if (settings_->ShowShutdownMessage.empty()) return;
    if (!shutdownWindow_) shutdownWindow_ = std::make_unique<CShutdownServer>(settings_->ShowShutdownMessage);
    shutdownWindow_->SetProgress(percent);
}
