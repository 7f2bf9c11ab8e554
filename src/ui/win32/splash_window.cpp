#include "ui/splash_window.h"

#include <windows.h>
#include <commctrl.h>
#include <process.h>

#include <atomic>
#include <mutex>

#include "ui/dpi_scale.h"
#include "ui/win32/splash_gdiplus.h"
#include "platform/win32/wide.h"

using platform::win32::GdiPlus;

struct CSplashWindow::State {
    ~State() {
        if (image) GdiPlus().DisposeImage(image);
    }
    std::mutex lock;                // guards the handles below against Show/Close from two threads
    HANDLE thread = nullptr;
    std::atomic<unsigned> threadId{0};  // read without the lock by SetProgress
    HANDLE started = nullptr;
    void* image = nullptr;          // the GDI+ picture; read by the splash thread only after Show
    unsigned width = 0, height = 0;
    HWND window = nullptr;          // touched by the splash thread only
    HWND progressBar = nullptr;     // created by the first progress message
};

namespace {

constexpr const wchar_t* kClassName = L"SplashWnd";

// The progress bar at 96 DPI: this high, this far from the picture's sides, its bottom this far
// above the picture's bottom.
constexpr int kBarHeight = 16;
constexpr int kBarSideMargin = 4;
constexpr int kBarBottomMargin = 4;

// The DPI of the display the window shows on. GetDpiForWindow exists from Windows 10 (1607) on
// and is looked up at run time so the launcher still starts on older systems, which give the
// logical pixels per inch of the window's device context instead.
unsigned WindowDpi(HWND window) {
    using GetDpiForWindowCall = UINT(WINAPI*)(HWND);
    static const auto getDpiForWindow = reinterpret_cast<GetDpiForWindowCall>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "GetDpiForWindow")));
    if (getDpiForWindow)
        if (const UINT dpi = getDpiForWindow(window)) return dpi;
    int dpi = 0;
    if (HDC context = GetDC(window)) {
        dpi = GetDeviceCaps(context, LOGPIXELSY);
        ReleaseDC(window, context);
    }
    return dpi > 0 ? static_cast<unsigned>(dpi) : kDefaultDpi;
}

LRESULT CALLBACK SplashProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* state = reinterpret_cast<CSplashWindow::State*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (!state) return DefWindowProcW(window, message, wParam, lParam);
    switch (message) {
    case WM_PAINT: {
        PAINTSTRUCT paint;
        HDC context = BeginPaint(window, &paint);
        if (state->image) {
            void* graphics = nullptr;
            RECT client{};
            GetClientRect(window, &client);
            if (GdiPlus().CreateFromHDC(context, &graphics) == 0) {
                GdiPlus().DrawImageRectI(graphics, state->image, 0, 0, client.right, client.bottom);
                GdiPlus().DeleteGraphics(graphics);
            }
        }
        EndPaint(window, &paint);
        return 0;
    }
    case CSplashWindow::kProgressMessage:
        if (!state->progressBar) {
            RECT client{};
            GetClientRect(window, &client);
            const unsigned dpi = WindowDpi(window);
            const int height = ScaleForDpi(kBarHeight, dpi), side = ScaleForDpi(kBarSideMargin, dpi);
            const int top = client.bottom - ScaleForDpi(kBarBottomMargin + kBarHeight, dpi);
            state->progressBar = CreateWindowExW(0, PROGRESS_CLASSW, L"", WS_CHILD | WS_VISIBLE, side, top,
                                                 client.right - 2 * side, height, window, nullptr,
                                                 GetModuleHandleW(nullptr), nullptr);
            if (state->progressBar) SendMessageW(state->progressBar, PBM_SETRANGE, 0, MAKELPARAM(0, 100));
        }
        if (state->progressBar) SendMessageW(state->progressBar, PBM_SETPOS, wParam, 0);
        return 0;
    default:
        return DefWindowProcW(window, message, wParam, lParam);
    }
}

bool RegisterSplashClass() {
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.style = CS_HREDRAW | CS_VREDRAW;
    windowClass.lpfnWndProc = &SplashProcedure;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.hCursor = LoadCursorW(nullptr, IDC_APPSTARTING);
    windowClass.hIcon = LoadIconW(nullptr, IDI_APPLICATION);
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    windowClass.lpszClassName = kClassName;
    if (RegisterClassExW(&windowClass) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS) return true;
    OutputDebugStringA("Unable to register class SplashWnd\n");
    return false;
}

