/*
 * On Windows a display is always reported as present.
 */
#include "platform/display.h"

namespace platform {

bool HasDisplay() { return true; }

}  // namespace platform
