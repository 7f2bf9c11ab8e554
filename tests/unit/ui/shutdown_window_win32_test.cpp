// The shutdown's progress window against the real window system.
#ifdef _WIN32
#include "ui/shutdown_window.h"

#include <gtest/gtest.h>
#include <windows.h>
#include <commctrl.h>

#include <cstdlib>

#include "platform/win32/wide.h"
#include "unit/ui/own_windows_win32.h"

namespace {

TEST(ShutdownWindow, ShowsItsMessageCentredOnTopAndFollowsTheProgressTo100) {
    // The message ends with a two-byte UTF-8 character, so the comparison after Narrow checks the
    // wide-text round trip.
    const std::string message = "Stopping Tarnel Test \xD0\x96";
    CShutdownServer shutdown(message);
    // #32770 is the system dialog class; FindOwnWindow takes only a visible one of this process,
    // so constructing the object must already have shown it.
    HWND dialog = FindOwnWindow(L"#32770");
    ASSERT_NE(dialog, nullptr);

    wchar_t text[256] = {};
    GetDlgItemTextW(dialog, CShutdownServer::kTextControlId, text, 256);
    EXPECT_EQ(platform::win32::Narrow(text), message);
    EXPECT_TRUE(GetWindowLongW(dialog, GWL_EXSTYLE) & WS_EX_TOPMOST);
    // WS_CAPTION is two bits, border and dialog frame, so only having both counts as a caption; a
    // border alone passes.
    EXPECT_NE(GetWindowLongW(dialog, GWL_STYLE) & WS_CAPTION, WS_CAPTION) << "no caption";
    RECT bounds{};
    GetWindowRect(dialog, &bounds);
    // Centred on the screen within one pixel, since halving odd sizes rounds down.
    EXPECT_LE(std::abs((bounds.left + bounds.right) / 2 - GetSystemMetrics(SM_CXSCREEN) / 2), 1);
    EXPECT_LE(std::abs((bounds.top + bounds.bottom) / 2 - GetSystemMetrics(SM_CYSCREEN) / 2), 1);

    HWND bar = GetDlgItem(dialog, CShutdownServer::kProgressControlId);
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(SendMessageW(bar, PBM_GETPOS, 0, 0), 0);
    for (int percent : {10, 20, 30, 40, 50, 60, 70, 80, 90, 100}) {
        shutdown.SetProgress(percent);
        EXPECT_EQ(SendMessageW(bar, PBM_GETPOS, 0, 0), percent);
    }
    EXPECT_EQ(SendMessageW(bar, PBM_GETRANGE, FALSE, 0), 100);
}

}  // namespace
#endif
