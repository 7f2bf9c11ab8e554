// What the user sees of a running launcher: on Windows its splash, tray menu and shutdown
// window; on Linux its progress and messages on the terminal.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>

#include "support/child_process.h"
#include "support/launcher_probe.h"
#include "support/temp_folder.h"
#include "support/test_paths.h"

#ifdef _WIN32
#include <windows.h>
#include <commctrl.h>

#include "platform/win32/wide.h"
#include "resource_ids.h"
#include "unit/ui/own_windows_win32.h"
#else
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
extern char** environ;
#endif

namespace {

constexpr int kTimeoutMs = 20000;

class LauncherFaces : public testing::Test {
protected:
    void SetUp() override {
        serverName_ = "TarnelFaces" + std::to_string(std::random_device{}());
        runtime_ = folder_.Path() + "run/";
        folder_.Write("run/.keep", "");
    }

    // A launcher of a stand-in web server that ends at once, no database and no browser; the
    // stack runs until the launcher is closed, and its run folder goes at the end.
    std::string WriteSettings(const std::string& generalKeys) {
        return folder_.Write("faces.ini", "[General]\nServerName=" + serverName_ +
                                              "\nAllowOnlySingleInstance=0\nKeepRunningAfterBrowserClose=1\n" +
                                              generalKeys +
                                              "[http]\nHostName=127.0.0.1\nDeleteHttpTemp=1\n"
                                              "[Browser]\nBrowserType=NONE\n"
                                              "[Path]\nPathToApache=helpers\\tarnel_sleep_ms.exe\n");
    }

    std::filesystem::path RunFolder(unsigned long processId) const {
        return std::filesystem::temp_directory_path() / ("Kalvoro_" + std::to_string(processId));
    }

