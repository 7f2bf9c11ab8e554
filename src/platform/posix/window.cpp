#include "platform/window.h"

// No window system is driven on Linux: there are no windows to find, raise or size.
namespace platform {

bool HasWindowSystem() { return false; }

std::vector<TopLevelWindow> ListTopLevelWindows() { return {}; }

bool IsLiveWindow(WindowHandle) { return false; }

ProcessId WindowProcessId(WindowHandle) { return 0; }

void BringWindowToFront(WindowHandle, std::uint32_t) {}

bool MoveWindowTo(WindowHandle, const WindowBounds&) { return false; }

std::optional<WindowBounds> GetWindowBounds(WindowHandle) { return std::nullopt; }

WindowHandle FindWindowByTitle(const std::string&) { return 0; }

void PressDialogButton(WindowHandle, int, std::uint32_t) {}

}  // namespace platform
