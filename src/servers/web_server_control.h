#pragma once
// CWebServerControl starts the medium's web server on the configuration the start-up wrote,
// builds the site's address for the browser, and ends the server with its workers at shutdown.
// Whether the server answers is the readiness probe's business, not this class's.
#include <functional>
#include <string>

#include "config/settings.h"
#include "servers/program_runner.h"

// The program to start: launcherFolder + pathToApache when that file exists, else the layout
// with a "bin" folder. launcherFolder ends in a separator.
std::string WebServerProgram(const std::string& launcherFolder, const std::string& pathToApache,
                             const std::function<bool(const std::string&)>& fileExists);

// program -f "<configFolder><separator>httpd.conf"; the program stays unquoted.
std::string WebServerCommandLine(const std::string& program, const std::string& configFolder);

// "http://host[:port]/defaultFile[?|&urlParam]"; the port is left out when it is 80.
std::string SiteUrl(const std::string& hostName, int port, const std::string& defaultFile,
                    const std::string& urlParam);

class CWebServerControl {
public:
    explicit CWebServerControl(const CSettings& settings) : settings_(settings), siteHost_(settings.HostName) {}

    // Starts the server hidden on configFolder's "httpd.conf" and waits until it is idle; the site
    // is then at siteHost:port. A program that cannot start is reported by the runner's "Error" box.
    void Start(const std::string& configFolder, const std::string& siteHost, int port);
    // Where the server's standard output and error go (Linux); set before Start.
    void SetOutputFile(const std::string& path) { runner_.SetOutputFile(path); }
    // Ends the server and every process it started; a server that already ended is no error.
    void Stop();

    std::string GetSiteUrl() const;

    int Port() const { return port_; }
    // The host the site is reached at: the settings' HostName until Start names another.
    const std::string& SiteHost() const { return siteHost_; }
    const std::string& ConfigFolder() const { return configFolder_; }
    // The server process of the last Start; 0 before or when it could not start.
    std::uint32_t ProcessId() const { return runner_.GetProcessId(); }

private:
    const CSettings& settings_;
    std::string siteHost_;
    int port_ = 0;
    std::string configFolder_;
    CProgramRunner runner_;
};
