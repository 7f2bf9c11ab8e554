#pragma once
// The environment the servers and the web application see: where the launcher, the database
// and the temporary folder are, the ports and address of the site, PHP's configuration folder and
// the search path with the medium's Perl and PHP folders in front. Set once at start-up in the
// launcher's own environment, so every child started afterwards inherits it.
#include <string>
#include <utility>
#include <vector>

#include "config/settings.h"

struct ServerEnvironmentInputs {
    std::string launcherFolder;  // ends in a separator; also the base folder
    std::string tempFolder;      // ends in a separator
    std::string databaseFolder;  // ends in a separator
    std::string siteHost;        // the host the site is reached at
    int webPort = 0;
    int databasePort = 0;
};

using EnvironmentVariables = std::vector<std::pair<std::string, std::string>>;

// "PS", then "M" when the database server's programs are on the medium, then "P" when its Perl is.
std::string EditionCode(const CSettings& settings, const std::string& baseFolder);

// The medium's Perl and PHP folders in front of the previous search path.
std::string ServerSearchPath(const std::string& baseFolder, const std::string& previousPath);

// Every variable with its value, in the order in which they are set; "PATH" last, built on
// previousPath.
EnvironmentVariables ServerEnvironmentVariables(const CSettings& settings, const ServerEnvironmentInputs& inputs,
                                                const std::string& previousPath);

// Sets the variables in the launcher's environment. False when one was refused.
bool ApplyServerEnvironment(const CSettings& settings, const ServerEnvironmentInputs& inputs);
