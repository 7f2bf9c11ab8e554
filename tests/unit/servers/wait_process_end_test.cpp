// The process-end waiter against real processes.
#include "servers/wait_process_end.h"

#include <gtest/gtest.h>

#include <chrono>

#include "servers/program_runner.h"
#include "support/fake_clock.h"
#include "unit/servers/process_test_support.h"

namespace {

using namespace tarnel::test;
using Clock = std::chrono::steady_clock;

TEST(WaitProcessEnd, StaysWhileTheProcessRunsAndEndsWithinOnePassAfterIt) {
    CProgramRunner runner;
    ASSERT_TRUE(runner.Run(HelperProgram("tarnel_sleep_ms"), "30000", CProgramRunner::kReturnAtOnce,
                           false, CProgramRunner::kFindThroughThread));
    ASSERT_TRUE(WaitUntil([&] { return IsListed(runner.GetProcessId()); }, 10000));

    CWaitProcessEnd waiter(nullptr, runner.GetProcessId());
    waiter.Start();
    EXPECT_TRUE(waiter.SetPriority(platform::kThreadPriorityLowest));
    std::this_thread::sleep_for(std::chrono::milliseconds(1200));
    EXPECT_TRUE(waiter.IsRunning()) << "the process is still listed";
    EXPECT_FALSE(waiter.IsGone());

    runner.KillProcessTree();
    ASSERT_TRUE(WaitUntil([&] { return !IsListed(runner.GetProcessId()); }, 10000));
    const auto ended = Clock::now();
    EXPECT_TRUE(waiter.WaitForEnd(platform::SystemClock(), 5000));
    EXPECT_LE(ElapsedMs(ended), CWaitProcessEnd::kPollMs + 400);
    EXPECT_TRUE(waiter.IsGone());
}

TEST(WaitProcessEnd, EndsAtOnceForAnIdThatNeverExisted) {
    FakeClock clock;
    CWaitProcessEnd waiter(nullptr, kNeverUsedId, clock);
    const auto start = Clock::now();
    waiter.Start();
    EXPECT_TRUE(waiter.WaitForEnd(platform::SystemClock(), 5000));
    EXPECT_LT(ElapsedMs(start), 1000);
    EXPECT_EQ(clock.NowMs(), 0u) << "no poll pause was taken";
    EXPECT_TRUE(waiter.IsGone());
}

TEST(WaitProcessEnd, KeepsPollingAndStopsWhenKilled) {
    CProgramRunner runner;
    ASSERT_TRUE(runner.Run(HelperProgram("tarnel_sleep_ms"), "30000", CProgramRunner::kReturnAtOnce,
                           false, CProgramRunner::kFindThroughThread));
    ASSERT_TRUE(WaitUntil([&] { return IsListed(runner.GetProcessId()); }, 10000));

    FakeClock clock;
    CWaitProcessEnd waiter(nullptr, runner.GetProcessId(), clock);
    waiter.Start();
    ASSERT_TRUE(WaitUntil([&] { return clock.NowMs() >= 5 * CWaitProcessEnd::kPollMs; }, 10000));
    EXPECT_TRUE(waiter.IsRunning());

    const auto start = Clock::now();
    waiter.Kill(0, true);
    EXPECT_LT(ElapsedMs(start), 1000) << "the stop request is seen within a pass";
    EXPECT_FALSE(waiter.IsRunning());
    EXPECT_TRUE(waiter.IsGone());
    runner.KillProcessTree();
}

TEST(WaitForProcessEnd, GivesUpAfterTheLimitOnTheClock) {
    CProgramRunner runner;
    ASSERT_TRUE(runner.Run(HelperProgram("tarnel_sleep_ms"), "30000", CProgramRunner::kReturnAtOnce,
                           false, CProgramRunner::kFindThroughThread));
    ASSERT_TRUE(WaitUntil([&] { return IsListed(runner.GetProcessId()); }, 10000));
    FakeClock clock;
    EXPECT_FALSE(WaitForProcessEnd(runner.GetProcessId(), 10000, clock));
    EXPECT_GE(clock.NowMs(), 10000u);
    runner.KillProcessTree();
    EXPECT_TRUE(WaitForProcessEnd(runner.GetProcessId(), 10000, platform::SystemClock()));
}

}  // namespace
