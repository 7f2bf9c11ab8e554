// Faults around a running launcher with the real stack: a launcher killed at several moments and
// started again, a database server that dies under the site, "shutdown" sent twice or during the
// start-up. Each case ends with the machine as it was: every process of the run ended (by id),
// the run folder gone, the additional file as it was, the run's record gone.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <vector>

#include "e2e/machine_check.h"
#include "e2e/process_table.h"
#include "e2e/stack_run.h"
#include "support/wait_until.h"

namespace e2e {
namespace {

constexpr int kPageWithinMs = 60000;
constexpr int kExitWithinMs = 60000;

class StackFaults : public testing::Test {
protected:
    void SetUp() override {
        if (const std::string reason = StackUnavailableReason(); !reason.empty()) GTEST_SKIP() << reason;
    }
};

struct KillPoint {
    const char* name;
    std::function<bool(StackRun&)> reached;
};

class LauncherKilled : public StackFaults, public testing::WithParamInterface<KillPoint> {};

// Killed without a chance to clean up; the next launcher undoes that run first, then runs its
// own and shuts it down as usual.
TEST_P(LauncherKilled, TheNextLauncherUndoesTheRunThenRunsAndEndsClean) {
    StackOptions options;
    options.browserHoldMs = 60000;  // the first run's browser stays until it is killed
    StackRun run(options);
    ASSERT_EQ(run.Prepare(), "");
    ASSERT_TRUE(run.StartLauncher());
    ASSERT_TRUE(WaitUntil([&] { return GetParam().reached(run); }, kPageWithinMs)) << run.LauncherStderr();
    run.Signal(SIGKILL);
    ASSERT_TRUE(run.Launcher().WaitForExit(kExitWithinMs).has_value());
    const RunTrace killed = Ended(run);
    std::filesystem::remove(run.Work("browser.txt"));
    std::filesystem::rename(run.Work("launcher-stderr.txt"), run.Work("killed-launcher-stderr.txt"));

    // A kill while the record was being saved also leaves the new copy it was writing: the next
    // launcher removes that too.
    std::vector<std::filesystem::path> killedRecords;
    for (const auto& entry : std::filesystem::directory_iterator(run.RecordFolder()))
        if (entry.path().extension() == ".record") killedRecords.push_back(entry.path());
    ASSERT_EQ(killedRecords.size(), 1u) << "the killed launcher left no record of its run";
    const auto restarted = std::chrono::steady_clock::now();
    ASSERT_TRUE(run.StartLauncher());
    // Recovery is done when the record goes: within the database server's stop wait.
    ASSERT_TRUE(WaitUntil([&] { return !std::filesystem::exists(killedRecords[0]); }, kExitWithinMs));
    const auto recoveryMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - restarted).count();
    RecordProperty("recovery_ms", static_cast<int>(recoveryMs));
    std::printf("recovery took %lld ms\n", static_cast<long long>(recoveryMs));
    EXPECT_LT(recoveryMs, 10000);
    // The first run's browser is no process of the stack: the test ends it (the launcher
    // that could have is gone), so that the second run's browser holds the site alone.
    for (const auto& process : killed.processes)
        if (process.name == StackRun::kBrowserName && IsAlive(process.pid)) kill(process.pid, SIGKILL);
    ASSERT_TRUE(run.WaitForPage(kPageWithinMs)) << run.LauncherStderr();
    run.Signal(SIGTERM);
    EXPECT_EQ(run.Launcher().WaitForExit(kExitWithinMs), 0) << run.LauncherStderr();
    const RunTrace second = Ended(run);
    EXPECT_NE(run.LauncherStderr().find("undid the run of an ended launcher"), std::string::npos)
        << run.LauncherStderr();
    ExpectMachineAsBefore(run, {killed, second});
    EXPECT_TRUE(std::filesystem::is_empty(run.RecordFolder())) << "something of the killed run's record is left";
}

INSTANTIATE_TEST_SUITE_P(
    AtSeveralSteps, LauncherKilled,
    testing::Values(KillPoint{"RunFolderMade", [](StackRun& run) { return run.Watch().RunFolderSeen().has_value(); }},
                    KillPoint{"WebServerStarted", [](StackRun& run) { return !run.Watch().Named("Apache").empty(); }},
                    KillPoint{"DatabaseServerStarted",
                              [](StackRun& run) { return run.Watch().PidFromFile("dbserver/mysqld.pid").has_value(); }},
                    KillPoint{"SiteRunning", [](StackRun& run) { return run.WaitForPage(0); }}),
    [](const testing::TestParamInfo<KillPoint>& info) { return std::string(info.param.name); });

// The database server dies while the site runs; the shutdown still ends the rest and cleans up.
TEST_F(StackFaults, DatabaseServerCrashWhileTheSiteRunsStillEndsClean) {
    StackOptions options;
    options.keepRunningAfterBrowserClose = true;
    StackRun run(options);
    ASSERT_EQ(run.Prepare(), "");
    ASSERT_TRUE(run.StartLauncher());
    ASSERT_TRUE(run.WaitForPage(kPageWithinMs)) << run.LauncherStderr();
    const auto database = run.Watch().PidFromFile("dbserver/mysqld.pid");
    ASSERT_TRUE(database.has_value());
    kill(*database, SIGKILL);
    ASSERT_TRUE(WaitUntil([&] { return !IsAlive(*database); }, 5000));
    EXPECT_EQ(run.RequestShutdown(), 0);
    EXPECT_EQ(run.Launcher().WaitForExit(kExitWithinMs), 0) << run.LauncherStderr();
    ExpectMachineAsBefore(run, {Ended(run)});
}

// "shutdown" twice in a row, and "shutdown" while the start-up is still going on.
struct ShutdownTiming {
    const char* name;
    std::function<bool(StackRun&)> when;
    int requests;
};

class ShutdownRequests : public StackFaults, public testing::WithParamInterface<ShutdownTiming> {};

TEST_P(ShutdownRequests, EndTheRunOnceAndClean) {
    StackOptions options;
    options.keepRunningAfterBrowserClose = true;
    StackRun run(options);
    ASSERT_EQ(run.Prepare(), "");
    ASSERT_TRUE(run.StartLauncher());
    ASSERT_TRUE(WaitUntil([&] { return GetParam().when(run); }, kPageWithinMs)) << run.LauncherStderr();
    for (int i = 0; i < GetParam().requests; ++i) EXPECT_TRUE(run.RequestShutdown().has_value());
    EXPECT_EQ(run.Launcher().WaitForExit(kExitWithinMs), 0) << run.LauncherStderr();
    ExpectMachineAsBefore(run, {Ended(run)});
}

INSTANTIATE_TEST_SUITE_P(
    TwiceAndEarly, ShutdownRequests,
    testing::Values(ShutdownTiming{"TwiceWhileTheSiteRuns", [](StackRun& run) { return run.WaitForPage(0); }, 2},
                    ShutdownTiming{"DuringTheStartup",
                                   [](StackRun& run) { return run.Watch().RunFolderSeen().has_value(); }, 1},
                    ShutdownTiming{"TwiceDuringTheStartup",
                                   [](StackRun& run) { return !run.Watch().Named("Apache").empty(); }, 2}),
    [](const testing::TestParamInfo<ShutdownTiming>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace e2e
