// The tray icon's window and menu against the real window system. The icon's callback message
// is sent to the tray's own window as the notification area would send it.
#ifdef _WIN32
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "config/settings.h"
#include "platform/win32/wide.h"
#include "resource_ids.h"
#include "support/wait_until.h"
#include "ui/system_tray.h"
#include "ui/win32/tray_shell.h"
#include "unit/ui/own_windows_win32.h"

namespace {

constexpr UINT kCallback = WM_APP + 10;
constexpr UINT kGetMenuHandle = 0x01E1;  // MN_GETHMENU

// Runs this thread's messages (the menu's own loop runs inside them) until done holds.
bool PumpUntil(const std::function<bool()>& done, int limitMs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    MSG message;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= end) return false;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        Sleep(10);
    }
    return true;
}

TEST(TrayIcon, RightClickShowsTheMenuWhoseCloseEntryNamesTheServerAndIsChosenByTheUser) {
    CSettings settings;
    settings.ServerName = "Tarnel Tray Test";
    CKalvoroSysTray tray;
    tray.SetSettings(settings);
    std::vector<unsigned> commands;
    tray.SetCommandHandler([&](unsigned command) { commands.push_back(command); });
    TrayIconOptions options;
    options.tooltip = settings.ServerName;
    options.balloonText = settings.ServerName + " started";
    options.balloonTitle = settings.ServerName;
    tray.CreateIcon(options);  // the notification area may refuse the icon; the window is what counts
    HWND trayWindow = reinterpret_cast<HWND>(tray.WindowHandle());
    ASSERT_NE(trayWindow, nullptr);

    // Another icon's click is not this tray's business.
    EXPECT_EQ(SendMessageW(trayWindow, kCallback, IDR_TRAY_MENU + 1, WM_RBUTTONUP), 0);

    std::wstring closeText, captionText;
    UINT captionState = 0;
    std::atomic<bool> menuSeen{false};
    std::thread user([&] {
        HWND menuWindow = nullptr;
        if (!WaitUntil([&] { return (menuWindow = FindOwnWindow(L"#32768")) != nullptr; }, 10000)) return;
        auto menu = reinterpret_cast<HMENU>(SendMessageW(menuWindow, kGetMenuHandle, 0, 0));
        wchar_t text[256] = {};
        GetMenuStringW(menu, 1, text, 256, MF_BYPOSITION);
        closeText = text;
        GetMenuStringW(menu, 0, text, 256, MF_BYPOSITION);
        captionText = text;
        captionState = GetMenuState(menu, 0, MF_BYPOSITION);
        menuSeen = true;
        // The user moves up from nothing selected to the last entry and takes it.
        PostMessageW(menuWindow, WM_KEYDOWN, VK_UP, 0);
        PostMessageW(menuWindow, WM_KEYDOWN, VK_RETURN, 0);
    });
    PostMessageW(trayWindow, kCallback, IDR_TRAY_MENU, WM_RBUTTONUP);
    const bool chosen = PumpUntil([&] { return !commands.empty(); }, 15000);
    user.join();

    ASSERT_TRUE(menuSeen);
    EXPECT_EQ(platform::win32::Narrow(closeText), "Close Tarnel Tray Test");
    EXPECT_FALSE(captionText.empty());
    EXPECT_TRUE(captionState & MF_GRAYED);
    ASSERT_TRUE(chosen);
    EXPECT_EQ(commands, std::vector<unsigned>{ID_APP_EXIT});

    // A double click sends the default entry's command, which nothing handles.
    commands.clear();
    PostMessageW(trayWindow, kCallback, IDR_TRAY_MENU, WM_LBUTTONDBLCLK);
    EXPECT_TRUE(PumpUntil([&] { return !commands.empty(); }, 5000));
    EXPECT_EQ(commands, std::vector<unsigned>{ID_TRAY_CAPTION});
}

// What the tray handed to the notification area, seen through the seam around Shell_NotifyIconW:
// the icon's size is read at the moment it is handed over.
struct HandedIcon {
    DWORD message;
    HICON icon;
    int width, height;
};
std::vector<HandedIcon> handed;

BOOL WINAPI RecordNotifyIcon(DWORD message, NOTIFYICONDATAW* data) {
    HandedIcon entry{message, data->hIcon, 0, 0};
    ICONINFO info{};
    if (data->hIcon && GetIconInfo(data->hIcon, &info)) {
        BITMAP bitmap{};
        if (info.hbmColor && GetObjectW(info.hbmColor, sizeof bitmap, &bitmap)) {
            entry.width = bitmap.bmWidth;
            entry.height = bitmap.bmHeight;
        } else if (GetObjectW(info.hbmMask, sizeof bitmap, &bitmap)) {  // monochrome: mask over image
            entry.width = bitmap.bmWidth;
            entry.height = bitmap.bmHeight / 2;
        }
        if (info.hbmColor) DeleteObject(info.hbmColor);
        if (info.hbmMask) DeleteObject(info.hbmMask);
    }
    handed.push_back(entry);
    return TRUE;
}

bool IconAlive(HICON icon) {
    ICONINFO info{};
    if (!GetIconInfo(icon, &info)) return false;
    if (info.hbmColor) DeleteObject(info.hbmColor);
    if (info.hbmMask) DeleteObject(info.hbmMask);
    return true;
}

