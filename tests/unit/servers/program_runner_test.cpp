// Starting programs, waiting for them, finding their windows and ending their trees.
#include "servers/program_runner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <set>
#include <string>
#include <thread>

#include "platform/environment.h"
#include "platform/system_error.h"
#include "platform/window.h"
#include "servers/process_enumeration.h"
#include "servers/process_tree.h"
#include "support/fake_clock.h"
#include "support/temp_folder.h"
#include "unit/servers/process_test_support.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#endif

namespace {

using namespace tarnel::test;
using Clock = std::chrono::steady_clock;

std::string ExeSuffix() { return platform::ProcessNamesCarryExeExtension() ? ".exe" : ""; }

std::vector<std::uint32_t> TreeOf(platform::ProcessId root) {
    std::vector<ProcessLink> links;
    for (const auto& row : platform::ListProcesses({platform::ProcessInterface::Toolhelp}).rows)
        links.push_back({row.id, row.parentId, row.startTime});
    return ProcessTreeEndOrder(links, root, platform::ProcessStartTime(root));
}

TEST(ProgramRunner, KillProcessTreeEndsThreeGenerations) {
    CProgramRunner runner;
    ASSERT_TRUE(runner.Run(HelperProgram("tarnel_tree_spawner"), "3 60",
                           CProgramRunner::kReturnAtOnce, false,
                           CProgramRunner::kFindThroughThread));
    // The root, two children and four grandchildren.
    std::vector<std::uint32_t> tree;
    ASSERT_TRUE(WaitUntil([&] { return (tree = TreeOf(runner.GetProcessId())).size() == 7; },
                          20000))
        << "tree has " << tree.size() << " processes";

    runner.KillProcessTree();
    EXPECT_TRUE(WaitUntil([&] {
        const auto listed = ListedIds();
        for (const auto id : tree)
            if (listed.count(id)) return false;
        return true;
    }, 10000)) << "every process of the tree has ended";
}

TEST(ProgramRunner, KillProcessTreeOfEndsNothingWhenTheIdNamesAProcessOfAnotherStartTime) {
    platform::ProcessStartRequest request;
    request.commandLine = HelperProgram("tarnel_sleep_ms") + " 30000";
    request.show = platform::WindowShow::Hide;
    platform::StartedProcess started;
    int error = 0;
    ASSERT_TRUE(platform::StartProcess(request, started, error)) << error;
    ASSERT_TRUE(started.StartTime().has_value());
    EXPECT_EQ(platform::ProcessStartTime(started.Id()), started.StartTime());

    // A holder of the running process reads the same start time.
    platform::StartedProcess held;
    ASSERT_TRUE(platform::HoldProcess(started.Id(), held));
    EXPECT_EQ(held.Id(), started.Id());
    EXPECT_EQ(held.StartTime(), started.StartTime());
    EXPECT_FALSE(platform::HoldProcess(kNeverUsedId, held));
    EXPECT_EQ(held.Id(), started.Id()) << "a failed hold leaves the held process alone";

    // Held with an earlier start time, the id names a newer process: it is left alone.
    KillProcessTreeOf(started.Id(), *started.StartTime() - 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_TRUE(IsListed(started.Id()));
    KillProcessTreeOf(started.Id(), started.StartTime());
    EXPECT_TRUE(WaitUntil([&] { return !IsListed(started.Id()); }, 10000));
}

#ifndef _WIN32
// Live processes whose process group is the given one.
std::vector<std::uint32_t> GroupMembers(platform::ProcessId group) {
    std::vector<std::uint32_t> members;
    for (const auto id : ListedIds()) {
        // Streamed: a process that ends while it is read gives a short text, not an exception.
        std::ifstream in("/proc/" + std::to_string(id) + "/stat");
        std::ostringstream text;
        text << in.rdbuf();
        const std::string stat = text.str();
        const auto close = stat.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream rest(stat.substr(close + 1));
        char state = '?';
        long parent = 0;
        long processGroup = 0;
        if (rest >> state >> parent >> processGroup && state != 'Z' &&
            processGroup == static_cast<long>(group))
            members.push_back(id);
    }
    return members;
}
#endif

TEST(ProgramRunner, KillProcessTreeEndsDescendantsWhoseParentHasEnded) {
#ifdef _WIN32
    GTEST_SKIP() << "the tree is found by parent ids alone here; orphans of an ended middle "
                    "generation are out of its reach";
#else
    CProgramRunner runner;
    ASSERT_TRUE(runner.Run(HelperProgram("tarnel_tree_spawner"), "3 60 orphans",
                           CProgramRunner::kReturnAtOnce, false,
                           CProgramRunner::kFindThroughThread));
    const platform::ProcessId root = runner.GetProcessId();
    // The middle generation has ended: a walk by parent ids finds the root alone, while its
    // four grandchildren live on in its process group.
    std::vector<std::uint32_t> group;
    ASSERT_TRUE(WaitUntil([&] {
        return (group = GroupMembers(root)).size() == 5 && TreeOf(root).size() == 1;
    }, 20000)) << "group has " << group.size() << " processes";

    runner.KillProcessTree();
    EXPECT_TRUE(WaitUntil([&] {
        const auto listed = ListedIds();
        for (const auto id : group)
            if (listed.count(id)) return false;
        return true;
    }, 10000)) << "the orphaned grandchildren have ended too";
#endif
}

TEST(ProgramRunner, HoldsTheIdOfAnEndedProgramUntilTheNextRun) {
    // An ended program's id must not pass to another program while the runner may still end
    // "its" tree by that id.
    auto runner = std::make_unique<CProgramRunner>();
    ASSERT_TRUE(runner->Run(HelperProgram("tarnel_sleep_ms"), "0", CProgramRunner::kWaitForEnd,
                            false, CProgramRunner::kFindThroughThread));
    const platform::ProcessId id = runner->GetProcessId();
    EXPECT_FALSE(IsListed(id)) << "the program has ended";
#ifdef _WIN32
    HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, id);
    EXPECT_NE(process, nullptr) << "the process object, and so its id, is still held";
    if (process) CloseHandle(process);
#else
    const std::string stat = "/proc/" + std::to_string(id) + "/stat";
    EXPECT_TRUE(std::filesystem::exists(stat)) << "the ended child is not reaped yet";
    runner->KillProcessTree();  // ends nothing else
    runner.reset();
    EXPECT_TRUE(WaitUntil([&] { return !std::filesystem::exists(stat); }, 10000))
        << "let go, the child is reaped";
#endif
}

#ifndef _WIN32
TEST(ProgramRunner, ChildrenGetNoDescriptorBeyondTheStandardOnes) {
    // A descriptor opened without close-on-exec, as a file stream on another thread opens one.
    TempFolder folder;
    const std::string file = folder.Write("open.txt", "x");
    const int fd = open(file.c_str(), O_RDONLY);
    ASSERT_GE(fd, 3);
    CProgramRunner runner;
    const bool started = runner.Run(HelperProgram("tarnel_sleep_ms"), "20000",
                                    CProgramRunner::kReturnAtOnce, false,
                                    CProgramRunner::kFindThroughThread);
    close(fd);
    ASSERT_TRUE(started);
    // Only the launcher's descriptor counts: the child's own start-up (a sanitizer's runtime
    // reading its library) may hold files of its own at this moment.
    const std::string inherited = std::filesystem::canonical(file).string();
    std::vector<std::string> extra;
    for (const auto& entry : std::filesystem::directory_iterator(
             "/proc/" + std::to_string(runner.GetProcessId()) + "/fd")) {
        const int number = std::atoi(entry.path().filename().c_str());
        std::error_code error;
        const std::string target = std::filesystem::read_symlink(entry.path(), error).string();
        if (number > 2 && target == inherited) extra.push_back(target);
    }
    runner.KillProcessTree();
    EXPECT_TRUE(extra.empty()) << "the child holds " << inherited;
}

TEST(ProgramRunner, ListsAProgramStartedThroughALinkByTheLinksName) {
    // The database server is started through a link named "mysqld" to the real program and is
    // ended by that name as a last resort.
    TempFolder folder;
    const std::string link = folder.Path("tarnel_linked_9w");
    std::filesystem::create_symlink(testing_support::HelperDir() + "tarnel_sleep_ms", link);
    CProgramRunner runner;
    ASSERT_TRUE(runner.Run(link, "20000", CProgramRunner::kReturnAtOnce, false,
                           CProgramRunner::kFindThroughThread));
    // The spawner may go on while the kernel is still inside the program's exec, which names the
    // process last: until then it is listed by its executable. The name is read once settled.
    std::string name;
    const auto listedName = [&] {
        for (const auto& row : platform::ListProcesses({platform::ProcessInterface::Psapi}).rows)
            if (row.id == runner.GetProcessId()) name = row.name;
        return name == "tarnel_linked_9w";
    };
    EXPECT_TRUE(WaitUntil(listedName, 5000)) << "listed as " << name;
    EXPECT_EQ(TerminateProcessByName("tarnel_linked_9w.exe"), kTerminated);
    EXPECT_TRUE(WaitUntil([&] { return !IsListed(runner.GetProcessId()); }, 10000));
}
#endif

TEST(ProgramRunner, FindsAnUnquotedProgramPathWithBlanks) {
    TempFolder folder;
    const std::string program = folder.Path("with blank/tarnel_env_probe" + ExeSuffix());
    std::filesystem::create_directories(folder.Fs("with blank"));
    std::filesystem::copy_file(testing_support::HelperDir() + "tarnel_env_probe" + ExeSuffix(),
                               program);
    const std::string file = folder.Path("out.txt");
    CProgramRunner runner;
    ASSERT_TRUE(runner.Run(program, "\"" + file + "\" PATH \"two words\"",
                           CProgramRunner::kWaitForEnd, false,
                           CProgramRunner::kFindThroughThread));
    std::string lines = folder.Read("out.txt");
    lines.erase(std::remove(lines.begin(), lines.end(), '\r'), lines.end());
    EXPECT_NE(lines.find("\ntwo words\n"), std::string::npos) << lines;
}

TEST(ProgramRunner, KillProcessTreeWithoutARunDoesNothing) {
    CProgramRunner runner;
    EXPECT_EQ(runner.GetProcessId(), 0u);
    runner.KillProcessTree();  // id 0 names no process (on Linux it would name our group)
    SUCCEED();
}

TEST(ProgramRunner, WaitForEndReturnsOnlyAfterTheProgramEnded) {
    CProgramRunner runner;
    const auto start = Clock::now();
    ASSERT_TRUE(runner.Run(HelperProgram("tarnel_sleep_ms"), "800", CProgramRunner::kWaitForEnd,
                           false, CProgramRunner::kFindThroughThread));
    EXPECT_GE(ElapsedMs(start), 800);
    EXPECT_FALSE(IsListed(runner.GetProcessId()));
}

// A closed runner (a browser whose launcher is being closed) ends the program it waits for and
// starts none afterwards, also when the close comes while a run is starting.
TEST(ProgramRunner, CloseEndsTheWaitingProgramAndRefusesLaterRuns) {
    CProgramRunner runner;
    std::atomic<bool> returned{false};
    std::thread waiting([&] {
        runner.Run(HelperProgram("tarnel_sleep_ms"), "30000", CProgramRunner::kWaitForEnd, false,
                   CProgramRunner::kFindThroughThread);
        returned = true;
    });
    for (int i = 0; i < 200 && runner.GetProcessId() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const std::uint32_t first = runner.GetProcessId();
    ASSERT_NE(first, 0u);
    const auto start = Clock::now();
    runner.Close();
    waiting.join();
    EXPECT_TRUE(returned);
    EXPECT_LT(ElapsedMs(start), 10000);
    EXPECT_FALSE(IsListed(first));

    EXPECT_FALSE(runner.Run(HelperProgram("tarnel_sleep_ms"), "30000", CProgramRunner::kReturnAtOnce, false,
                            CProgramRunner::kFindThroughThread));
    EXPECT_EQ(runner.GetProcessId(), first) << "no program was started after the close";
}

TEST(ProgramRunner, ReturnsAtOnceAndAfterIdleWithoutWaitingForTheEnd) {
    for (const int waitMode : {CProgramRunner::kReturnAtOnce, CProgramRunner::kWaitForIdle}) {
        CProgramRunner runner;
        const auto start = Clock::now();
        ASSERT_TRUE(runner.Run(HelperProgram("tarnel_sleep_ms"), "20000", waitMode, false,
                               CProgramRunner::kFindThroughThread));
        EXPECT_LT(ElapsedMs(start), 10000) << "wait mode " << waitMode;
        EXPECT_TRUE(IsListed(runner.GetProcessId())) << "wait mode " << waitMode;
        runner.KillProcessTree();
    }
}

// A program that never reaches its message loop holds the idle wait; ending the program (as the
// launcher's close does) ends the wait, so the thread that waits can always be joined.
TEST(ProgramRunner, AnIdleWaitOnAProgramThatNeverWaitsForInputEndsWithTheProgram) {
    CProgramRunner runner;
    std::atomic<bool> returned{false};
    std::thread waiting([&] {
        runner.Run(HelperProgram("tarnel_busy_gui"), "60", CProgramRunner::kWaitForIdle, false,
                   CProgramRunner::kFindThroughThread);
        returned = true;
    });
    ASSERT_TRUE(WaitUntil([&] { return runner.GetProcessId() != 0; }, 10000));
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    if (platform::HasWindowSystem()) {
        EXPECT_FALSE(returned) << "the stand-in was taken as idle";
    }
    const auto start = Clock::now();
    runner.KillProcessTree();
    EXPECT_TRUE(WaitUntil([&] { return returned.load(); }, 5000));
    waiting.join();
    EXPECT_LT(ElapsedMs(start), 5000);
}

TEST(ProgramRunner, PassesTheLaunchersEnvironmentAndSplitsArgumentsAsWindowsDoes) {
    TempFolder folder;
    const std::string file = folder.Path("out put.txt");
    ASSERT_TRUE(platform::SetEnvironmentValue("TARNEL_PROBE_VALUE", std::string("set by the launcher")));

    CProgramRunner runner;
    ASSERT_TRUE(runner.Run(HelperProgram("tarnel_env_probe"),
                           "\"" + file + "\" TARNEL_PROBE_VALUE \"two words\" a\\\"b",
                           CProgramRunner::kWaitForEnd, false,
                           CProgramRunner::kFindThroughThread));
    platform::SetEnvironmentValue("TARNEL_PROBE_VALUE", std::nullopt);
    std::string lines = folder.Read("out put.txt");
    lines.erase(std::remove(lines.begin(), lines.end(), '\r'), lines.end());
    EXPECT_EQ(lines, "set by the launcher\ntwo words\na\"b\n");
}

// Reads and dismisses the error box the runner shows (Windows); on Linux the box is a line on
// standard error.
class ErrorBoxReader {
public:
    ErrorBoxReader() {
#ifdef _WIN32
        watcher_ = std::thread([this] {
            const auto end = Clock::now() + std::chrono::seconds(20);
            while (Clock::now() < end && !done_) {
                HWND box = FindWindowW(L"#32770", L"Error");
                DWORD process = 0;
                if (box) GetWindowThreadProcessId(box, &process);
                if (box && process == GetCurrentProcessId()) {
                    wchar_t text[512] = {};
                    GetDlgItemTextW(box, 0xFFFF, text, 512);
                    char narrow[1024] = {};
                    WideCharToMultiByte(CP_UTF8, 0, text, -1, narrow, sizeof narrow, nullptr, nullptr);
                    text_ = narrow;
                    PostMessageW(box, WM_COMMAND, IDOK, 0);
                    return;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
        });
#else
        testing::internal::CaptureStderr();
#endif
    }
    // The text shown, with the caption on Linux.
    std::string Finish() {
#ifdef _WIN32
        done_ = true;  // the box was modal: Run has returned, so it is gone or never came
        watcher_.join();
        return "Error: " + text_;
#else
        std::string line = testing::internal::GetCapturedStderr();
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
        return line;
#endif
    }

private:
#ifdef _WIN32
    std::thread watcher_;
    std::atomic<bool> done_{false};
    std::string text_;
#endif
};

TEST(ProgramRunner, AProgramThatCannotStartShowsTheSystemsText) {
    ErrorBoxReader box;
    CProgramRunner runner;
    const bool started = runner.Run(HelperProgram("tarnel_no_such_program_q9"), "",
                                    CProgramRunner::kWaitForEnd, false,
                                    CProgramRunner::kFindThroughThread);
    const std::string shown = box.Finish();
    EXPECT_FALSE(started);
    EXPECT_EQ(runner.GetProcessId(), 0u);
    // The missing file's code is 2 on both systems (ERROR_FILE_NOT_FOUND, ENOENT).
    const std::string text = platform::SystemErrorText(2);
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(shown, "Error: " + text);
}

TEST(ProgramRunner, ComparisonSearchWaitsTwentySixSecondsOnTheClockWhereWindowsExist) {
    FakeClock clock;
    CProgramRunner runner(clock);
    ASSERT_TRUE(runner.Run(HelperProgram("tarnel_sleep_ms"), "20000",
                           CProgramRunner::kReturnAtOnce, false,
                           CProgramRunner::kFindByComparison));
    // Without a window system no window can appear, so there is nothing to wait for.
    EXPECT_EQ(clock.NowMs(), platform::HasWindowSystem() ? 26000u : 0u);
    // A program without a window is not recognised; the started process stays the one to end.
    EXPECT_TRUE(IsListed(runner.GetProcessId()));
    runner.KillProcessTree();
    EXPECT_TRUE(WaitUntil([&] { return !IsListed(runner.GetProcessId()); }, 10000));
}

// A clock twenty times faster than the machine's: the window search's 26 seconds pass in 1.3 real
// seconds, while the started programs run in real time.
class FastClock final : public platform::Clock {
public:
    std::uint64_t NowMs() const override { return now_.load(); }
    void SleepMs(std::uint32_t ms) override {
        std::this_thread::sleep_for(std::chrono::microseconds(ms * 50));
        now_ += ms;
    }

private:
    std::atomic<std::uint64_t> now_{0};
};

// How long the started program ran is seen where the runner waits for its end: during the window
// search (Windows) or in the wait itself. A program that ended at once and showed no window is
// told from one that ran a while.
TEST(ProgramRunner, ReportsHowLongTheStartedProgramRanWithoutAWindow) {
    const struct {
        int realMs;
        bool atOnce;  // ended within the hand-over time on the clock
    } cases[] = {{30, true}, {1000, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.realMs);
        FastClock clock;
        CProgramRunner runner(clock);
        ASSERT_TRUE(runner.Run(HelperProgram("tarnel_sleep_ms"), std::to_string(c.realMs), CProgramRunner::kWaitForEnd,
                               false, CProgramRunner::kFindByComparison));
        const CProgramRunner::RunEnd end = runner.LastRunEnd();
        EXPECT_TRUE(end.started);
        EXPECT_FALSE(end.windowFound);
        EXPECT_FALSE(end.killed);
        ASSERT_TRUE(end.ranMs.has_value());
        if (c.atOnce) {
            EXPECT_LT(*end.ranMs, 5000u);
        } else {
            EXPECT_GE(*end.ranMs, 5000u);
        }
    }
}

// A clock for the comparison search: its first sleep lasts, in real time, until a window of the
// helper program that was not there when the clock was made has appeared (at most 30 s, room
// enough for a busy machine), so the started program's window is there when the search looks
// again. Windows of other programs (another test's message box) do not end the wait.
class WindowAwaitingClock final : public platform::Clock {
public:
    WindowAwaitingClock() : before_(Handles()) {}
    std::uint64_t NowMs() const override { return now_.load(); }
    void SleepMs(std::uint32_t ms) override {
        now_ += ms;
        if (waited_.exchange(true)) return;
        WaitUntil([&] {
            for (const auto handle : Handles())
                if (!before_.count(handle) && platform::IsLiveWindow(handle) && OfTheHelper(handle)) return true;
            return false;
        }, 30000);
    }

private:
    static bool OfTheHelper(platform::WindowHandle window) {
        const platform::ProcessId owner = platform::WindowProcessId(window);
        for (const auto& row : platform::ListProcesses({platform::ProcessInterface::Toolhelp}).rows)
            if (row.id == owner) return ProcessNameMatches(row.name, "tarnel_titled_window.exe");
        return false;
    }
    static std::set<platform::WindowHandle> Handles() {
        std::set<platform::WindowHandle> handles;
        for (const auto& window : platform::ListTopLevelWindows()) handles.insert(window.handle);
        return handles;
    }
    const std::set<platform::WindowHandle> before_;
    std::atomic<std::uint64_t> now_{0};
    std::atomic<bool> waited_{false};
};

TEST(ProgramRunner, ComparisonSearchFindsMovesAndSizesTheNewWindow) {
#ifndef _WIN32
    GTEST_SKIP() << "no window system is driven on this system";
#endif
    WindowAwaitingClock clock;
    CProgramRunner runner(clock);
    ASSERT_TRUE(runner.Run(HelperProgram("tarnel_titled_window"), "60",
                           CProgramRunner::kReturnAtOnce, true,
                           CProgramRunner::kFindByComparison, "800x600"));
    const platform::WindowHandle window = CProgramRunner::FoundWindow();
    ASSERT_NE(window, 0u);
    EXPECT_EQ(platform::WindowProcessId(window), runner.GetProcessId());
    // The window's own thread moves it, a moment later.
    std::optional<platform::WindowBounds> bounds;
    WaitUntil([&] {
        bounds = platform::GetWindowBounds(window);
        return bounds && bounds->x == 0 && bounds->y == 0 && bounds->width == 800;
    }, 5000);
    ASSERT_TRUE(bounds.has_value());
    EXPECT_EQ(bounds->x, 0);
    EXPECT_EQ(bounds->y, 0);
    EXPECT_EQ(bounds->width, 800);
    EXPECT_EQ(bounds->height, 600);
    runner.KillProcessTree();
}

TEST(ProgramRunner, ComparisonSearchIgnoresWindowsOfOtherExecutables) {
#ifndef _WIN32
    GTEST_SKIP() << "no window system is driven on this system";
#endif
    WindowAwaitingClock clock;
    CProgramRunner runner(clock);
    const platform::WindowHandle before = CProgramRunner::FoundWindow();
    ASSERT_TRUE(runner.Run(HelperProgram("tarnel_titled_window"), "60",
                           CProgramRunner::kReturnAtOnce, true,
                           CProgramRunner::kFindByComparison, std::nullopt,
                           std::string("someone_else.exe")));
    EXPECT_EQ(CProgramRunner::FoundWindow(), before) << "no window was recognised";
    EXPECT_TRUE(IsListed(runner.GetProcessId())) << "the started process stays the one to end";
    runner.KillProcessTree();
}

TEST(ProgramRunner, HoldsTheProcessOfAWindowRecognisedInAnotherProcess) {
#ifndef _WIN32
    GTEST_SKIP() << "no window system is driven on this system";
#else
    WindowAwaitingClock clock;
    CProgramRunner runner(clock);
    // The started program hands the window to a copy of itself and ends.
    ASSERT_TRUE(runner.Run(HelperProgram("tarnel_titled_window"), "60 handover",
                           CProgramRunner::kReturnAtOnce, true,
                           CProgramRunner::kFindByComparison));
    ASSERT_NE(CProgramRunner::FoundWindow(), 0u);
    const platform::ProcessId owner = runner.GetProcessId();
    EXPECT_EQ(platform::WindowProcessId(CProgramRunner::FoundWindow()), owner);
    // The window's process ends by another hand; its id must stay out of reuse while the
    // runner may still end "its" tree by it.
    ASSERT_EQ(platform::TerminateProcessById(owner, 1), platform::TerminateResult::Terminated);
    ASSERT_TRUE(WaitUntil([&] { return !IsListed(owner); }, 10000));
    HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, owner);
    EXPECT_NE(process, nullptr) << "the process object, and so its id, is still held";
    if (process) CloseHandle(process);
    runner.KillProcessTree();
#endif
}

TEST(ProgramRunner, WaitForEndFollowsTheProcessOfTheRecognisedWindow) {
#ifndef _WIN32
    GTEST_SKIP() << "no window system is driven on this system";
#endif
    WindowAwaitingClock clock;
    CProgramRunner runner(clock);
    // The window closes itself after 8 seconds: room for a busy machine to show it first.
    ASSERT_TRUE(runner.Run(HelperProgram("tarnel_titled_window"), "8",
                           CProgramRunner::kWaitForEnd, true, CProgramRunner::kFindByComparison));
    EXPECT_NE(CProgramRunner::FoundWindow(), 0u);
    EXPECT_FALSE(IsListed(runner.GetProcessId()));
}

}  // namespace
