// The Work Offline dialog finder: it presses the go-online button of a window of every title it
// knows (built in, or added by the settings), ends by itself once its passes are over, and stops
// at once when killed.
#include "browser/offline_dialog_finder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "support/child_process.h"
#include "support/fake_clock.h"
#include "support/temp_folder.h"
#include "support/test_paths.h"
#include "support/wait_until.h"

namespace {

// A clock whose sleeps move its time on and also take a real millisecond: a thread sleeping on
// it runs through its 30 seconds in well under one, and can still be caught half-way.
class SteppingClock final : public platform::Clock {
public:
    std::uint64_t NowMs() const override { return now_.load(); }
    void SleepMs(std::uint32_t ms) override {
        now_ += ms;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

private:
    std::atomic<std::uint64_t> now_{0};
};

CSettings SettingsWithTitles(std::vector<std::string> titles) {
    CSettings settings;
    settings.WorkOfflineTitles = std::move(titles);
    return settings;
}

TEST(OfflineDialogFinder, EndsByItselfAfterThirtySecondsOfPasses) {
    const CSettings settings = SettingsWithTitles({"Tarnel no window has this title"});
    tarnel::test::FakeClock clock;
    CSearchWorkOfflineDialog finder(nullptr, settings, clock);
    finder.Start();
    ASSERT_TRUE(finder.WaitForEnd(platform::SystemClock(), 30000)) << "the finder must end without being asked";
    EXPECT_EQ(clock.NowMs(), std::uint64_t{CSearchWorkOfflineDialog::kPasses} * CSearchWorkOfflineDialog::kIntervalMs);
    EXPECT_EQ(CSearchWorkOfflineDialog::kPasses, 300);
    EXPECT_EQ(finder.Presses(), 0);
}

TEST(OfflineDialogFinder, KillStopsItBeforeItsPassesAreOver) {
    const CSettings settings = SettingsWithTitles({"Tarnel no window has this title", "Tarnel nor this one"});
    SteppingClock clock;
    CSearchWorkOfflineDialog finder(nullptr, settings, clock);
    finder.Start();
    ASSERT_TRUE(WaitUntil([&] { return clock.NowMs() >= 500; }, 10000));
    finder.Kill(0, /*silent=*/true);
    EXPECT_FALSE(finder.IsRunning());
    const std::uint64_t stoppedAt = clock.NowMs();
    EXPECT_LT(stoppedAt, 30000u) << "stopped half-way, not after its passes";
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(clock.NowMs(), stoppedAt) << "nothing sleeps on its clock any more";
}

// Real windows of the titles it looks for: one built-in title, one added by the settings. Each
// window writes its mark and closes when its button 1053 is pressed.
TEST(OfflineDialogFinder, PressesTheButtonOfWindowsOfEveryKnownTitle) {
#ifndef _WIN32
    GTEST_SKIP() << "no window system is driven on this system";
#else
    TempFolder temp;
    CSettings settings;
    settings.Load(temp.Write("vur_config.ini", "[Browser]\r\nWorkOfflineTitle=Tarnel Offline Probe;Another\r\n"),
                  [] { return std::string("127.0.0.1"); });
    ASSERT_EQ(settings.WorkOfflineTitles.size(), 5u);

    const std::string window = testing_support::HelperDir() + "tarnel_titled_window.exe";
    ChildProcess builtIn, configured;
    ASSERT_TRUE(builtIn.Start(window, {"20", "\"--title=Offline arbeiten\"", "\"--mark=" + temp.Path("builtin.txt") + "\""}));
    ASSERT_TRUE(configured.Start(window, {"20", "\"--title=Tarnel Offline Probe\"",
                                          "\"--mark=" + temp.Path("configured.txt") + "\""}));

    CSearchWorkOfflineDialog finder(nullptr, settings);
    finder.Start();
    EXPECT_TRUE(WaitUntil([&] { return temp.Exists("builtin.txt"); }, 15000)) << "\"Offline arbeiten\" not pressed";
    EXPECT_TRUE(WaitUntil([&] { return temp.Exists("configured.txt"); }, 15000)) << "the configured title not pressed";
    EXPECT_EQ(temp.Read("builtin.txt"), "1053\n");
    EXPECT_EQ(builtIn.WaitForExit(10000), 0) << "the pressed window closes";
    EXPECT_EQ(configured.WaitForExit(10000), 0);
    EXPECT_GE(finder.Presses(), 2);

    // Well inside its 30 seconds: the kill must not wait for the passes to run out.
    ASSERT_TRUE(finder.IsRunning());
    const auto killed = std::chrono::steady_clock::now();
    finder.Kill(0, /*silent=*/true);
    EXPECT_FALSE(finder.IsRunning());
    EXPECT_LT(std::chrono::steady_clock::now() - killed, std::chrono::seconds(2));
#endif
}

}  // namespace
