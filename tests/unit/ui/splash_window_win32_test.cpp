// The splash window against the real window system: place, size, order and its progress bar.
#ifdef _WIN32
#include "ui/splash_window.h"

#include <gtest/gtest.h>
#include <windows.h>
#include <commctrl.h>

#include "support/temp_folder.h"
#include "ui/dpi_scale.h"
#include "support/wait_until.h"
#include "unit/ui/bitmap_file.h"
#include "unit/ui/own_windows_win32.h"

namespace {

constexpr int kWaitMs = 10000;

RECT WorkArea() {
    RECT work{};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    return work;
}

// The launcher declares itself DPI aware in its manifest; this test program does the same here,
// so that at a display setting above 100 % it sees what the launcher sees. Returns the DPI.
unsigned DeclareDpiAware() {
    SetProcessDPIAware();
    HDC screen = GetDC(nullptr);
    const int dpi = GetDeviceCaps(screen, LOGPIXELSY);
    ReleaseDC(nullptr, screen);
    return static_cast<unsigned>(dpi);
}

// The picture's size is its pixel size at 100 %, grown with the display's DPI.
// A picture larger than the work area is centred all the same: its corner lies outside, and it
// is not cut.
TEST(SplashWindow, ShowsThePictureAtItsSizeForTheDisplaysDpiCentredOnTheWorkAreaAndTopmost) {
    const unsigned dpi = DeclareDpiAware();
    const RECT work = WorkArea();
    struct Case {
        const char* name;
        int width, height;
    } cases[] = {{"small picture", 240, 130}, {"larger than the work area", 1400, 1000}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        const std::string picture = folder.Path("splash.bmp");
        WriteBitmap(picture, c.width, c.height);
        HWND before = GetForegroundWindow();

        CSplashWindow splash("Test starting");
        ASSERT_TRUE(splash.LoadPicture(picture));
        splash.Show();
        HWND window = FindOwnWindow(L"SplashWnd");
        ASSERT_NE(window, nullptr);

        RECT bounds{};
        GetWindowRect(window, &bounds);
        const int width = ScaleForDpi(c.width, dpi), height = ScaleForDpi(c.height, dpi);
        EXPECT_EQ(bounds.right - bounds.left, width);
        EXPECT_EQ(bounds.bottom - bounds.top, height);
        EXPECT_EQ(bounds.left, (work.left + work.right - width) / 2);
        EXPECT_EQ(bounds.top, (work.top + work.bottom - height) / 2);
        EXPECT_TRUE(GetWindowLongW(window, GWL_EXSTYLE) & WS_EX_TOPMOST);
        EXPECT_EQ(GetWindowLongW(window, GWL_STYLE) & WS_CAPTION, 0);
        EXPECT_EQ(GetForegroundWindow(), before) << "the splash does not take the focus";
        EXPECT_EQ(FindWindowExW(window, nullptr, PROGRESS_CLASSW, nullptr), nullptr)
            << "no progress bar before the first progress value";

        splash.Close();
        // Close waits a bounded time; a thread still painting a large picture ends just after.
        EXPECT_TRUE(WaitUntil([&] { return !IsWindow(window); }, kWaitMs));
        splash.Close();  // a second close finds nothing to do
    }
}

// The bar's height and margins are laid out for 96 DPI and grow with the display's DPI.
TEST(SplashWindow, ProgressBarAlongTheBottomScaledToTheDisplaysDpiShowsEachPostedPosition) {
    const unsigned dpi = DeclareDpiAware();
    TempFolder folder;
    WriteBitmap(folder.Path("splash.bmp"), 300, 160);
    CSplashWindow splash("Test starting");
    ASSERT_TRUE(splash.LoadPicture(folder.Path("splash.bmp")));
    splash.Show();
    HWND window = FindOwnWindow(L"SplashWnd");
    ASSERT_NE(window, nullptr);

    HWND bar = nullptr;
    for (int percent : {0, 5, 10, 60, 70, 80, 95}) {
        SCOPED_TRACE(percent);
        splash.SetProgress(percent);
        EXPECT_TRUE(WaitUntil([&] {
            if (!bar) bar = FindWindowExW(window, nullptr, PROGRESS_CLASSW, nullptr);
            return bar && SendMessageW(bar, PBM_GETPOS, 0, 0) == percent;
        }, kWaitMs));
    }
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(SendMessageW(bar, PBM_GETRANGE, TRUE, 0), 0);
    EXPECT_EQ(SendMessageW(bar, PBM_GETRANGE, FALSE, 0), 100);
    RECT barBounds{};
    GetWindowRect(bar, &barBounds);
    MapWindowPoints(nullptr, window, reinterpret_cast<POINT*>(&barBounds), 2);
    SCOPED_TRACE(testing::Message() << dpi << " dpi");
    EXPECT_EQ(barBounds.left, ScaleForDpi(4, dpi));
    EXPECT_EQ(barBounds.top, ScaleForDpi(160, dpi) - ScaleForDpi(20, dpi));
    EXPECT_EQ(barBounds.right - barBounds.left, ScaleForDpi(300, dpi) - 2 * ScaleForDpi(4, dpi));
    EXPECT_EQ(barBounds.bottom - barBounds.top, ScaleForDpi(16, dpi));

    splash.Close();
    splash.SetProgress(100);  // lost without harm once the splash has gone
}

TEST(SplashWindow, PictureThatCannotBeLoadedIsRefused) {
    TempFolder folder;
    const std::string broken = folder.Write("broken.bmp", "BM this is no picture");
    CSplashWindow splash("Test starting");
    EXPECT_FALSE(splash.LoadPicture(folder.Path("missing.bmp")));
    EXPECT_FALSE(splash.LoadPicture(broken));
    splash.Close();  // never shown: nothing to do
    EXPECT_EQ(FindOwnWindow(L"SplashWnd"), nullptr);
}

}  // namespace
#endif
