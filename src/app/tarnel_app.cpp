#include "app/tarnel_app.h"

#include "app/check.h"
#include "app/instance_checker.h"
#include "app/run/run_recovery.h"
#include "config/path_macros.h"
#include "platform/app_runtime.h"
#include "platform/folders.h"
#include "platform/message_box.h"
#include "platform/resources.h"
#include "platform/run_state.h"
#include "platform/system_error.h"
#include "resource_ids.h"
#include "support/folders.h"
#include "support/trace.h"
#include "tarnel_version.h"

namespace {

constexpr int kExitRefused = 1;

}  // namespace

CTarnelApp::CTarnelApp(CCommandLineParser commandLine) : commandLine_(std::move(commandLine)) {}

std::string CTarnelApp::VersionText() { return std::string("Tarnel ") + TARNEL_VERSION_TEXT; }

std::string CTarnelApp::HelpText() {
    return VersionText() +
           " - starts the web application on this medium and ends it with the browser.\n"
           "\n"
           "Usage: tarnel [options]\n"
           "\n"
           "  -config <file>    read the settings from <file> instead of vur_config.ini\n"
           "                    beside the launcher (also -config:<file>)\n"
           "  -urlparam <text>  append <text> to the address the browser opens\n"
           "  -shutdown         ask the running launcher to stop its servers and end\n"
           "  -check            say what a run would do and what would stop it, change nothing\n"
           "  -help             show this text\n"
           "  -version          show the version\n"
           "\n"
           "Options may also start with \"/\" on Windows; their names are read without regard to case.\n";
}

std::optional<CTarnelApp::Information> CTarnelApp::RequestedInformation(const CCommandLineParser& parser) {
    if (parser.HasOption("help") || parser.HasOption("?")) return Information::Help;
    if (parser.HasOption("version")) return Information::Version;
    return std::nullopt;
}

bool CTarnelApp::InitInstance() {
    platform::InitializeCommonControls();
    if (const std::optional<Information> information = RequestedInformation(commandLine_)) {
        // Asked for the help or the version: show it and end, starting nothing.
        platform::ShowInformation("Tarnel", *information == Information::Help ? HelpText() : VersionText());
        return false;
    }
    sockets_.emplace();
    if (!sockets_->Started()) {
        platform::ShowMessageBox(platform::LoadResourceString(IDS_APP_TITLE), "001: Failed to create socket");
        exitCode_ = kExitRefused;
        return false;
    }
    if (!platform::InitializeOle()) {
        platform::ShowMessageBox(platform::LoadResourceString(IDS_APP_TITLE),
                                 platform::LoadResourceString(IDS_OLE_INIT_FAILED));
        exitCode_ = kExitRefused;
        return false;
    }

    const CCommandLineParser& parser = commandLine_;
    if (!SettingsFileThere(parser)) {
        exitCode_ = kExitRefused;
        return false;
    }
    settings_.Load(SettingsPath(parser));
    if (parser.HasOption("urlparam")) settings_.UrlParam = parser.GetOptionValue("urlparam", "");
    if (parser.HasOption("check")) {
        // Says what a run would do and what would stop it; starts and changes nothing.
        const RunCheckReport report = CheckRun(settings_, MachineRunCheckInputs(SettingsPath(parser)));
        platform::ShowInformation(settings_.ServerName + " check", report.Text(),
                                  report.RunWouldWork() ? platform::MessageBoxIcon::Information
                                                        : platform::MessageBoxIcon::Stop);
        exitCode_ = report.RunWouldWork() ? 0 : kExitRefused;
        return false;
    }

    // The check also marks this launcher as the first, so that of launchers started together
    // only one passes; the mark gets the main window once that exists.
    // A "shutdown" request starts nothing of its own, so the rule does not apply to it: refusing
    // it as a second instance would leave the running launcher that it is meant to close.
    const bool shutdownRequest = parser.HasOption("shutdown");
    const bool singleInstance = settings_.AllowOnlySingleInstance && !shutdownRequest;
    CInstanceChecker checker("kvr_mutex_" + settings_.ServerName);
    if (singleInstance && !ClaimSingleInstance(checker)) return false;

    if (shutdownRequest) {
        // Ask the running launcher to close, then end at once. The request makes no frame of its
        // own: a second request sent at the same moment would find that frame, which carries the
        // launcher's window text, and close it instead of the launcher.
        platform::RequestCloseOfOtherLauncher(CMainFrame::WindowText());
        return false;
    }

    if (!mainFrame_.Create()) {
        exitCode_ = kExitRefused;
        return false;
    }
    mainFrame_.Hide();

    if (singleInstance) checker.TrackFirstInstanceRunning(mainFrame_.Handle());
    RecoverEndedRuns();
    mainFrame_.PrepareRun(settings_);
    ShowSplash();
    mainFrame_.SetSplash(splash_.get());
    try {
        mainFrame_.StartRunner(this);
    } catch (const CThreadException& error) {
        error.ReportError();
        exitCode_ = kExitRefused;
        return false;
    }
    return true;
}

