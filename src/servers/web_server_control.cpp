#include "servers/web_server_control.h"

#include "config/path_macros.h"
#include "support/folders.h"
#include "platform/filesystem.h"
#include "servers/program_file.h"

namespace {

// The server's folder layout with a "bin" folder, tried when PathToApache names no file.
std::string FallbackProgram() {
    const std::string s(1, platform::FolderSeparator());
    return "server" + s + "Apache" + s + "bin" + s + "Apache.exe";
}

}  // namespace

std::string WebServerProgram(const std::string& launcherFolder, const std::string& pathToApache,
                             const std::function<bool(const std::string&)>& fileExists) {
    // Settings hold their paths with the system's separators already.
    const std::string configured = launcherFolder + pathToApache;
    if (fileExists(configured)) return configured;
    return launcherFolder + FallbackProgram();
}

std::string WebServerCommandLine(const std::string& program, const std::string& configFolder) {
    // Quoted, so a medium path with blanks cannot start another program that happens to be
    // where its first word leads ("C:\My.exe" for "C:\My Stick\...").
    return "\"" + program + "\" -f \"" + configFolder + platform::FolderSeparator() + "httpd.conf\"";
}

std::string SiteUrl(const std::string& hostName, int port, const std::string& defaultFile,
                    const std::string& urlParam) {
    std::string url = "http://" + hostName;
    if (port != 80) url += ":" + std::to_string(port);
    url += "/" + defaultFile;
    if (!urlParam.empty()) {
        url += defaultFile.find('?') == std::string::npos ? "?" : "&";
        url += urlParam;
    }
    return url;
}

void CWebServerControl::Start(const std::string& configFolder, const std::string& siteHost, int port) {
    siteHost_ = siteHost;
    port_ = port;
    configFolder_ = configFolder;
    const std::string program = WebServerProgram(GetLauncherFolder(), settings_.PathToApache, ProgramFileExists);
    // Ending the web server at once loses nothing, so it goes with the launcher however that
    // ends. The database server is not contained so: a hard end may damage its tables.
    runner_.SetEndWithLauncher(true);
    // Whatever the server resolves against its current folder is the same however the launcher
    // was started (a shortcut or autostart may leave it in the system folder).
    runner_.SetStartInProgramFolder(true);
    runner_.Run(WebServerCommandLine(program, configFolder), "", CProgramRunner::kWaitForIdle,
                /*show=*/false, CProgramRunner::kFindThroughThread);
}

void CWebServerControl::Stop() { runner_.KillProcessTree(); }

std::string CWebServerControl::GetSiteUrl() const {
    return SiteUrl(siteHost_, port_, settings_.DefaultFile, settings_.UrlParam);
}
