#pragma once
// The application object: reads the command line and the settings, applies the single-instance
// rule, creates the hidden main frame, and carries the "shutdown" request to a running launcher.
// Asked for the help or the version, it shows that and ends without starting anything.
// After InitInstance the main thread only runs the frame's event loop.
#include <memory>
#include <optional>
#include <string>

#include "app/command_line.h"
#include "app/main_frame.h"
#include "config/settings.h"
#include "platform/socket.h"
#include "ui/splash_window.h"

class CTarnelApp {
public:
    static constexpr const char* kSettingsFileName = "vur_config.ini";

    explicit CTarnelApp(CCommandLineParser commandLine);

    // What -help (or -?) and -version show; the version is the project's version.
    enum class Information { Help, Version };
    static std::optional<Information> RequestedInformation(const CCommandLineParser& parser);
    static std::string HelpText();
    static std::string VersionText();

    // True to run the event loop; false to end the process at once.
    bool InitInstance();
    // Runs the main frame's event loop until the frame is destroyed.
    int Run();
    // Destroys the main frame if there is one; returns the process exit code.
    int ExitInstance();

    CSettings& Settings() { return settings_; }
    CMainFrame& MainFrame() { return mainFrame_; }

private:
    std::string SettingsPath(const CCommandLineParser& parser) const;
    bool SettingsFileThere(const CCommandLineParser& parser) const;
    // True when this launcher is the first of its name; otherwise tells the user and sets the
    // exit code (another launcher runs, or the check itself failed).
    bool ClaimSingleInstance(class CInstanceChecker& checker);
    // Shows the splash when the settings name a picture; a picture that cannot be loaded is
    // reported and the start goes on without it.
    void ShowSplash();
    // Undoes the runs of launchers that ended without their shutdown.
    void RecoverEndedRuns();

    CCommandLineParser commandLine_;
    std::optional<platform::SocketLibraryScope> sockets_;  // for the whole run
    CSettings settings_;
    std::unique_ptr<CSplashWindow> splash_;  // outlives the frame, whose runner may still close it
    CMainFrame mainFrame_;
    int exitCode_ = 0;
};
