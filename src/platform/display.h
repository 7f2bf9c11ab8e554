#pragma once
// Whether a browser window can be shown at all.
// Linux: a display is named in the environment (DISPLAY or WAYLAND_DISPLAY). Windows: always.
namespace platform {

bool HasDisplay();

}  // namespace platform
