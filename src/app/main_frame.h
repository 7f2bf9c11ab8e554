#pragma once
// The launcher's main frame: a hidden window whose text, "Untitled - Tarnel", lets a second
// launcher find this one, and whose close request starts the shutdown. It lives for the whole
// run; destroying it ends the event loop and so the process.
#include <memory>
#include <string>

#include "platform/main_window.h"

class CMainFrame {
public:
    // "Untitled - " followed by the application name of the document template string.
    static std::string WindowText();

    bool Create();
    void Hide();
    int RunEventLoop();
    void PostClose();
    void Destroy();
    platform::WindowHandle Handle() const;
    bool Exists() const { return window_ != nullptr; }

private:
    // Runs on the main thread for a close request and again when the window is destroyed.
    void OnClose();

    std::unique_ptr<platform::MainWindow> window_;
};
