// How a Linux launcher registers itself: the per-user runtime folder, the main window's entry
// and signal handling, and how "shutdown" picks another launcher from the entries.
#ifndef _WIN32
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <optional>
#include <string>

#include "platform/environment.h"
#include "platform/main_window.h"
#include "platform/posix/runtime_folder.h"
#include "support/environment_scope.h"
#include "support/temp_folder.h"
#include "unit/servers/process_test_support.h"

namespace {

using tarnel::test::HelperProgram;
using tarnel::test::IsListed;

constexpr char kTitle[] = "Untitled - Tarnel";

// Points the runtime folder at a test's own folder for the life of the object.
class RuntimeDirScope : public EnvironmentScope {
public:
    explicit RuntimeDirScope(const std::string& folder) : EnvironmentScope("TARNEL_RUNTIME_DIR", folder) {}
};

bool IsBlockedHere(int signal) {
    sigset_t mask;
    pthread_sigmask(SIG_SETMASK, nullptr, &mask);
    return sigismember(&mask, signal) == 1;
}

// A folder that is a link, open to all or another account's is passed over for the next one:
// here the session's runtime folder of the test's own. None of them stops the start.
TEST(RuntimeFolderPosix, MadeForItsOwnerAndPassedOverWhenALinkOpenToAllOrAnotherUsers) {
    TempFolder folder;
    TempFolder session;
    EnvironmentScope xdg("XDG_RUNTIME_DIR", session.Path());
    const std::string fallback = session.Path("tarnel") + "/";
    struct Case {
        const char* name;
        std::function<void(const std::string&)> prepare;
        bool accepted;
    };
    const Case cases[] = {
        {"missing: made", [](const std::string&) {}, true},
        {"a link to a folder of ours",
         [&](const std::string& path) {
             folder.Write("target/.keep", "");
             ASSERT_EQ(symlink(folder.Path("target").c_str(), path.c_str()), 0);
         },
         false},
        {"writable by everybody",
         [](const std::string& path) {
             ASSERT_EQ(mkdir(path.c_str(), 0700), 0);
             ASSERT_EQ(chmod(path.c_str(), 0777), 0);
         },
         false},
        {"another user's",
         [](const std::string& path) {
             ASSERT_EQ(mkdir(path.c_str(), 0700), 0);
             // Only root can give a folder away; for anyone else this case is the first one.
             if (geteuid() == 0) {
                 ASSERT_EQ(chown(path.c_str(), 65534, 65534), 0);
             }
         },
         geteuid() != 0},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = folder.Path("run" + std::to_string(index++));
        c.prepare(path);
        RuntimeDirScope scope(path);
        const std::string result = platform::posix::RuntimeFolder();
        EXPECT_EQ(result, c.accepted ? path + "/" : fallback);
        if (c.accepted) {
            struct stat info {};
            ASSERT_EQ(lstat(path.c_str(), &info), 0);
            EXPECT_EQ(info.st_mode & 077, 0u);
        }
    }
}

TEST(MainWindowPosix, CloseSignalEndsTheLoopAndOneLeftAtTheEndDoesNotOutliveTheWindow) {
    TempFolder runtime;
    RuntimeDirScope scope(runtime.Path());
    // Counts SIGTERMs that reach the process instead of the window.
    static volatile sig_atomic_t delivered = 0;
    delivered = 0;
    struct sigaction catcher {};
    catcher.sa_handler = [](int) { delivered = delivered + 1; };
    sigemptyset(&catcher.sa_mask);
    struct sigaction previous {};
    ASSERT_EQ(sigaction(SIGTERM, &catcher, &previous), 0);
    ASSERT_FALSE(IsBlockedHere(SIGTERM));
    {
        int closeCalls = 0;
        auto window = platform::MainWindow::Create(kTitle, [&] { ++closeCalls; });
        ASSERT_NE(window, nullptr);
        EXPECT_TRUE(IsBlockedHere(SIGTERM));
        // raise() signals this thread only, so no other thread of the test program sees it.
        raise(SIGTERM);
        EXPECT_EQ(window->RunEventLoop(), 0);
        EXPECT_GE(closeCalls, 1);
        // A second request after the loop has ended, as from an impatient user.
        raise(SIGTERM);
    }
    EXPECT_FALSE(IsBlockedHere(SIGTERM));
    EXPECT_EQ(delivered, 0);
    sigaction(SIGTERM, &previous, nullptr);
}

// A sleeping helper process, ended when the object goes.
class Sleeper {
public:
    Sleeper() {
        platform::ProcessStartRequest request;
        request.commandLine = HelperProgram("tarnel_sleep_ms") + " 30000";
        int error = 0;
        EXPECT_TRUE(platform::StartProcess(request, process_, error)) << error;
    }
    ~Sleeper() {
        if (IsListed(process_.Id())) platform::TerminateProcessById(process_.Id(), 1);
    }
    platform::ProcessId Id() const { return process_.Id(); }

private:
    platform::StartedProcess process_;
};

// The hexadecimal signal set of one "Sig...:" line of a process's status.
unsigned long long SignalSet(platform::ProcessId id, const std::string& field) {
    std::ifstream status("/proc/" + std::to_string(id) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind(field + ":", 0) == 0) return std::stoull(line.substr(field.size() + 1), nullptr, 16);
    ADD_FAILURE() << field << " not found for process " << id;
    return ~0ull;
}

TEST(ChildProcessPosix, StartsWithNoSignalBlockedOrIgnoredWhileTheLauncherBlocksItsCloseSignals) {
    TempFolder runtime;
    RuntimeDirScope scope(runtime.Path());
    auto window = platform::MainWindow::Create(kTitle, [] {});
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(IsBlockedHere(SIGTERM));
    Sleeper child;
    EXPECT_EQ(SignalSet(child.Id(), "SigBlk"), 0u);
    EXPECT_EQ(SignalSet(child.Id(), "SigIgn") & (1ull << (SIGTERM - 1)), 0u);
    // So the child ends on the signal a user or a service manager sends it.
    ASSERT_EQ(kill(static_cast<pid_t>(child.Id()), SIGTERM), 0);
    EXPECT_TRUE(WaitUntil([&] { return !IsListed(child.Id()); }, 15000));
}

TEST(ShutdownRequestPosix, SkipsStaleAndOtherEntriesAndAsksTheLiveLauncherWithTheTitle) {
    TempFolder runtime;
    RuntimeDirScope scope(runtime.Path());
    const auto entry = [&](const Sleeper& owner) {
        return "window-" + std::to_string(owner.Id());
    };
    // An entry whose launcher is alive is locked by it; the test holds the lock instead.
    const auto lockEntry = [&](const Sleeper& owner) {
        const int fd = open(runtime.Path(entry(owner)).c_str(), O_RDONLY | O_CLOEXEC);
        EXPECT_GE(fd, 0);
        EXPECT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
        return fd;
    };

    Sleeper stale, otherTitle, launcher;
    runtime.Write(entry(stale), kTitle);  // its launcher is gone: nobody holds the lock
    runtime.Write(entry(otherTitle), "Untitled - Something else");
    const int otherLock = lockEntry(otherTitle);

    EXPECT_FALSE(platform::RequestCloseOfOtherLauncher(kTitle));
    EXPECT_FALSE(runtime.Exists(entry(stale)));
    EXPECT_TRUE(runtime.Exists(entry(otherTitle)));

    runtime.Write(entry(launcher), kTitle);
    const int launcherLock = lockEntry(launcher);
    EXPECT_TRUE(platform::RequestCloseOfOtherLauncher(kTitle));
    EXPECT_TRUE(WaitUntil([&] { return !IsListed(launcher.Id()); }, 15000));
    EXPECT_TRUE(IsListed(stale.Id()));
    EXPECT_TRUE(IsListed(otherTitle.Id()));

    close(otherLock);
    close(launcherLock);
}

// Without XDG_RUNTIME_DIR (sudo removes it) and where /run/user holds nothing of this account,
// the runtime folder lies in the account's own state folder: a folder another account made in
// /tmp first stops nothing.
TEST(RuntimeFolderPosix, WithoutASessionFolderItLiesInTheAccountsStateFolder) {
    TempFolder state;
    EnvironmentScope named("TARNEL_RUNTIME_DIR", std::nullopt);
    EnvironmentScope xdg("XDG_RUNTIME_DIR", std::nullopt);
    EnvironmentScope stateHome("XDG_STATE_HOME", state.Path());
    const std::string run = "/run/user/" + std::to_string(geteuid());
    struct stat info {};
    if (lstat(run.c_str(), &info) == 0 && info.st_uid == geteuid())
        GTEST_SKIP() << run << " exists here and comes first";
    EXPECT_EQ(platform::posix::RuntimeFolder(), state.Path("tarnel/runtime") + "/");
    ASSERT_EQ(lstat(state.Path("tarnel/runtime").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 077, 0u);
}

}  // namespace

#endif
