// "tarnel_env_probe <file> <name> [more arguments]" writes the value of the environment
// variable <name> (or "(unset)") to <file>, then every argument on a line of its own.
#include <cstdlib>
#include <fstream>

int main(int argc, char** argv) {
    if (argc < 3) return 2;
    std::ofstream out(argv[1], std::ios::binary);
    const char* value = std::getenv(argv[2]);
    out << (value ? value : "(unset)") << "\n";
    for (int i = 3; i < argc; ++i) out << argv[i] << "\n";
    return out ? 0 : 1;
}
