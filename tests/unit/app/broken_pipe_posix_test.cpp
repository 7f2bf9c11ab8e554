// A standard error whose reader has gone: writing to it must fail, not end the launcher; the
// programs it starts still get the default action for that signal.
#ifndef _WIN32
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "platform/app_runtime.h"
#include "platform/process.h"
#include "support/quiet_stack.h"
#include "support/child_process.h"
#include "support/launcher_probe.h"
#include "support/temp_folder.h"
#include "support/test_paths.h"
#include "unit/servers/process_test_support.h"

// Used to copy this process's environment into the spawned launcher's environment.
extern char** environ;

namespace {

constexpr int kTimeoutMs = 15000;

// Starts the launcher with standard error on a pipe whose reading end is already closed and
// returns its wait status, or -1.
int RunWithStderrToAClosedPipe(const std::vector<std::string>& arguments,
                               const std::string& runtimeFolder) {
    // The read end is closed before spawning, so the pipe has no reader from the start and any
    // write to it fails with a broken pipe.
    int ends[2];
    if (pipe(ends) != 0) return -1;
    close(ends[0]);
    std::vector<std::string> argv{testing_support::LauncherPath()};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::vector<char*> argPointers;
    for (auto& argument : argv) argPointers.push_back(argument.data());
    argPointers.push_back(nullptr);
    // The runtime folder entry comes first, ahead of the inherited environment.
    std::vector<std::string> env{"TARNEL_RUNTIME_DIR=" + runtimeFolder};
    for (char** entry = environ; *entry; ++entry) env.emplace_back(*entry);
    std::vector<char*> envPointers;
    for (auto& entry : env) envPointers.push_back(entry.data());
    envPointers.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ends[1], STDERR_FILENO);
    pid_t child = 0;
    const int result = posix_spawn(&child, argv[0].c_str(), &actions, nullptr, argPointers.data(),
                                   envPointers.data());
    posix_spawn_file_actions_destroy(&actions);
    // The parent closes its write end once the child holds a copy.
    close(ends[1]);
    if (result != 0) return -1;
    const auto ended = [&] {
        siginfo_t info{};
        // WNOWAIT only checks that the child has ended without reaping it, so the waitpid below
        // still collects the status.
        return waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
               info.si_pid == child;
    };
    // A launcher still running after kTimeoutMs is killed, and this shows up as a signal in the
    // returned status.
    if (!WaitUntil(ended, kTimeoutMs)) kill(child, SIGKILL);
    int status = 0;
    if (waitpid(child, &status, 0) != child) return -1;
    return status;
}

TEST(LauncherPosix, AMessageToAStandardErrorWithoutReaderDoesNotEndTheLauncher) {
    TempFolder folder;
    const std::string runtime = folder.Path() + "run/";
    // Writing a file under run/ creates the runtime folder.
    folder.Write("run/.keep", "");
    const std::string settings = folder.Write(
        "single.ini", QuietStackSettings("ServerName=TarnelPipe" + std::to_string(std::random_device{}()) +
                                         "\nAllowOnlySingleInstance=1\n"));
    ChildProcess first;
    ASSERT_TRUE(first.Start(testing_support::LauncherPath(), {"-config", settings}, {},
                            {"TARNEL_RUNTIME_DIR=" + runtime}));
    // The second launcher must start only after the first has its frame, or it would not be
    // refused.
    ASSERT_TRUE(WaitUntil([&] { return LauncherFrameExists(first.Id(), runtime); }, kTimeoutMs));

    // The second launcher is refused: it writes its message (to nobody) and ends as refused.
    const int status = RunWithStderrToAClosedPipe({"-config", settings}, runtime);
    EXPECT_FALSE(WIFSIGNALED(status)) << "ended by signal " << WTERMSIG(status);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 1);

    // SIGTERM asks the first launcher to close, and it is expected to end with code 0.
    kill(static_cast<pid_t>(first.Id()), SIGTERM);
    EXPECT_EQ(first.WaitForExit(kTimeoutMs), 0);
}

// Bit of a signal in one "Sig...:" line of a process's status.
bool SignalInSet(platform::ProcessId id, const std::string& field, int signal) {
    // The field is a hex mask with bit signal-1 set for each signal, so SIGPIPE (13) is bit 12,
    // 0x1000.
    std::ifstream status("/proc/" + std::to_string(id) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind(field + ":", 0) == 0)
            return (std::stoull(line.substr(field.size() + 1), nullptr, 16) >> (signal - 1)) & 1;
    ADD_FAILURE() << field << " not found for process " << id;
    // A missing field records a failure and returns true, so a caller expecting false fails as
    // well.
    return true;
}

TEST(LauncherPosix, ProgramsStartedAfterBrokenPipesAreIgnoredStillEndOnThem) {
    struct sigaction before{};
    // The test process's SIGPIPE disposition is saved here and put back right after the start,
    // before any assertion can return early.
    sigaction(SIGPIPE, nullptr, &before);
    platform::InitializeCommonControls();  // what the launcher does first
    struct sigaction now{};
    sigaction(SIGPIPE, nullptr, &now);
    EXPECT_EQ(now.sa_handler, SIG_IGN);

    platform::ProcessStartRequest request;
    // The helper sleeps for 20000 ms, long enough to read its status before it ends.
    request.commandLine = tarnel::test::HelperProgram("tarnel_sleep_ms") + " 20000";
    request.show = platform::WindowShow::Hide;
    platform::StartedProcess child;
    int error = 0;
    const bool started = platform::StartProcess(request, child, error);
    sigaction(SIGPIPE, &before, nullptr);
    ASSERT_TRUE(started) << error;
    // SIGPIPE must be back to its default in the child, even though this process ignored it when
    // the child was started.
    EXPECT_FALSE(SignalInSet(child.Id(), "SigIgn", SIGPIPE));
    platform::TerminateProcessById(child.Id(), 1);
}

}  // namespace
#endif
