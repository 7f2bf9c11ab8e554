#include <windows.h>
#include <shellapi.h>

#include <atomic>
#include <cwchar>

#include "platform/win32/wide.h"
#include "ui/system_tray.h"
#include "ui/win32/tray_shell.h"

struct CSystemTray::State {
    explicit State(CSystemTray& owner) : tray(owner) {}
    ~State() { ReleaseIcon(); }
    State(const State&) = delete;
    State& operator=(const State&) = delete;

    LRESULT HandleTrayMessage(WPARAM iconId, LPARAM mouseMessage);
    void ShowMenu(HWND target);
    void SendDefaultCommand(HWND target);
    void AddIfOwed();
    void ReleaseIcon();

    CSystemTray& tray;
    NOTIFYICONDATAW icon{};  // icon.hIcon is the tray's own copy, destroyed by ReleaseIcon
    HWND window = nullptr;
    // The icon belongs in the notification area (created, not removed since); while it is not in
    // the area (the shell refused it, as at log-on before the taskbar is ready, or the taskbar
    // restarted) it is owed there and added at the next chance.
    bool wanted = false;
    bool inArea = false;
    UINT savedFlags = 0;
    unsigned defaultItem = 0;  // by position
    CommandHandler onCommand;
};

namespace {

constexpr const wchar_t* kTrayClassName = L"TarnelTrayWnd";

std::atomic<ui::win32::NotifyIconCall> notifyIconCall{nullptr};

BOOL NotifyIcon(DWORD message, NOTIFYICONDATAW* data) {
    const ui::win32::NotifyIconCall call = notifyIconCall.load();
    return call ? call(message, data) : Shell_NotifyIconW(message, data);
}

UINT TaskbarCreatedMessage() {
    static const UINT message = RegisterWindowMessageW(L"TaskbarCreated");
    return message;
}

template <std::size_t N>
void CopyText(wchar_t (&field)[N], const std::string& text) {
    const std::wstring wide = platform::win32::Widen(text);
    wcsncpy(field, wide.c_str(), N - 1);
    field[N - 1] = L'\0';
}

class Win32TrayMenu final : public TrayMenu {
public:
    explicit Win32TrayMenu(HMENU menu) : menu_(menu) {}
    void SetItemText(int position, const std::string& text) override {
        const UINT command = GetMenuItemID(menu_, position);
        const std::wstring wide = platform::win32::Widen(text);
        ModifyMenuW(menu_, command, MF_BYCOMMAND | MF_STRING | MF_ENABLED, command, wide.c_str());
    }

private:
    HMENU menu_;
};

LRESULT CALLBACK TrayProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        auto* create = reinterpret_cast<CREATESTRUCTW*>(lParam);
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* state = reinterpret_cast<CSystemTray::State*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (!state) return DefWindowProcW(window, message, wParam, lParam);
    if (state->icon.uCallbackMessage != 0 && message == state->icon.uCallbackMessage) return state->HandleTrayMessage(wParam, lParam);
    if (message == TaskbarCreatedMessage()) {
        // A new taskbar holds none of the icons of the one before.
        state->inArea = false;
        state->AddIfOwed();
        return 0;
    }
    switch (message) {
    case WM_SETTINGCHANGE: {
        const LRESULT result = DefWindowProcW(window, message, wParam, lParam);
        // An icon in place is left alone: the shell refuses to add an icon it holds.
        if (wParam == SPI_SETWORKAREA) state->AddIfOwed();
        return result;
    }
    case WM_COMMAND:
        if (state->onCommand) state->onCommand(LOWORD(wParam));
        return 0;
    default:
        return DefWindowProcW(window, message, wParam, lParam);
    }
}

bool RegisterTrayClass() {
    static const bool registered = [] {
        WNDCLASSEXW windowClass{};
        windowClass.cbSize = sizeof windowClass;
        windowClass.lpfnWndProc = &TrayProcedure;
        windowClass.hInstance = GetModuleHandleW(nullptr);
        windowClass.lpszClassName = kTrayClassName;
        return RegisterClassExW(&windowClass) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
    }();
    return registered;
}