// The splash thread: makes the window, tells Show it exists, then runs the message loop until
// WM_QUIT. The state stays alive through the thread's own reference, also after Close gave up.
unsigned __stdcall SplashThread(void* parameter) {
    std::unique_ptr<std::shared_ptr<CSplashWindow::State>> owned(
        static_cast<std::shared_ptr<CSplashWindow::State>*>(parameter));
    CSplashWindow::State& state = **owned;
    if (!state.image) return 0;
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_PROGRESS_CLASS};
    InitCommonControlsEx(&controls);
    if (!RegisterSplashClass()) return 0;

    RECT work{};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    // The picture is laid out for 96 DPI, as the bar is: both grow with the display's DPI (no
    // window yet: the system's), so the bar keeps its place in the picture's design.
    const unsigned dpi = WindowDpi(nullptr);
    const int width = ScaleForDpi(static_cast<int>(state.width), dpi);
    const int height = ScaleForDpi(static_cast<int>(state.height), dpi);
    const int x = (static_cast<int>(work.left) + static_cast<int>(work.right) - width) / 2;
    const int y = (static_cast<int>(work.top) + static_cast<int>(work.bottom) - height) / 2;
    HWND window = CreateWindowExW(WS_EX_TOPMOST, kClassName, L"", WS_POPUP | WS_CLIPCHILDREN, x, y, width, height,
                                  nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    if (!window) {
        OutputDebugStringA("Unable to create SplashWnd\n");
        return 0;
    }
    state.window = window;
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&state));
    ShowWindow(window, SW_SHOWNOACTIVATE);

    MSG message;
    PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE);  // the thread's queue exists from here on
    SetEvent(state.started);

    BOOL result;
    while ((result = GetMessageW(&message, nullptr, 0, 0)) != 0) {
        if (result == -1) continue;
        if (message.hwnd == nullptr && message.message == CSplashWindow::kProgressMessage)
            SendMessageW(window, message.message, message.wParam, message.lParam);
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    SetWindowLongPtrW(window, GWLP_USERDATA, 0);
    DestroyWindow(window);
    state.window = nullptr;
    state.progressBar = nullptr;
    return 0;
}

}  // namespace

CSplashWindow::CSplashWindow(std::string) : state_(std::make_shared<State>()) {}

CSplashWindow::~CSplashWindow() { Close(); }

bool CSplashWindow::LoadPicture(const std::string& path) {
    std::lock_guard<std::mutex> guard(state_->lock);
    if (state_->image) return true;
    if (!GdiPlus().Start()) return false;
    // Relative names resolve against the current folder, as the file functions do.
    std::wstring wide = platform::win32::Widen(path);
    wchar_t full[32768];
    const DWORD length = GetFullPathNameW(wide.c_str(), 32768, full, nullptr);
    if (length > 0 && length < 32768) wide = full;
    void* image = nullptr;
    if (GdiPlus().LoadImageFromFile(wide.c_str(), &image) != 0 || !image) return false;
    // A picture of its own, so the file is not held open while the splash shows it.
    void* copy = nullptr;
    const bool cloned = GdiPlus().CloneImage(image, &copy) == 0 && copy;
    GdiPlus().DisposeImage(image);
    if (!cloned) return false;
    unsigned width = 0, height = 0;
    GdiPlus().GetImageWidth(copy, &width);
    GdiPlus().GetImageHeight(copy, &height);
    state_->image = copy;
    state_->width = width;
    state_->height = height;
    return true;
}

void CSplashWindow::Show() {
    std::lock_guard<std::mutex> guard(state_->lock);
    if (state_->thread) return;
    state_->started = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    auto* reference = new std::shared_ptr<State>(state_);
    unsigned threadId = 0;
    const uintptr_t thread = _beginthreadex(nullptr, 0, &SplashThread, reference, 0, &threadId);
    if (thread == 0) {
        delete reference;
        OutputDebugStringA("Error starting SplashThread\n");
        return;
    }
    state_->thread = reinterpret_cast<HANDLE>(thread);
    state_->threadId = threadId;
    if (WaitForSingleObject(state_->started, kStartWaitMs) != WAIT_OBJECT_0)
        OutputDebugStringA("Error starting SplashThread\n");
}

void CSplashWindow::SetProgress(int percent) {
    PostThreadMessageW(state_->threadId, kProgressMessage, static_cast<WPARAM>(percent), 0);
}

void CSplashWindow::Close() {
    std::lock_guard<std::mutex> guard(state_->lock);
    if (!state_->thread) return;
    PostThreadMessageW(state_->threadId, WM_QUIT, 0, 0);
    WaitForSingleObject(state_->thread, kCloseWaitMs);
    CloseHandle(state_->thread);
    CloseHandle(state_->started);
    state_->thread = nullptr;
    state_->started = nullptr;
    state_->threadId = 0;
}
