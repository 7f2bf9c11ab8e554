#pragma once
// The launcher's environment: the variables every child process started afterwards inherits.
// Windows keeps it in the process environment (SetEnvironmentVariableW, inherited by
// CreateProcess). Linux keeps it in one guarded table, because setenv is not safe while other
// threads run; children receive EnvironmentBlock() explicitly when they are started.
#include <optional>
#include <string>
#include <vector>

namespace platform {

// Sets a variable; nullopt removes it. Returns false when the system refuses the name.
bool SetEnvironmentValue(const std::string& name, const std::optional<std::string>& value);

// The variable's value, or nullopt when it is not set.
std::optional<std::string> GetEnvironmentValue(const std::string& name);

// Every variable as "NAME=value", for handing to a child process.
std::vector<std::string> EnvironmentBlock();

// Separator of the program search list ("PATH"): ";" on Windows, ":" elsewhere.
char SearchPathSeparator();

}  // namespace platform
