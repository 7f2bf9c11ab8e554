#pragma once
// The archive tool's sub-commands: make, check, scramble, credentials, help.
#include <ostream>
#include <string>
#include <vector>

// Runs the tool with the arguments after its name; results go to out, warnings, errors and
// progress to err. Returns the exit code: 0 done (check: the archive is usable), 1 failed,
// 2 the command line is wrong.
int RunPackTool(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err);

// The launcher the tool works for when none is named: the launcher beside the tool.
std::string DefaultLauncherPath();
