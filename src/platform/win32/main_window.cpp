/*
 * Provides a hidden top-level window whose closing ends the program's message loop, plus a way to
 * ask another instance's window, found by title, to close. Creation registers one window class per
 * process and passes the object's pointer through window creation, so the static window procedure
 * can find the object and run its close handler on WM_CLOSE and WM_DESTROY. WM_DESTROY posts the
 * quit message that makes RunEventLoop return. Windows of other processes are reached only through
 * EnumWindows and a posted WM_CLOSE.
 */
#include "platform/main_window.h"

#include <windows.h>

#include "platform/win32/wide.h"

namespace platform {
namespace {

constexpr const wchar_t* kClassName = L"TarnelMainFrame";

// Owns at most one window, and window_ is null whenever none exists; the destructor destroys the
// window so the procedure never sees a freed object.
class Win32MainWindow final : public MainWindow {
public:
    explicit Win32MainWindow(CloseHandler onClose) : onClose_(std::move(onClose)) {}
    ~Win32MainWindow() override { Destroy(); }

    // Passing this as the creation parameter is what lets Procedure attach the object to the
    // window during WM_NCCREATE, before CreateWindowExW returns.
    bool Create(const std::string& title) {
        if (!RegisterClassOnce()) return false;
        // Every frame style except WS_VISIBLE: the window is never shown.
        window_ = CreateWindowExW(0, kClassName, win32::Widen(title).c_str(),
                                  WS_OVERLAPPEDWINDOW & ~WS_VISIBLE, CW_USEDEFAULT, CW_USEDEFAULT,
                                  CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr,
                                  GetModuleHandleW(nullptr), this);
        return window_ != nullptr;
    }

    WindowHandle Handle() const override { return reinterpret_cast<WindowHandle>(window_); }

    void Hide() override {
        if (!window_) return;
        ShowWindow(window_, SW_HIDE);
        UpdateWindow(window_);
    }

    // Blocks until WM_QUIT arrives, which is posted when the window is destroyed.
    int RunEventLoop() override {
        MSG message{};
        int result;
        while ((result = GetMessageW(&message, nullptr, 0, 0)) > 0) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        // GetMessageW returns -1 on error, which is reported as 1; a return of 0 means WM_QUIT,
        // whose wParam holds the quit code, 0 as posted from WM_DESTROY.
        return result < 0 ? 1 : static_cast<int>(message.wParam);
    }

    void PostClose() override {
        if (window_) PostMessageW(window_, WM_CLOSE, 0, 0);
    }

    void Destroy() override {
        if (window_ && IsWindow(window_)) DestroyWindow(window_);
    }

private:
    // The static is initialized once, so the class is registered once and a failed registration is
    // not retried; every later Create sees the same result.
    static bool RegisterClassOnce() {
        static const bool registered = [] {
            WNDCLASSEXW windowClass{};
            windowClass.cbSize = sizeof windowClass;
            windowClass.lpfnWndProc = &Win32MainWindow::Procedure;
            windowClass.hInstance = GetModuleHandleW(nullptr);
            windowClass.hIcon = LoadIconW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(128));
            windowClass.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));
            windowClass.lpszClassName = kClassName;
            return RegisterClassExW(&windowClass) != 0;
        }();
        return registered;
    }

    // Messages that arrive before WM_NCCREATE find no object pointer, so self is null and the
    // handlers skip the object's state.
    static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
        if (message == WM_NCCREATE) {
            auto* create = reinterpret_cast<CREATESTRUCTW*>(lParam);
            SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
        }
        auto* self = reinterpret_cast<Win32MainWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
        switch (message) {
        // DestroyWindow sends WM_DESTROY, which runs the close handler again.
        case WM_CLOSE:
            if (self) self->onClose_();
            DestroyWindow(window);
            return 0;
        // Also reached through Destroy and the destructor; clearing window_ keeps a later Destroy
        // from acting on a window that is already gone.
        case WM_DESTROY:
            if (self) {
                self->onClose_();
                self->window_ = nullptr;
            }
            // Detaching the object keeps the messages that still follow destruction from reaching
            // an object that may be freed next.
            SetWindowLongPtrW(window, GWLP_USERDATA, 0);
            PostQuitMessage(0);
            return 0;
        default:
            return DefWindowProcW(window, message, wParam, lParam);
        }
    }

    CloseHandler onClose_;
    HWND window_ = nullptr;
};

// Shared by the enumeration callback: the title to look for, the caller's own process id to skip,
// and whether a close request was posted.
struct CloseSearch {
    std::wstring title;
    DWORD ownProcess;
    bool posted;
};

// The title is compared without regard to case and only up to 255 characters. Returning FALSE
// stops EnumWindows, so at most one matching window of another process is asked to close.
BOOL CALLBACK CloseIfOtherLauncher(HWND window, LPARAM parameter) {
    auto* search = reinterpret_cast<CloseSearch*>(parameter);
    wchar_t text[256] = {};
    GetWindowTextW(window, text, 256);
    if (lstrcmpiW(text, search->title.c_str()) != 0) return TRUE;
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    if (process == search->ownProcess) return TRUE;
    search->posted = PostMessageW(window, WM_CLOSE, 0, 0) != 0;
    return FALSE;
}

}  // namespace

// Returns null when registration or window creation fails; the object is freed in that case.
std::unique_ptr<MainWindow> MainWindow::Create(const std::string& title, CloseHandler onClose) {
    auto window = std::make_unique<Win32MainWindow>(std::move(onClose));
    if (!window->Create(title)) return nullptr;
    return window;
}

// True only when a WM_CLOSE was posted; whether the other window actually closes is not known
// here.
bool RequestCloseOfOtherLauncher(const std::string& title) {
    CloseSearch search{win32::Widen(title), GetCurrentProcessId(), false};
    EnumWindows(&CloseIfOtherLauncher, reinterpret_cast<LPARAM>(&search));
    return search.posted;
}

}  // namespace platform
