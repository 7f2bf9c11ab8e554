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

}  // namespace
#endif
