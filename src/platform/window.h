#pragma once
// Top-level windows of the desktop, for finding a started program's main window, bringing it
// to the front and sizing it.
//
// Windows: EnumWindows, GetWindowThreadProcessId, SetForegroundWindow (with the input of the
// threads attached so the system lets the launcher change the foreground), MoveWindow.
// Linux: no window system is driven; there are no windows and every operation does nothing.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/process.h"

namespace platform {

using WindowHandle = std::uintptr_t;  // 0 is no window

struct TopLevelWindow {
    WindowHandle handle = 0;
    std::uint32_t threadId = 0;
    ProcessId processId = 0;
    bool hasTitle = false;
    bool visible = false;
};

// False where no window system is driven (Linux): no window can ever be found, so searches
// for one end at once instead of waiting.
bool HasWindowSystem();

// Every top-level window, in Z order from the top.
std::vector<TopLevelWindow> ListTopLevelWindows();

// True while the handle names an existing window.
bool IsLiveWindow(WindowHandle window);

// The process that owns the window; 0 when the window is gone.
ProcessId WindowProcessId(WindowHandle window);

// Makes the window the foreground window. The launcher's input is attached for the call to
// the current foreground window's thread and to otherThread (the started program's thread).
void BringWindowToFront(WindowHandle window, std::uint32_t otherThread);

struct WindowBounds {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};
// Moves and sizes the window, repainting it.
// Windows: asked of the window's own thread without waiting for it (SWP_ASYNCWINDOWPOS), so a
// program that does not answer cannot block the caller.
bool MoveWindowTo(WindowHandle window, const WindowBounds& bounds);
// The window's place and size on the screen; nullopt when it is gone.
std::optional<WindowBounds> GetWindowBounds(WindowHandle window);

// A top-level window whose title is exactly this text (any class); 0 when there is none.
WindowHandle FindWindowByTitle(const std::string& title);

// Sounds the default beep and sends the window the command of its button buttonId, waiting
// until the window has handled it (at most waitMs: a window that does not answer is left).
void PressDialogButton(WindowHandle window, int buttonId, std::uint32_t waitMs);

}  // namespace platform
