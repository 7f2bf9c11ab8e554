#include "platform/progress_line.h"

#include <unistd.h>

#include <cstdio>
#include <mutex>

namespace platform {
namespace {

// The start-up and the shutdown report from different threads; one line is written at a time.
struct LineState {
    std::mutex lock;
    bool open = false;  // a line on the terminal waits to be rewritten
    std::string label;
    int percent = -1;
};

LineState& State() {
    static LineState state;
    return state;
}

void EndOpenLine(LineState& state) {
    if (!state.open) return;
    std::fputc('\n', stderr);
    state.open = false;
}

}  // namespace

void ShowProgressLine(const std::string& label, int percent) {
    LineState& state = State();
    std::lock_guard<std::mutex> guard(state.lock);
    if (label == state.label && percent == state.percent) return;
    // Checked at each call: standard error may be redirected while the launcher runs.
    const bool terminal = isatty(STDERR_FILENO) == 1;
    if (label != state.label) EndOpenLine(state);
    state.label = label;
    state.percent = percent;
    if (terminal) {
        // "\033[K" clears what a longer earlier text left at the end of the line.
        std::fprintf(stderr, "\r%s: %3d%%\033[K", label.c_str(), percent);
        state.open = true;
        if (percent >= 100) EndOpenLine(state);
    } else {
        state.open = false;
        std::fprintf(stderr, "%s: %d%%\n", label.c_str(), percent);
    }
    std::fflush(stderr);
}

void EndProgressLine() {
    LineState& state = State();
    std::lock_guard<std::mutex> guard(state.lock);
    EndOpenLine(state);
    std::fflush(stderr);
}

}  // namespace platform
