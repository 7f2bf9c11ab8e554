// "tarnel_env_probe <file> <name> [more arguments]" writes the value of the environment
// variable <name> (or "(unset)") to <file>, then every argument on a line of its own. The name
// "*" writes every variable instead, "NAME=value" a line each (Windows: in the order of the
// block the program was started with). Text is written in UTF-8 (Windows: read as the system's
// Unicode text, not through the code page).
#include <fstream>
#include <string>

#include "platform/environment.h"

int main(int argc, char** argv) {
    if (argc < 3) return 2;
    std::ofstream out(argv[1], std::ios::binary);
    if (std::string(argv[2]) == "*") {
        for (const std::string& entry : platform::EnvironmentBlock()) out << entry << "\n";
    } else {
        out << platform::GetEnvironmentValue(argv[2]).value_or("(unset)") << "\n";
    }
    for (int i = 3; i < argc; ++i) out << argv[i] << "\n";
    return out ? 0 : 1;
}
