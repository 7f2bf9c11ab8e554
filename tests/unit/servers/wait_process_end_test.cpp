// The process-end waiter against real processes.
#include "servers/wait_process_end.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "servers/program_runner.h"
#include "support/fake_clock.h"
#include "unit/servers/process_test_support.h"

namespace {

using namespace tarnel::test;
using Clock = std::chrono::steady_clock;

// Time passes on this clock only when someone sleeps on it; each sleep also takes a real
// moment, so a polling thread leaves the machine to the others.
class SteppingClock final : public platform::Clock {
public:
    // The value sits in an atomic so the polling thread can move it while the test thread reads
    // it, with no lock.
    std::uint64_t NowMs() const override { return now_.load(); }
    // The time moves by the whole pause the waiter asks for, then 2 real milliseconds pass, so the
    // test thread gets to run between passes.
    void SleepMs(std::uint32_t ms) override {
        now_ += ms;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }

private:
    std::atomic<std::uint64_t> now_{0};
};

// While the process is listed the waiter keeps polling; once it is gone, the waiter sees this
// within one pause.
TEST(WaitProcessEnd, StaysWhileTheProcessRunsAndEndsWithinOnePassAfterIt) {
    CProgramRunner runner;
    ASSERT_TRUE(runner.Run(HelperProgram("tarnel_sleep_ms"), "30000", CProgramRunner::kReturnAtOnce,
                           false, CProgramRunner::kFindThroughThread));
    const platform::ProcessId id = runner.GetProcessId();
    // The waiter only starts once the process is listed, so the waiter cannot end at once the way
    // it does for an id that never existed.
    ASSERT_TRUE(WaitUntil([&] { return CWaitProcessEnd::IsProcessListed(id); }, 10000));

    SteppingClock clock;
    CWaitProcessEnd waiter(nullptr, id, clock);
    waiter.Start();
    EXPECT_TRUE(waiter.SetPriority(platform::kThreadPriorityLowest));
    // Three pauses on the stepping clock show that the waiter has checked the listing several
    // times and found the process each time.
    ASSERT_TRUE(WaitUntil([&] { return clock.NowMs() >= 3 * CWaitProcessEnd::kPollMs; }, 30000));
    EXPECT_TRUE(waiter.IsRunning()) << "the process is still listed";
    EXPECT_FALSE(waiter.IsGone());

    runner.KillProcessTree();
    ASSERT_TRUE(WaitUntil([&] { return !CWaitProcessEnd::IsProcessListed(id); }, 10000));
    // The stepping clock's time just after the process leaves the listing is the reference: at
    // most one more pause of kPollMs may follow before the waiter notices.
    const std::uint64_t ended = clock.NowMs();
    // WaitForEnd bounds its own wait on the system clock, not on the stepping clock that the
    // waiter polls with.
    EXPECT_TRUE(waiter.WaitForEnd(platform::SystemClock(), 30000));
    EXPECT_LE(clock.NowMs() - ended, CWaitProcessEnd::kPollMs) << "more than one pass";
    EXPECT_TRUE(waiter.IsGone());
}

TEST(WaitProcessEnd, EndsAtOnceForAnIdThatNeverExisted) {
    FakeClock clock;
    CWaitProcessEnd waiter(nullptr, kNeverUsedId, clock);
    waiter.Start();
    EXPECT_TRUE(waiter.WaitForEnd(platform::SystemClock(), 30000));
    // The fake clock only moves when the waiter sleeps, so zero shows that the waiter checked
    // before its first pause.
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
    // Five pauses on the fake clock show that the waiter keeps polling a process that stays
    // listed.
    ASSERT_TRUE(WaitUntil([&] { return clock.NowMs() >= 5 * CWaitProcessEnd::kPollMs; }, 10000));
    EXPECT_TRUE(waiter.IsRunning());

    const auto start = Clock::now();
    waiter.Kill(0, true);
    // The stop is seen within a pass; the bound leaves room for one slow listing (wine).
    EXPECT_LT(ElapsedMs(start), 5000) << "the stop request is seen within a pass";
    EXPECT_FALSE(waiter.IsRunning());
    EXPECT_TRUE(waiter.IsGone());
    // The helper process is still running here, because the waiter was stopped and the process did
    // not end.
    runner.KillProcessTree();
}

TEST(WaitForProcessEnd, GivesUpAfterTheLimitOnTheClock) {
    CProgramRunner runner;
    ASSERT_TRUE(runner.Run(HelperProgram("tarnel_sleep_ms"), "30000", CProgramRunner::kReturnAtOnce,
                           false, CProgramRunner::kFindThroughThread));
    ASSERT_TRUE(WaitUntil([&] { return IsListed(runner.GetProcessId()); }, 10000));
    FakeClock clock;
    // The process outlives the 10000 ms limit, which passes on the fake clock through sleeps, so
    // the call reports false with the clock at the limit or beyond.
    EXPECT_FALSE(WaitForProcessEnd(runner.GetProcessId(), 10000, clock));
    EXPECT_GE(clock.NowMs(), 10000u);
    runner.KillProcessTree();
    // Once the process tree is killed, the same call with the system clock reports the end.
    EXPECT_TRUE(WaitForProcessEnd(runner.GetProcessId(), 10000, platform::SystemClock()));
}

}  // namespace
