#pragma once
// The launcher's hidden main window and the main thread's event loop.
//
// Windows: a real top-level window that is never shown, with the window text the launcher
// gives it; WM_CLOSE (from the tray, from a second launcher's "shutdown" request, or posted by
// the launcher itself) reaches the close handler, then the window is destroyed and the message
// loop ends.
// Linux: no window system is driven. The window is an entry in the user's runtime folder
// (so that "shutdown" can find the launcher), and the loop waits for a close request: Close()
// from any thread, or SIGINT, SIGTERM or SIGHUP.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace platform {

// Identifies a main window across processes: the HWND on Windows, the process id on Linux.
using WindowHandle = std::uintptr_t;

class MainWindow {
public:
    using CloseHandler = std::function<void()>;

    // Creates the hidden window; nullptr when the system refuses. The handler runs on the main
    // thread when a close request arrives (and, on Windows, when the window is destroyed by any
    // other path): it may be called more than once.
    static std::unique_ptr<MainWindow> Create(const std::string& title, CloseHandler onClose);

    virtual ~MainWindow() = default;
    virtual WindowHandle Handle() const = 0;
    // Keeps the window hidden; the launcher's window is never shown.
    virtual void Hide() = 0;
    // Runs the event loop until the window is destroyed; returns the exit code.
    virtual int RunEventLoop() = 0;
    // Asks the loop to close the window (WM_CLOSE); safe from any thread.
    virtual void PostClose() = 0;
    // Destroys the window at once (ends a running loop).
    virtual void Destroy() = 0;
};

// Asks the first other running launcher whose main window has this title (compared without
// regard to case) to close. Returns false when none was found.
bool RequestCloseOfOtherLauncher(const std::string& title);

}  // namespace platform
