#pragma once
// The progress of the start-up and the shutdown where no window shows it.
// Linux: one line on standard error, rewritten in place ("<label>: 40%"), only when standard
// error is a terminal; the line is ended at 100 %. Windows: nothing (the splash window and the
// shutdown window show it).
#include <string>

namespace platform {

void ShowProgressLine(const std::string& label, int percent);

}  // namespace platform
