// The launcher as a user runs it: single-instance refusal, "-shutdown", several side by side.
// All scenarios are in one test: on Windows every launcher of the test run shares one desktop,
// and a "-shutdown" closes the first launcher it finds there.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/launcher_probe.h"
#include "support/test_paths.h"
#include "support/temp_folder.h"

namespace {

constexpr int kTimeoutMs = 15000;

class LauncherProcess : public testing::Test {
protected:
    void SetUp() override {
        serverName_ = "TarnelTest" + std::to_string(std::random_device{}());
        runtime_ = folder_.Path() + "run/";
        folder_.Write("run/.keep", "");
        single_ = WriteSettings("single.ini", true);
        several_ = WriteSettings("several.ini", false);
    }

    std::string WriteSettings(const std::string& name, bool singleInstance) {
        return folder_.Write(name, "[General]\nServerName=" + serverName_ +
                                       "\nAllowOnlySingleInstance=" + (singleInstance ? "1" : "0") +
                                       "\nUseSplash=0\n[http]\nHostName=127.0.0.1\n");
    }

    bool Start(ChildProcess& process, const std::vector<std::string>& arguments, const std::string& stderrName = {}) {
        const std::string stderrFile = stderrName.empty() ? std::string() : folder_.Path() + stderrName;
        return process.Start(testing_support::LauncherPath(), arguments, stderrFile, {"TARNEL_RUNTIME_DIR=" + runtime_});
    }

    bool StartRunning(ChildProcess& process, const std::string& settings) {
        return Start(process, {"-config", settings}) &&
               WaitUntil([&] { return LauncherFrameExists(process.Id(), runtime_); }, kTimeoutMs);
    }

    // Runs a launcher that must end by itself, answering the message box it may show.
    void ExpectRefused(const std::vector<std::string>& arguments) {
        ChildProcess second;
        ASSERT_TRUE(Start(second, arguments, "refused.txt"));
        const std::string expected = "An instance of " + serverName_ + " is already running";
        if (auto text = TakeMessageBox(second.Id(), serverName_, kTimeoutMs)) {
            EXPECT_EQ(*text, expected);
        }
        EXPECT_EQ(second.WaitForExit(kTimeoutMs), 1);
#ifndef _WIN32
        EXPECT_EQ(folder_.Read("refused.txt"), serverName_ + ": " + expected + "\n");
#endif
    }

    void Shutdown() {
        ChildProcess request;
        ASSERT_TRUE(Start(request, {"-shutdown", "-config", several_}));
        EXPECT_EQ(request.WaitForExit(kTimeoutMs), 0);
    }

    TempFolder folder_;
    std::string serverName_, runtime_, single_, several_;
};

TEST_F(LauncherProcess, SingleInstanceRefusalShutdownRequestAndSideBySideRuns) {
    {
        ChildProcess first;
        ASSERT_TRUE(StartRunning(first, single_));

        ExpectRefused({"-config", single_});
        // With the single-instance rule on, the check comes before "shutdown" is looked at.
        ExpectRefused({"-shutdown", "-config:" + single_});
        EXPECT_TRUE(first.Running());

        Shutdown();
        EXPECT_EQ(first.WaitForExit(kTimeoutMs), 0);
    }
    {
        ChildProcess one, two;
        ASSERT_TRUE(StartRunning(one, several_));
        ASSERT_TRUE(StartRunning(two, several_));

        Shutdown();
        ASSERT_TRUE(WaitUntil([&] { return !one.Running() || !two.Running(); }, kTimeoutMs));
        EXPECT_NE(one.Running(), two.Running()) << "exactly one launcher is asked to close";

        Shutdown();
        EXPECT_TRUE(WaitUntil([&] { return !one.Running() && !two.Running(); }, kTimeoutMs));
    }
    // Nothing left to close: the request finds no launcher and still ends normally.
    Shutdown();
}

}  // namespace
