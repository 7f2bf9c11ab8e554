#include "platform/app_runtime.h"

#include <signal.h>
#include <unistd.h>

#include <fstream>
#include <iterator>

namespace platform {

void InitializeCommonControls() {
    // Messages and progress are lines on standard error here. When that is a pipe whose reader
    // has gone, a write must fail, not end the launcher half-way through undoing its changes.
    // Started programs get the default action back (see StartProcess).
    signal(SIGPIPE, SIG_IGN);
}

bool InitializeOle() { return true; }

std::string ProcessCommandLine() {
    std::ifstream file("/proc/self/cmdline", std::ios::binary);
    const std::string raw((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::string line;
    size_t start = 0;
    while (start < raw.size()) {
        size_t end = raw.find('\0', start);
        if (end == std::string::npos) end = raw.size();
        const std::string argument = raw.substr(start, end - start);
        if (!line.empty()) line += ' ';
        if (argument.empty() || argument.find(' ') != std::string::npos)
            line += '"' + argument + '"';
        else
            line += argument;
        start = end + 1;
    }
    return line;
}

const char* CommandLineOptionCharacters() { return "-"; }

unsigned long CurrentProcessId() { return static_cast<unsigned long>(getpid()); }

}  // namespace platform
