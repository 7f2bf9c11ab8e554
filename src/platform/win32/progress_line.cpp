/*
 * Progress lines are not shown on this platform, so both calls do nothing.
 */
#include "platform/progress_line.h"

namespace platform {

void ShowProgressLine(const std::string&, int) {}
void EndProgressLine() {}

}  // namespace platform
