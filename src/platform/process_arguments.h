#pragma once
// The command line of this process, in the form the system hands it over.
//
// Windows: one text, the full command line (GetCommandLineW, as UTF-8), which the launcher splits
// by its own rules; the C runtime's argv is not used, since it splits and unquotes differently.
// Linux: the arguments exactly as the caller passed them (argv). There is no single line to split:
// joining the arguments into one and splitting that again would lose them (an argument holding a
// double quote would swallow the ones after it).
#include <optional>
#include <string>
#include <vector>

namespace platform {

struct ProcessArguments {
    std::optional<std::string> commandLine;  // Windows: the line to split
    std::vector<std::string> arguments;      // Linux: argv, program first
};

// argc and argv as main received them.
ProcessArguments CurrentProcessArguments(int argc, char** argv);

}  // namespace platform
