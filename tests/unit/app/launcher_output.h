#pragma once
// Runs the launcher for a text it shows and ends (help, version, a check) and collects that
// text: standard output on Linux, the message box with the given caption on Windows.
#include <optional>
#include <string>
#include <vector>

struct LauncherOutput {
    std::string text;
    std::optional<int> exitCode;  // nullopt when the launcher did not end in time
    bool fromMessageBox = false;
};

// The launcher under test.
LauncherOutput RunLauncherForInformation(const std::vector<std::string>& arguments, const std::string& caption,
                                         const std::vector<std::string>& extraEnvironment = {});
// A launcher at another place (a copy on a medium).
LauncherOutput RunLauncherForInformation(const std::string& launcher, const std::vector<std::string>& arguments,
                                         const std::string& caption,
                                         const std::vector<std::string>& extraEnvironment = {});
