/*
 * Reports a graphical display when DISPLAY or WAYLAND_DISPLAY holds a non-empty value in the
 * launcher's environment table.
 */
#include "platform/display.h"

#include "platform/environment.h"

namespace platform {

bool HasDisplay() {
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
        const auto value = GetEnvironmentValue(name);
        if (value && !value->empty()) return true;
    }
    return false;
}

}  // namespace platform
