#include "platform/progress_line.h"

#include <unistd.h>

#include <cstdio>

namespace platform {

void ShowProgressLine(const std::string& label, int percent) {
    static const bool terminal = isatty(STDERR_FILENO) == 1;
    if (!terminal) return;
    std::fprintf(stderr, "\r%s: %3d%%%s", label.c_str(), percent, percent >= 100 ? "\n" : "");
    std::fflush(stderr);
}

}  // namespace platform
