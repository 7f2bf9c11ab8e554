// The runner's life cycle on its own thread, with a stand-in frame and a fake clock.
#include "app/server_runner.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "support/fake_clock.h"
#include "support/wait_until.h"

namespace {

using tarnel::test::FakeClock;

// Records each frame callback as one line in call order. The start-up result and the keep-running
// answer are fixed at construction, so each case chooses which way the runner goes.
class FakeFrame : public RunnerFrame {
public:
    FakeFrame(int startupResult, bool keepRunning, FakeClock& clock)
        : startupResult_(startupResult), keepRunning_(keepRunning), clock_(clock) {}

    // The callback argument is ignored, and the configured result goes straight back. In the first
    // case that result is -1, and the expected calls then stop at "startup", with no browser and
    // no shutdown.
    int RunStartup(const std::function<bool()>&) override {
        Log("startup");
        return startupResult_;
    }
    // Stamps the fake clock's time into the line, so the expected lists show when the runner
    // closed the splash; every case that gets this far expects 1500.
    void CloseSplash() override { Log("splash- at " + std::to_string(clock_.NowMs())); }
    void StartBrowser() override { Log("browser"); }
    bool KeepRunningAfterBrowserClose() const override { return keepRunning_; }
    void RunShutdown() override { Log("shutdown"); }

    // Returns a copy taken under the lock, because the runner's thread appends while the test
    // thread polls.
    std::vector<std::string> Calls() {
        std::lock_guard lock(mutex_);
        return calls_;
    }

private:
    void Log(const std::string& line) {
        std::lock_guard lock(mutex_);
        calls_.push_back(line);
    }
    const int startupResult_;
    const bool keepRunning_;
    FakeClock& clock_;
    // Guards calls_ for both Log on the runner's thread and Calls on the test thread.
    std::mutex mutex_;
    std::vector<std::string> calls_;
};

TEST(ServerRunner, LifeCycles) {
    struct Case {
        const char* name;
        int startupResult;
        bool keepRunning;
        std::vector<std::string> calls;
        bool endsByItself;
    };
    const std::vector<Case> cases = {
        {"start-up abandoned: no browser, no shutdown from here", -1, false, {"startup"}, true},
        {"browser closed: shutdown", 0, false, {"startup", "splash- at 1500", "browser", "shutdown"}, true},
        {"keep running: idles until stopped", 0, true, {"startup", "splash- at 1500", "browser"}, false},
    };
    // Each case gets its own clock, frame and runner, so no log or time carries over from the
    // previous case.
    for (const auto& c : cases) {
        FakeClock clock;
        FakeFrame frame(c.startupResult, c.keepRunning, clock);
        CServerRunner runner(nullptr, frame, clock);
        runner.Start();
        if (c.endsByItself) {
            // The ten-second limit is measured on the system clock, since the fake clock only
            // moves as the runner drives it.
            EXPECT_TRUE(runner.WaitForEnd(platform::SystemClock(), 10000)) << c.name;
        } else {
            // The call count reaching the expected size means the browser was started and the
            // runner is now idling.
            ASSERT_TRUE(WaitUntil([&] { return frame.Calls().size() == c.calls.size(); }, 10000)) << c.name;
            // Still idling a long time later: it ends only when stopped.
            ASSERT_TRUE(WaitUntil([&] { return clock.NowMs() > 60000; }, 10000)) << c.name;
            EXPECT_TRUE(runner.IsRunning()) << c.name;
            // Only a kill ends an idling runner. StopFlag then reads true, and no "shutdown" line
            // is expected.
            runner.Kill();
            EXPECT_TRUE(runner.StopFlag()) << c.name;
        }
        EXPECT_EQ(frame.Calls(), c.calls) << c.name;
    }
}

}  // namespace