// Where the notification area is: the taskbar's notification window without its clock, else
// the end of the taskbar, else the bottom-right corner of the work area.
struct AreaSearch {
    RECT area;
};

BOOL CALLBACK FindNotifyChild(HWND child, LPARAM parameter) {
    auto* search = reinterpret_cast<AreaSearch*>(parameter);
    wchar_t name[64] = {};
    GetClassNameW(child, name, 64);
    if (wcscmp(name, L"TrayNotifyWnd") == 0) {
        GetWindowRect(child, &search->area);
        return TRUE;
    }
    if (wcscmp(name, L"TrayClockWClass") == 0) {
        RECT clock{};
        GetWindowRect(child, &clock);
        if (clock.bottom < search->area.bottom - 5)
            search->area.top = clock.bottom;
        else
            search->area.right = clock.left;
        return FALSE;
    }
    return TRUE;
}

RECT NotificationAreaRect() {
    if (HWND taskbar = FindWindowW(L"Shell_TrayWnd", nullptr)) {
        AreaSearch search{};
        GetWindowRect(taskbar, &search.area);
        EnumChildWindows(taskbar, &FindNotifyChild, reinterpret_cast<LPARAM>(&search));
        return search.area;
    }
    APPBARDATA bar{};
    bar.cbSize = sizeof bar;
    if (SHAppBarMessage(ABM_GETTASKBARPOS, &bar)) {
        RECT area = bar.rc;
        if (bar.uEdge == ABE_TOP || bar.uEdge == ABE_BOTTOM) {
            area.left = bar.rc.right - 100;
            area.right = bar.rc.right - 16;
        } else {
            area.top = bar.rc.bottom - 100;
            area.bottom = bar.rc.bottom - 16;
        }
        return area;
    }
    RECT work{};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    return RECT{work.right - 150, work.bottom - 30, work.right, work.bottom};
}

// A hidden window without an owner: windows it owns are not shown on the taskbar.
HWND HiddenOwner() {
    static HWND owner = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
                                        CW_USEDEFAULT, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    return owner;
}

}  // namespace

ui::win32::NotifyIconCall ui::win32::SetNotifyIconCallForTesting(NotifyIconCall call) {
    return notifyIconCall.exchange(call);
}

LRESULT CSystemTray::State::HandleTrayMessage(WPARAM iconId, LPARAM mouseMessage) {
    if (iconId != icon.uID) return 0;
    HWND target = window;  // the tray's window hands the commands to the command handler
    if (mouseMessage == WM_RBUTTONUP)
        ShowMenu(target);
    else if (mouseMessage == WM_LBUTTONDBLCLK)
        SendDefaultCommand(target);
    return 1;
}

void CSystemTray::State::ShowMenu(HWND target) {
    HMENU menu = LoadMenuW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(icon.uID));
    if (!menu) return;
    if (HMENU popup = GetSubMenu(menu, 0)) {
        Win32TrayMenu adjustable(popup);
        tray.AdjustMenu(adjustable);
        POINT cursor{};
        GetCursorPos(&cursor);
        // The menu closes when the user clicks elsewhere only if its owner is in the foreground,
        // and the message after it makes the next right click open the menu again.
        SetForegroundWindow(target);
        TrackPopupMenu(popup, TPM_LEFTBUTTON, cursor.x, cursor.y, 0, target, nullptr);
        PostMessageW(target, WM_NULL, 0, 0);
    }
    DestroyMenu(menu);
}

void CSystemTray::State::SendDefaultCommand(HWND target) {
    SetForegroundWindow(target);
    HMENU menu = LoadMenuW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(icon.uID));
    if (!menu) return;
    if (HMENU popup = GetSubMenu(menu, 0)) {
        const UINT command = GetMenuItemID(popup, static_cast<int>(defaultItem));
        PostMessageW(target, WM_COMMAND, command, 0);
    }
    DestroyMenu(menu);
}

void CSystemTray::State::ReleaseIcon() {
    if (icon.hIcon) DestroyIcon(icon.hIcon);
    icon.hIcon = nullptr;
}

void CSystemTray::State::AddIfOwed() {
    if (!wanted || inArea) return;
    icon.uFlags = savedFlags;
    inArea = NotifyIcon(NIM_ADD, &icon) != FALSE;
}

