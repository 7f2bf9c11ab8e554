#pragma once
// "tarnel -check": what a run with these settings would do and what would stop it, found
// without changing anything. Files are only looked at; an encrypted database archive is opened
// for reading and nothing is unpacked; ports are probed with a connection, never bound; the hosts
// file is not touched.
#include <functional>
#include <string>
#include <vector>

#include "config/settings.h"

struct RunCheckInputs {
    std::string settingsPath;
    std::string launcherFolder;  // ends in a separator
    std::string localAddress;    // the machine's IPv4 address, empty without one
    std::string hostsPath;
    std::string archivePassword;
    std::string databaseProgramName;                        // the database server's program file
    bool noStoredCredentials = false;  // the launcher stores no database account ("NONE")
    bool privileged = false;           // it runs as root, or elevated
    // The system whose settings sections ("[http.linux]") and server bundle count.
    std::string systemName;
    std::string cLibraryVersion;  // the machine's, empty when unknown
    std::function<bool(const std::string&)> machineHasLibrary = [](const std::string&) { return false; };
};

struct RunCheckReport {
    std::vector<std::string> lines;     // what was found, one fact a line
    std::vector<std::string> problems;  // what would stop or break a run
    // Where a run exposes the site's data or the machine; none stops a run. Each is also a line.
    std::vector<std::string> exposures;

    bool RunWouldWork() const { return problems.empty(); }
    // The lines, then the verdict and the problems.
    std::string Text() const;
};

// settings as Load read them from inputs.settingsPath.
RunCheckReport CheckRun(const CSettings& settings, const RunCheckInputs& inputs);

// The inputs of this machine and this launcher: its folder, the local address, the system's hosts
// file, and the stored archive password. Ports are probed for real.
RunCheckInputs MachineRunCheckInputs(const std::string& settingsPath);