    TempFolder folder_;
    std::string serverName_, runtime_;
};

#ifdef _WIN32

// A picture that does not load is reported once; the launcher then starts the stack without a
// splash and still closes as usual.
TEST_F(LauncherFaces, SplashPictureThatDoesNotLoadIsReportedOnceAndTheStartGoesOn) {
    const std::string settings =
        WriteSettings("UseSplash=" + folder_.Path("missing.bmp") + "\nShowStartupProgress=1\nShowTrayIcon=0\n");
    ChildProcess launcher;
    ASSERT_TRUE(launcher.Start(testing_support::LauncherPath(), {"-config", settings}, {},
                               {"TARNEL_RUNTIME_DIR=" + runtime_}));
    EXPECT_EQ(TakeMessageBox(launcher.Id(), "Failed", kTimeoutMs), std::optional<std::string>("Failed to load Splash"));
    EXPECT_TRUE(WaitUntil([&] { return std::filesystem::exists(RunFolder(launcher.Id())); }, kTimeoutMs))
        << "the start-up goes on";
    EXPECT_EQ(TakeMessageBox(launcher.Id(), "Failed", 1500), std::nullopt) << "the box comes once";
    EXPECT_EQ(FindProcessWindowOfClass(launcher.Id(), L"SplashWnd"), nullptr);

    HWND frame = FindProcessWindowOfClass(launcher.Id(), L"TarnelMainFrame", true);
    ASSERT_NE(frame, nullptr);
    PostMessageW(frame, WM_CLOSE, 0, 0);
    EXPECT_EQ(launcher.WaitForExit(kTimeoutMs), 0);
}

// The tray's menu entry closes the launcher as closing its window does: the shutdown window
// shows the message and its progress, the run folder goes, and the launcher ends.
TEST_F(LauncherFaces, TrayMenuCloseEntryRunsTheWholeShutdownWithItsWindow) {
    // A program of the run that outlasts the servers keeps the shutdown's pauses going, so the
    // window shows each step for a moment.
    const std::string settings = WriteSettings("UseSplash=0\nShowTrayIcon=1\nShowShutdownMessage=Stopping {SERVER_NAME}\n"
                                               "[Startup]\nStartup1=\"" + testing_support::HelperDir() +
                                               "tarnel_sleep_ms.exe\" 6000\n");
    ChildProcess launcher;
    ASSERT_TRUE(launcher.Start(testing_support::LauncherPath(), {"-config", settings}, {},
                               {"TARNEL_RUNTIME_DIR=" + runtime_}));
    const DWORD id = launcher.Id();
    HWND tray = nullptr;
    ASSERT_TRUE(WaitUntil([&] { return (tray = FindProcessWindowOfClass(id, L"TarnelTrayWnd", true)) != nullptr; },
                          kTimeoutMs));
    ASSERT_TRUE(WaitUntil([&] { return std::filesystem::exists(RunFolder(id)); }, kTimeoutMs));
    Sleep(1000);  // the start-up's last steps

    PostMessageW(tray, WM_APP + 10, IDR_TRAY_MENU, WM_RBUTTONUP);
    HWND menu = nullptr;
    ASSERT_TRUE(WaitUntil([&] { return (menu = FindProcessWindowOfClass(id, L"#32768")) != nullptr; }, kTimeoutMs));
    // The menu's items can be read across processes only where menus live in the window
    // server; under wine they live in the owning process, and the in-process test reads them.
    if (auto handle = reinterpret_cast<HMENU>(SendMessageW(menu, 0x01E1 /* MN_GETHMENU */, 0, 0))) {
        wchar_t text[256] = {};
        if (GetMenuStringW(handle, 1, text, 256, MF_BYPOSITION) > 0) {
            EXPECT_EQ(platform::win32::Narrow(text), "Close " + serverName_);
        }
    }
    PostMessageW(menu, WM_KEYDOWN, VK_UP, 0);
    PostMessageW(menu, WM_KEYDOWN, VK_RETURN, 0);

    HWND dialog = nullptr;
    ASSERT_TRUE(WaitUntil([&] { return (dialog = FindProcessWindowOfClass(id, L"#32770")) != nullptr; }, kTimeoutMs));
    wchar_t text[256] = {};
    GetDlgItemTextW(dialog, IDC_SHUTDOWN_TEXT, text, 256);
    EXPECT_EQ(platform::win32::Narrow(text), "Stopping " + serverName_);
    LRESULT highest = 0;
    HWND bar = GetDlgItem(dialog, IDC_SHUTDOWN_PROGRESS);
    WaitUntil([&] {
        if (IsWindow(bar)) highest = std::max(highest, SendMessageW(bar, PBM_GETPOS, 0, 0));
        return !launcher.Running();
    }, kTimeoutMs);
    // The last steps after 80 take milliseconds before the window goes with the process.
    EXPECT_GE(highest, 80);
    EXPECT_EQ(launcher.WaitForExit(kTimeoutMs), 0);
    EXPECT_FALSE(std::filesystem::exists(RunFolder(id))) << "the shutdown deleted the run folder";
}

#else

// Runs the launcher with standard output and standard error on one writer (a terminal or a
// pipe), closes it with SIGTERM once it has said where the site is, and returns all it wrote.
std::string RunAndCollect(const std::string& settings, const std::string& runtime, bool terminal) {
    int reader = -1, writer = -1;
    if (terminal) {
        if (openpty(&reader, &writer, nullptr, nullptr, nullptr) != 0) return "openpty failed";
    } else {
        int ends[2];
        if (pipe(ends) != 0) return "pipe failed";
        reader = ends[0];
        writer = ends[1];
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, writer, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, writer, STDERR_FILENO);
    posix_spawn_file_actions_addclose(&actions, reader);
    const std::string launcher = testing_support::LauncherPath();
    std::string runtimeEntry = "TARNEL_RUNTIME_DIR=" + runtime;
    std::vector<char*> environment;
    for (char** entry = environ; *entry; ++entry) environment.push_back(*entry);
    environment.push_back(runtimeEntry.data());
    environment.push_back(nullptr);
    std::vector<std::string> arguments = {launcher, "-config", settings};
    std::vector<char*> argv;
    for (auto& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    pid_t child = -1;
    const int spawned = posix_spawn(&child, launcher.c_str(), &actions, nullptr, argv.data(), environment.data());
    posix_spawn_file_actions_destroy(&actions);
    close(writer);
    if (spawned != 0) {
        close(reader);
        return "spawn failed";
    }
    std::string output;
    bool closing = false;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kTimeoutMs);
    while (std::chrono::steady_clock::now() < end) {
        pollfd ready{reader, POLLIN, 0};
        if (poll(&ready, 1, 100) > 0) {
            char buffer[4096];
            const ssize_t got = read(reader, buffer, sizeof buffer);
            if (got <= 0) break;  // every writer has gone (a terminal reports an error)
            output.append(buffer, static_cast<size_t>(got));
        }
        if (!closing && output.find("stop it with Ctrl+C") != std::string::npos) {
            kill(child, SIGTERM);
            closing = true;
        }
    }
    if (!closing || waitpid(child, nullptr, WNOHANG) == 0) kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    close(reader);
    return output;
}

TEST_F(LauncherFaces, TerminalShowsTheProgressWhereTheSiteIsAndTheShutdown) {
    const std::string settings = WriteSettings("UseSplash=1\nShowStartupProgress=1\n"
                                               "ShowShutdownMessage=Stopping {SERVER_NAME}\n");
    const std::string starting = serverName_ + " starting";
    const std::string stopping = "Stopping " + serverName_;
    struct Case {
        bool terminal;
        std::string progress, shutdown;
    } cases[] = {
        // On a terminal one line is rewritten, ended before the site's address ("\r\n": the
        // terminal's line end), and the shutdown's line ends at 100 %.
        {true,
         "\r" + starting + ":   0%\x1b[K\r" + starting + ":   5%\x1b[K\r" + starting + ":  10%\x1b[K\r" + starting +
             ":  60%\x1b[K\r" + starting + ":  70%\x1b[K\r" + starting + ":  80%\x1b[K\r\n" + serverName_ +
             ": the site is at http://127.0.0.1",
         "\r" + stopping + ":  90%\x1b[K\r" + stopping + ": 100%\x1b[K\r\n"},
        {false,
         starting + ": 0%\n" + starting + ": 5%\n" + starting + ": 10%\n" + starting + ": 60%\n" + starting +
             ": 70%\n" + starting + ": 80%\n" + serverName_ + ": the site is at http://127.0.0.1",
         stopping + ": 0%\n" + stopping + ": 10%\n" + stopping + ": 20%\n" + stopping + ": 30%\n" + stopping +
             ": 40%\n" + stopping + ": 50%\n" + stopping + ": 60%\n" + stopping + ": 70%\n" + stopping + ": 80%\n" +
             stopping + ": 90%\n" + stopping + ": 100%\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.terminal ? "terminal" : "pipe");
        const std::string output = RunAndCollect(settings, runtime_, c.terminal);
        EXPECT_NE(output.find(c.progress), std::string::npos) << output;
        EXPECT_NE(output.find(serverName_ + ": stop it with Ctrl+C, or from another terminal with: " +
                              testing_support::LauncherPath() + " -shutdown"),
                  std::string::npos)
            << output;
        EXPECT_NE(output.find(c.shutdown), std::string::npos) << output;
    }
}

#endif

}  // namespace