CSystemTray::CSystemTray() : state_(std::make_unique<State>(*this)) {}

CSystemTray::~CSystemTray() {
    RemoveIcon();
    if (state_->window) DestroyWindow(state_->window);
}

bool CSystemTray::CreateIcon(const TrayIconOptions& options) {
    if (!state_->window) {
        if (!RegisterTrayClass()) return false;
        state_->window = CreateWindowExW(0, kTrayClassName, L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                                         GetModuleHandleW(nullptr), state_.get());
        if (!state_->window) return false;
        TaskbarCreatedMessage();
    }
    const TrayTexts texts = FitTrayTexts(options.tooltip, options.balloonText, options.balloonTitle);
    NOTIFYICONDATAW& icon = state_->icon;
    state_->ReleaseIcon();
    icon = NOTIFYICONDATAW{};
    icon.cbSize = sizeof icon;
    icon.hWnd = state_->window;
    icon.uID = options.iconId;
    // The notification area shows small icons: the resource's image at the small-icon size (the
    // process is DPI aware, so the metric already follows the display's DPI), rather than the
    // large one shrunk by the shell. LoadImageW without LR_SHARED gives a copy of the tray's own,
    // kept while the icon may be added again and destroyed with the tray.
    icon.hIcon = static_cast<HICON>(LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(options.iconResource),
                                               IMAGE_ICON, GetSystemMetrics(SM_CXSMICON),
                                               GetSystemMetrics(SM_CYSMICON), LR_DEFAULTCOLOR));
    icon.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
    icon.uCallbackMessage = options.callbackMessage;
    CopyText(icon.szTip, texts.tooltip);
    if (!texts.balloonText.empty()) {
        icon.uFlags |= NIF_INFO;
        CopyText(icon.szInfo, texts.balloonText);
        CopyText(icon.szInfoTitle, texts.balloonTitle);
        icon.uTimeout = options.balloonTimeoutSeconds * 1000;
        icon.dwInfoFlags = options.balloonIconFlags;
    }
    if (options.hidden) {
        icon.uFlags = NIF_STATE;
        icon.dwState = icon.dwStateMask = NIS_HIDDEN;
    }
    state_->savedFlags = icon.uFlags;
    const bool added = NotifyIcon(NIM_ADD, &icon) != FALSE;
    state_->wanted = true;
    state_->inArea = added;
    // Later updates (a re-add after a taskbar restart) show no balloon.
    icon.szInfo[0] = L'\0';
    return added;
}

bool CSystemTray::RemoveIcon() {
    state_->wanted = false;  // also an icon still owed: no taskbar restart brings it back
    if (!state_->inArea) return false;
    if (!NotifyIcon(NIM_DELETE, &state_->icon)) return false;
    state_->inArea = false;
    return true;
}

void CSystemTray::SetCommandHandler(CommandHandler handler) { state_->onCommand = std::move(handler); }

std::uintptr_t CSystemTray::WindowHandle() const { return reinterpret_cast<std::uintptr_t>(state_->window); }

bool CSystemTray::IconShown() const { return state_->inArea; }

void CSystemTray::HideFrameToTray(std::uintptr_t handle, bool forceAnimation) {
    HWND window = reinterpret_cast<HWND>(handle);
    ANIMATIONINFO animation{sizeof animation, 0};
    SystemParametersInfoW(SPI_GETANIMATION, sizeof animation, &animation, 0);
    if (forceAnimation || animation.iMinAnimate != 0) {
        RECT from{};
        GetWindowRect(window, &from);
        const RECT to = NotificationAreaRect();
        DrawAnimatedRects(window, IDANI_CAPTION, &from, &to);
    }
    // Owned by a hidden window, the frame leaves the taskbar and stays a top-level window, so a
    // "shutdown" request still finds it by its text.
    if (HWND owner = HiddenOwner()) SetWindowLongPtrW(window, GWLP_HWNDPARENT, reinterpret_cast<LONG_PTR>(owner));
    SetWindowLongPtrW(window, GWL_STYLE, GetWindowLongPtrW(window, GWL_STYLE) & ~static_cast<LONG_PTR>(WS_VISIBLE));
}
