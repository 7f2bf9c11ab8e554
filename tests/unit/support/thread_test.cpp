/*
 * Tests the CThread lifecycle. Start runs ThreadHandler on a new thread. Kill asks the handler to
 * stop, waits until it has returned, then calls OnKill once and records its own code as the exit
 * code. A handle taken earlier stays waitable after the object drops its own. TestThread counts
 * these events in atomics, because they happen on the worker or killing thread while the test
 * thread reads them. Sleeps and waits are checked on the system clock and on a FakeClock, whose
 * time moves forward as the code waits on it.
 */
#include "support/thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include "platform/app_runtime.h"
#include "support/fake_clock.h"
#include "support/launcher_probe.h"

namespace {

using tarnel::test::FakeClock;

// A worker whose handler is given by the test; counts OnKill calls and stop requests.
class TestThread : public CThread {
public:
    // The 7 passed to the base class comes back from GetParameter.
    explicit TestThread(std::function<std::uint32_t(TestThread&)> handler)
        : CThread(nullptr, 7), handler_(std::move(handler)) {}
    // A silent Kill stops the handler before the members it and OnKill use are destroyed, and does
    // not throw from the destructor.
    ~TestThread() override { Kill(0, true); }

    std::atomic<int> killCalls{0};
    std::atomic<int> stopRequests{0};
    std::atomic<bool> entered{false};
    // Lets a test hold the first Kill inside OnKill while killCalls is still 0.
    std::function<void()> onKill;  // runs in OnKill, before it is counted
    using CThread::SleepUnlessStopped;

protected:
    std::uint32_t ThreadHandler() override {
        // Set before the handler runs; WaitUntilEntered spins on it.
        entered = true;
        return handler_(*this);
    }
    void OnKill() override {
        if (onKill) onKill();
        ++killCalls;
        // Keeps the base class's own OnKill work after the count.
        CThread::OnKill();
    }
    // Counts only. The two-Kill test watches this count to know the first Kill has begun.
    void OnStopRequest() override { ++stopRequests; }

private:
    std::function<std::uint32_t(TestThread&)> handler_;
};

// Runs until asked to stop, as every handler of the launcher does.
std::uint32_t UntilStopped(TestThread& self) {
    // SleepUnlessStopped returns true when a sleep runs out and false on a stop request, so this
    // loop ends only when asked to stop. The 99 it returns is replaced by Kill's code: Kill(3)
    // leaves exit code 3.
    while (self.SleepUnlessStopped(platform::SystemClock(), 1000)) {
    }
    return 99;
}

// Makes sure Kill meets a handler that is already running, not one that has yet to begin.
void WaitUntilEntered(const TestThread& thread) {
    while (!thread.entered) std::this_thread::yield();
}

// Before Start there is no handle, SetPriority fails, and Kill neither stops anything nor calls
// OnKill.
TEST(ThreadTest, NeverStartedObjectHasNoThreadAndKillDoesNothing) {
    TestThread thread(UntilStopped);
    EXPECT_FALSE(thread.IsRunning());
    EXPECT_FALSE(thread.GetHandle());
    EXPECT_FALSE(thread.SetPriority(platform::kThreadPriorityLowest));
    thread.Kill(5, false);
    EXPECT_EQ(thread.killCalls, 0);
    EXPECT_EQ(thread.GetParameter(), 7u);
}

TEST(ThreadTest, FinishedHandlerLeavesNoHandleAndItsResultAsExitCode) {
    // A handler that ends by itself leaves its own return value, 42, as the exit code.
    TestThread thread([](TestThread&) -> std::uint32_t { return 42; });
    thread.Start();
    const CThreadHandle handle = thread.GetHandle();
    ASSERT_TRUE(thread.WaitForEnd(platform::SystemClock(), 10000));
    EXPECT_TRUE(handle.HasEnded());  // a handle taken earlier stays waitable
    EXPECT_TRUE(handle.Wait(platform::SystemClock(), 0));
    EXPECT_FALSE(thread.IsRunning());
    EXPECT_FALSE(thread.GetHandle());
    EXPECT_EQ(thread.GetExitCode(), 42u);
    EXPECT_FALSE(thread.SetPriority(platform::kThreadPriorityLowest));
    thread.Kill(5, false);  // nothing left to stop
    EXPECT_EQ(thread.killCalls, 0);

    // A finished object can be started again.
    thread.Start();
    ASSERT_TRUE(thread.WaitForEnd(platform::SystemClock(), 10000));
    EXPECT_EQ(thread.GetExitCode(), 42u);
}

// A second Start throws kAlreadyStarted. The unchanged system id shows the running thread was not
// replaced.
TEST(ThreadTest, SecondStartWhileRunningThrowsCodeTwoAndLeavesTheThreadAlone) {
    TestThread thread(UntilStopped);
    thread.Start();
    const CThreadHandle first = thread.GetHandle();
    try {
        thread.Start();
        FAIL() << "second Start did not throw";
    } catch (const CThreadException& error) {
        EXPECT_EQ(error.Code(), CThreadException::kAlreadyStarted);
        EXPECT_EQ(error.Message(), "Thread is already started!");
        EXPECT_EQ(error.Thread(), &thread);
    }
    EXPECT_TRUE(thread.IsRunning());
    EXPECT_EQ(thread.GetHandle().SystemId(), first.SystemId());
    thread.Kill(0, false);
}

// On Windows the message box is titled with the application title "Tarnel"; elsewhere the same
// text goes to standard error as the title, ": ", the message and a line feed.
TEST(ThreadTest, ReportedErrorShowsTheMessageUnderTheApplicationsTitle) {
    const CThreadException error(CThreadException::kKillFailed, "Thread could not be stopped", nullptr);
#ifdef _WIN32
    // The box is modal: show it from a thread, read and dismiss it from here.
    std::thread reporter([&] { error.ReportError(platform::MessageBoxIcon::Stop); });
    const auto text = TakeMessageBox(platform::CurrentProcessId(), "Tarnel", 15000);
    reporter.join();
    EXPECT_EQ(text, std::optional<std::string>("Thread could not be stopped"));
#else
    testing::internal::CaptureStderr();
    error.ReportError(platform::MessageBoxIcon::Stop);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Tarnel: Thread could not be stopped\n");
#endif
}

// Kill(3) returns only after the handler has returned, calls OnKill once, and makes 3 the exit
// code.
TEST(ThreadTest, KillStopsTheHandlerWaitsForItAndCallsOnKillOnce) {
    std::atomic<bool> returned{false};
    TestThread thread([&](TestThread& self) {
        const std::uint32_t result = UntilStopped(self);
        returned = true;
        return result;
    });
    thread.Start();
    WaitUntilEntered(thread);
    EXPECT_TRUE(thread.IsRunning());

    thread.Kill(3, false);
    EXPECT_TRUE(returned);  // Kill came back only after the handler had returned
    EXPECT_FALSE(thread.IsRunning());
    EXPECT_FALSE(thread.GetHandle());
    EXPECT_EQ(thread.killCalls, 1);
    EXPECT_EQ(thread.GetExitCode(), 3u);
}

// A handler cannot wait for its own end. Kill from inside it throws kKillFailed unless silent, yet
// in both cases StopRequested becomes true. OnKill runs only in the silent case, so killCalls is 1
// there and 0 otherwise.
TEST(ThreadTest, KillFromItsOwnHandlerThrowsCodeThreeUnlessSilent) {
    struct Case {
        bool silent;
        bool expectThrow;
        int expectKillCalls;
    };
    for (const Case c : {Case{false, true, 0}, Case{true, false, 1}}) {
        SCOPED_TRACE(c.silent ? "silent" : "not silent");
        // Holds a copy, because the caught exception object ends with its catch block.
        std::optional<CThreadException> caught;
        TestThread thread([&](TestThread& self) -> std::uint32_t {
            try {
                self.Kill(0, c.silent);
            } catch (const CThreadException& error) {
                caught = error;
            }
            EXPECT_TRUE(self.StopRequested());
            return 1;
        });
        thread.Start();
        ASSERT_TRUE(thread.WaitForEnd(platform::SystemClock(), 10000));
        EXPECT_EQ(caught.has_value(), c.expectThrow);
        if (caught) {
            EXPECT_EQ(caught->Code(), CThreadException::kKillFailed);
            EXPECT_FALSE(caught->Message().empty());
        }
        EXPECT_EQ(thread.killCalls, c.expectKillCalls);
        EXPECT_FALSE(thread.IsRunning());
    }
}

// The destructor's silent Kill stops a running handler before the object goes.
TEST(ThreadTest, DeletingARunningThreadStopsItWithoutThrowing) {
    std::atomic<bool> returned{false};
    {
        auto thread = std::make_unique<TestThread>([&](TestThread& self) {
            UntilStopped(self);
            returned = true;
            return 0u;
        });
        thread->Start();
        WaitUntilEntered(*thread);
    }
    EXPECT_TRUE(returned);
}

// The first Kill waits on a handler that ignores stop requests. The second Kill must neither throw
// nor return before the handler has ended, and OnKill still runs once.
TEST(ThreadTest, KillFromTwoThreadsAtOnceReturnsInBothOnlyAfterTheHandlerEnded) {
    std::atomic<bool> release{false};
    std::atomic<bool> returned{false};
    // This handler answers its stop request late, so the second Kill comes while the first
    // one still waits.
    TestThread thread([&](TestThread&) -> std::uint32_t {
        while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        returned = true;
        return 0;
    });
    thread.Start();
    std::atomic<bool> firstThrew{false}, secondThrew{false}, secondSawTheEnd{false};
    std::thread first([&] {
        try {
            thread.Kill(0, false);
        } catch (...) {
            firstThrew = true;
        }
    });
    while (thread.stopRequests == 0) std::this_thread::yield();
    std::thread second([&] {
        try {
            thread.Kill(0, false);
        } catch (...) {
            secondThrew = true;
        }
        secondSawTheEnd = returned.load();
    });
    // Gives the second Kill time to enter while the handler still runs.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    release = true;
    first.join();
    second.join();
    EXPECT_FALSE(firstThrew);
    EXPECT_FALSE(secondThrew);
    EXPECT_TRUE(secondSawTheEnd);
    EXPECT_FALSE(thread.IsRunning());
    EXPECT_EQ(thread.killCalls, 1);
}

// The second Kill, made while the first is inside OnKill, must wait for it. The exit code stays 3,
// from the first Kill; the second's 4 is not applied.
TEST(ThreadTest, SecondKillReturnsOnlyAfterTheFirstHasFinishedItsOnKill) {
    TestThread thread(UntilStopped);
    std::atomic<bool> inOnKill{false}, secondCalling{false};
    thread.onKill = [&] {
        inOnKill = true;
        // Keep the first Kill busy here until the second one has been called.
        while (!secondCalling) std::this_thread::yield();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    };
    thread.Start();
    WaitUntilEntered(thread);
    std::thread first([&] { thread.Kill(3, false); });
    while (!inOnKill) std::this_thread::yield();
    secondCalling = true;
    thread.Kill(4, false);
    const int killCallsSeen = thread.killCalls;
    first.join();
    EXPECT_EQ(killCallsSeen, 1) << "the second Kill came back while the first was in OnKill";
    EXPECT_EQ(thread.killCalls, 1);
    EXPECT_EQ(thread.GetExitCode(), 3u);
}

// Set by the test below once it holds a handle on the run.
std::atomic<bool> selfDeletionMayBegin{false};

TEST(ThreadTest, HandlerMayDeleteItsOwnObject) {
    selfDeletionMayBegin = false;
    // No captures: the handler's own storage is gone once it has deleted its object.
    auto* thread = new TestThread([](TestThread& self) -> std::uint32_t {
        while (!selfDeletionMayBegin) std::this_thread::yield();
        // Only the handle is used after this point; the test never touches `thread` again once
        // self-deletion may begin.
        delete &self;
        return 5;
    });
    thread->Start();
    // The handle is taken before the handler may delete the object, so the end can be awaited
    // without the object.
    const CThreadHandle handle = thread->GetHandle();
    selfDeletionMayBegin = true;
    // The run ends without touching the deleted object (the sanitizer build checks that).
    EXPECT_TRUE(handle.Wait(platform::SystemClock(), 10000));
}

TEST(ThreadTest, SetPriorityLowestAppliesToTheRunningThread) {
    TestThread thread(UntilStopped);
    thread.Start();
    ASSERT_TRUE(thread.SetPriority(platform::kThreadPriorityLowest));
    // Read back through the system id, so the priority is checked on the real thread.
    EXPECT_EQ(platform::GetThreadPriority(thread.GetHandle().SystemId()),
              platform::kThreadPriorityLowest);
    thread.Kill();
}

// The first sleep ends with the fake clock at exactly 200, not past it. Waiting until the clock
// passes 10000 means the second, 0xFFFFFFFF ms sleep is in progress when Kill comes, and it
// returns false.
TEST(ThreadTest, SleepUnlessStoppedSleepsInStepsAndEndsEarlyOnAStopRequest) {
    FakeClock clock;
    std::atomic<bool> firstSleepDone{false};
    std::atomic<bool> secondSleepResult{true};
    std::atomic<std::uint64_t> firstSleepEnd{0};
    TestThread thread([&](TestThread& self) -> std::uint32_t {
        firstSleepDone = self.SleepUnlessStopped(clock, 200);
        firstSleepEnd = clock.NowMs();
        // The long sleep below only ends through the stop request.
        secondSleepResult = self.SleepUnlessStopped(clock, 0xFFFFFFFFu);
        return 0;
    });
    thread.Start();
    while (clock.NowMs() < 10000) std::this_thread::yield();
    thread.Kill();
    EXPECT_TRUE(firstSleepDone);
    EXPECT_EQ(firstSleepEnd, 200u);
    EXPECT_FALSE(secondSleepResult);
}

// On the machine's clock a long sleep is one wait: a stop request ends it at once, however
// long it was meant to last, and a sleep that runs out returns true after its time.
TEST(ThreadTest, SleepOnTheSystemClockEndsAtOnceOnAStopRequest) {
    std::atomic<bool> shortSleep{false};
    std::atomic<bool> longSleep{true};
    TestThread thread([&](TestThread& self) -> std::uint32_t {
        shortSleep = self.SleepUnlessStopped(platform::SystemClock(), 20);
        longSleep = self.SleepUnlessStopped(platform::SystemClock(), 600000);
        return 0;
    });
    thread.Start();
    WaitUntilEntered(thread);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // The 600000 ms sleep must end within 5 seconds of Kill; the 20 ms sleep has long run out and
    // returned true.
    const auto stopped = std::chrono::steady_clock::now();
    thread.Kill();
    EXPECT_LT(std::chrono::steady_clock::now() - stopped, std::chrono::seconds(5));
    EXPECT_TRUE(shortSleep);
    EXPECT_FALSE(longSleep);
}

// A Wait with a 90000 ms limit gives up with the clock at least at the limit and less than one
// kStopPollMs step past it, and the thread keeps running.
TEST(ThreadTest, HandleWaitGivesUpAtItsLimitOnTheClock) {
    FakeClock clock;
    TestThread thread(UntilStopped);
    thread.Start();
    EXPECT_FALSE(thread.GetHandle().Wait(clock, 90000));
    EXPECT_GE(clock.NowMs(), 90000u);
    EXPECT_LT(clock.NowMs(), 90000u + CThread::kStopPollMs);
    EXPECT_TRUE(thread.IsRunning());
    thread.Kill();
    EXPECT_TRUE(CThreadHandle().Wait(clock, 0));  // an empty handle counts as ended
}

}  // namespace
