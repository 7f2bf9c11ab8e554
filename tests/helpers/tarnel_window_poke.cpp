// "tarnel_window_poke COMMAND": drives the launcher's windows on the desktop the way a user
// would, for the screenshot script. Windows only; elsewhere it fails at once.
//   wait-splash     waits until a splash shows a progress bar at 60 % or more
//   open-tray-menu  sends the tray icon's right click and waits until its menu is shown
//   choose-close    takes the menu's last entry (the close entry) with the keyboard
//   wait-shutdown   waits until the shutdown window's bar has reached 50 %
// Each waits at most 30 seconds; the exit code is 0 when what it waited for happened.
#include <string>

#ifdef _WIN32
#include <windows.h>
#include <commctrl.h>

namespace {

bool WaitFor(const auto& condition) {
    for (int i = 0; i < 3000; ++i) {
        if (condition()) return true;
        Sleep(10);
    }
    return false;
}

HWND Visible(const wchar_t* className) {
    HWND window = FindWindowW(className, nullptr);
    return window && IsWindowVisible(window) ? window : nullptr;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string command = argc > 1 ? argv[1] : "";
    if (command == "wait-splash") {
        return WaitFor([] {
            HWND splash = Visible(L"SplashWnd");
            HWND bar = splash ? FindWindowExW(splash, nullptr, PROGRESS_CLASSW, nullptr) : nullptr;
            return bar && SendMessageW(bar, PBM_GETPOS, 0, 0) >= 60;
        }) ? 0 : 1;
    }
    if (command == "open-tray-menu") {
        HWND tray = nullptr;
        if (!WaitFor([&] { return (tray = FindWindowW(L"TarnelTrayWnd", nullptr)) != nullptr; })) return 1;
        PostMessageW(tray, WM_APP + 10, 131, WM_RBUTTONUP);
        return WaitFor([] { return Visible(L"#32768") != nullptr; }) ? 0 : 1;
    }
    if (command == "choose-close") {
        HWND menu = Visible(L"#32768");
        if (!menu) return 1;
        PostMessageW(menu, WM_KEYDOWN, VK_UP, 0);
        PostMessageW(menu, WM_KEYDOWN, VK_RETURN, 0);
        return 0;
    }
    if (command == "wait-shutdown") {
        return WaitFor([] {
            HWND dialog = Visible(L"#32770");
            return dialog && SendDlgItemMessageW(dialog, 1001, PBM_GETPOS, 0, 0) >= 50;
        }) ? 0 : 1;
    }
    return 2;
}
#else
int main() { return 2; }
#endif