TEST(TrayIcon, HandsTheNotificationAreaTheSmallIconAndDestroysItWhenTheTrayGoes) {
    struct Recording {
        Recording() : shell(ui::win32::SetNotifyIconCallForTesting(&RecordNotifyIcon)) { handed.clear(); }
        ~Recording() { ui::win32::SetNotifyIconCallForTesting(shell); }
        ui::win32::NotifyIconCall shell;
    } recording;
    {
        CSystemTray tray;
        TrayIconOptions options;
        options.tooltip = "Tarnel Tray Test";
        ASSERT_TRUE(tray.CreateIcon(options));
        ASSERT_EQ(handed.size(), 1u);
        EXPECT_EQ(handed[0].message, static_cast<DWORD>(NIM_ADD));
        ASSERT_NE(handed[0].icon, nullptr);
        EXPECT_EQ(handed[0].width, GetSystemMetrics(SM_CXSMICON));
        EXPECT_EQ(handed[0].height, GetSystemMetrics(SM_CYSMICON));
        EXPECT_TRUE(IconAlive(handed[0].icon)) << "the icon lives as long as the notification area may show it";
    }
    ASSERT_EQ(handed.size(), 2u);
    EXPECT_EQ(handed[1].message, static_cast<DWORD>(NIM_DELETE));
    EXPECT_FALSE(IconAlive(handed[0].icon)) << "the tray's own copy of the icon is destroyed with it";
}


// The notification area as a script: each NIM_ADD or NIM_DELETE takes the next answer (TRUE
// once the script is used up) and is written down with the flags and state it was handed.
struct ScriptedCall {
    DWORD message;
    UINT flags;
    DWORD state;
};
std::vector<BOOL> scriptedAnswers;
std::vector<ScriptedCall> scriptedCalls;

BOOL WINAPI ScriptedNotifyIcon(DWORD message, NOTIFYICONDATAW* data) {
    scriptedCalls.push_back({message, data->uFlags, data->dwState & data->dwStateMask});
    if (scriptedCalls.size() > scriptedAnswers.size()) return TRUE;
    return scriptedAnswers[scriptedCalls.size() - 1];
}

enum class TrayEvent { TaskbarCreated, WorkAreaChanged, Remove };

// An icon the notification area refused or lost is owed to it and added when the taskbar starts
// (as after a log-on before the shell's tray was ready, or an Explorer restart) or the work area
// changes; an icon in place is not added twice, and one the launcher removed stays away.
TEST(TrayIcon, AddsAnOwedIconWhenTheTaskbarStartsButNotARemovedOne) {
    const struct Case {
        const char* name;
        bool createdHidden;
        std::vector<BOOL> answers;  // of the shell, in turn, to the tray's calls
        std::vector<TrayEvent> events;  // after CreateIcon
        std::vector<DWORD> calls;  // the tray's calls after CreateIcon's NIM_ADD
        bool shown;
    } cases[] = {
        {"refused at creation, added at the taskbar's start", false, {FALSE, TRUE}, {TrayEvent::TaskbarCreated},
         {NIM_ADD}, true},
        {"refused again, still owed", false, {FALSE, FALSE, TRUE},
         {TrayEvent::TaskbarCreated, TrayEvent::TaskbarCreated}, {NIM_ADD, NIM_ADD}, true},
        {"lost to a taskbar restart", false, {TRUE, TRUE}, {TrayEvent::TaskbarCreated}, {NIM_ADD}, true},
        {"refused at creation, added when the work area changes", false, {FALSE, TRUE},
         {TrayEvent::WorkAreaChanged}, {NIM_ADD}, true},
        {"in place when the work area changes", false, {TRUE}, {TrayEvent::WorkAreaChanged}, {}, true},
        {"removed, then the taskbar starts", false, {TRUE, TRUE}, {TrayEvent::Remove, TrayEvent::TaskbarCreated},
         {NIM_DELETE}, false},
        {"refused and removed, then the taskbar starts", false, {FALSE},
         {TrayEvent::Remove, TrayEvent::TaskbarCreated, TrayEvent::WorkAreaChanged}, {}, false},
        {"created hidden, handed over hidden again", true, {TRUE, TRUE}, {TrayEvent::TaskbarCreated}, {NIM_ADD}, true},
    };
    struct Scripted {
        Scripted() : shell(ui::win32::SetNotifyIconCallForTesting(&ScriptedNotifyIcon)) {}
        ~Scripted() { ui::win32::SetNotifyIconCallForTesting(shell); }
        ui::win32::NotifyIconCall shell;
    } scripted;
    const UINT taskbarCreated = RegisterWindowMessageW(L"TaskbarCreated");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        scriptedAnswers = c.answers;
        scriptedCalls.clear();
        CSystemTray tray;
        TrayIconOptions options;
        options.tooltip = "Tarnel Tray Test";
        options.hidden = c.createdHidden;
        EXPECT_EQ(tray.CreateIcon(options), c.answers[0] != FALSE);
        HWND window = reinterpret_cast<HWND>(tray.WindowHandle());
        ASSERT_NE(window, nullptr);
        for (const TrayEvent event : c.events) {
            if (event == TrayEvent::TaskbarCreated) SendMessageW(window, taskbarCreated, 0, 0);
            if (event == TrayEvent::WorkAreaChanged) SendMessageW(window, WM_SETTINGCHANGE, SPI_SETWORKAREA, 0);
            if (event == TrayEvent::Remove) tray.RemoveIcon();
        }
        std::vector<DWORD> calls;
        for (std::size_t i = 1; i < scriptedCalls.size(); ++i) calls.push_back(scriptedCalls[i].message);
        EXPECT_EQ(calls, c.calls);
        EXPECT_EQ(tray.IconShown(), c.shown);
        // Every add hands the icon as created: a hidden one stays hidden.
        for (const ScriptedCall& call : scriptedCalls) {
            if (call.message != NIM_ADD) continue;
            EXPECT_EQ(call.state == NIS_HIDDEN, c.createdHidden);
            EXPECT_EQ((call.flags & NIF_ICON) == 0, c.createdHidden);
        }
    }
}

}  // namespace
#endif
