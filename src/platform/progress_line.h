#pragma once
// The progress of the start-up and the shutdown where no window shows it.
// Linux: on standard error. On a terminal it is one line rewritten in place ("<label>:  40%"),
// ended when it reaches 100 % or when other text must follow (EndProgressLine); otherwise each
// new value is a plain line of its own, so a log file reads step by step. A value repeated
// with the same label is written once.
// Windows: nothing (the splash window and the shutdown window show it).
#include <string>

namespace platform {

void ShowProgressLine(const std::string& label, int percent);

// Ends a progress line left open on the terminal, so that the next text starts on a line of
// its own. Does nothing when no line is open.
void EndProgressLine();

}  // namespace platform