// A file named without a folder is the one in the current folder, as any program reads it (the
// Windows profile functions would look in the Windows folder).
std::string CTarnelApp::SettingsPath(const CCommandLineParser& parser) const {
    if (!parser.HasOption("config")) return GetLauncherFolder() + kSettingsFileName;
    const std::string file = parser.GetOptionValue("config", "");
    if (file.empty() || file.find_first_of("/\\") != std::string::npos) return file;
    return platform::CurrentFolder() + file;
}

// A settings file named on the command line that is not there is said, and nothing starts: its
// defaults would run another site than the one asked for.
bool CTarnelApp::SettingsFileThere(const CCommandLineParser& parser) const {
    if (!parser.HasOption("config") || parser.GetOptionValue("config", "").empty()) return true;
    const std::string path = SettingsPath(parser);
    if (PathExists(path)) return true;
    platform::ShowMessageBox(platform::LoadResourceString(IDS_APP_TITLE),
                             "The settings file " + path + " does not exist.", platform::MessageBoxIcon::Stop);
    return false;
}

void CTarnelApp::ShowSplash() {
    if (settings_.UseSplash.empty()) return;
    auto splash = std::make_unique<CSplashWindow>(settings_.ServerName + " starting");
    if (!splash->LoadPicture(settings_.UseSplash)) {
        platform::ShowMessageBox("Failed", "Failed to load Splash", platform::MessageBoxIcon::Stop);
        return;
    }
    splash->Show();
    if (settings_.ShowStartupProgress) splash->SetProgress(0);
    splash_ = std::move(splash);
}

namespace {

// What the platform passed over on its own (a folder another account made first) goes to the trace.
void TraceBackEndNotes() {
    for (const std::string& line : platform::TakeBackEndNotes()) WriteLog(kTraceFile, "%s\n", line.c_str());
}

}  // namespace

bool CTarnelApp::ClaimSingleInstance(CInstanceChecker& checker) {
    int error = 0;
    const auto claim = checker.ClaimFirstInstance(error);
    TraceBackEndNotes();
    switch (claim) {
    case platform::InstanceClaim::First:
        return true;
    case platform::InstanceClaim::AnotherRunning:
        platform::ShowMessageBox(settings_.ServerName,
                                 "An instance of " + settings_.ServerName + " is already running");
        checker.ActivatePreviousInstance();
        break;
    case platform::InstanceClaim::Failed: {
        // Without the mark a second launcher could start beside this one and share its folders
        // and ports: the start fails instead, and says why.
        const std::string reason = error != 0 ? platform::SystemErrorText(error) : "no private runtime folder";
        WriteLog(kTraceFile, "Single instance check failed: %s\n", reason.c_str());
        platform::ShowMessageBox(settings_.ServerName, "Cannot check whether another instance of " +
                                                           settings_.ServerName + " is running: " + reason);
        break;
    }
    }
    exitCode_ = kExitRefused;
    return false;
}

// What killed launchers left on the machine is undone before this run changes anything.
void CTarnelApp::RecoverEndedRuns() {
    const auto facts = SystemProcessFacts();
    const auto actions = MachineRecoveryActions(*facts);
    RunRecovery(platform::RunRecordFolder(), *facts, *actions).RecoverAll();
    TraceBackEndNotes();
}

int CTarnelApp::Run() { return mainFrame_.RunEventLoop(); }

int CTarnelApp::ExitInstance() {
    mainFrame_.Destroy();
    return exitCode_;
}
