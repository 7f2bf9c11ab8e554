// The launcher as a user runs it: single-instance refusal, "-shutdown", several side by side.
// All scenarios are in one test: on Windows every launcher of the test run shares one desktop,
// and a "-shutdown" closes the first launcher it finds there.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "platform/process.h"
#include "support/child_process.h"
#include "support/launcher_probe.h"
#include "support/quiet_stack.h"
#include "support/test_paths.h"
#include "support/temp_folder.h"

#ifndef _WIN32
#include <unistd.h>

#include <cerrno>
#include <cstring>
#endif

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
        return folder_.Write(name, QuietStackSettings("ServerName=" + serverName_ + "\nAllowOnlySingleInstance=" +
                                                      (singleInstance ? "1" : "0") + "\n"));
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

    // Starts launchers all at once with the single-instance rule: exactly one may run.
    void ExpectOneOfManyStartedTogetherRuns(int count) {
        std::vector<ChildProcess> launchers(static_cast<size_t>(count));
        for (size_t i = 0; i < launchers.size(); ++i)
            ASSERT_TRUE(Start(launchers[i], {"-config", single_}, "together" + std::to_string(i) + ".txt"));
        std::vector<bool> settled(launchers.size());
        int running = 0, refused = 0;
        const bool allSettled = WaitUntil([&] {
            for (size_t i = 0; i < launchers.size(); ++i) {
                if (settled[i]) continue;
                ChildProcess& launcher = launchers[i];
                if (LauncherFrameExists(launcher.Id(), runtime_)) {
                    settled[i] = true;
                    ++running;
                    continue;
                }
                TakeMessageBox(launcher.Id(), serverName_, 0);  // Windows: the refusal waits for OK
                if (auto code = launcher.WaitForExit(0)) {
                    settled[i] = true;
                    if (*code == 1) ++refused;
                }
            }
            return std::find(settled.begin(), settled.end(), false) == settled.end();
        }, 4 * kTimeoutMs);
        EXPECT_TRUE(allSettled);
        EXPECT_EQ(running, 1);
        EXPECT_EQ(refused, count - 1);
        Shutdown();
        for (auto& launcher : launchers) EXPECT_TRUE(launcher.WaitForExit(kTimeoutMs).has_value());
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
#ifndef _WIN32
        // Arguments reach the launcher as they are: a value that opens a quote does not swallow
        // the settings path after it.
        ExpectRefused({"-urlparam", "\"x", "-config", single_});
#endif
        EXPECT_TRUE(first.Running());

        // A "shutdown" request is carried through also under the single-instance rule: it
        // starts nothing of its own.
        ChildProcess request;
        ASSERT_TRUE(Start(request, {"-shutdown", "-config:" + single_}));
        EXPECT_EQ(request.WaitForExit(kTimeoutMs), 0);
        EXPECT_EQ(first.WaitForExit(kTimeoutMs), 0);
    }
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE("launchers started together, round " + std::to_string(round));
        ExpectOneOfManyStartedTogetherRuns(8);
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

// A settings file named without a folder is the current folder's; one that is not there is said,
// and nothing starts (its defaults would run another site).
TEST_F(LauncherProcess, TheSettingsFileNamedIsTheCurrentFoldersAndAMissingOneStopsTheStart) {
    folder_.Write("here Ünï/site.ini", QuietStackSettings("ServerName=" + serverName_ + "\n"));
    const std::string here = folder_.Path("here Ünï");
    ChildProcess check;
    check.SetWorkingFolder(here);
#ifdef _WIN32
    ASSERT_TRUE(Start(check, {"-config", "site.ini", "-check"}));
    const std::string report = TakeMessageBox(check.Id(), serverName_ + " check", kTimeoutMs).value_or("");
#else
    // The report goes to standard output, which the shell keeps in a file.
    ASSERT_TRUE(check.Start("/bin/sh", {"-c", "exec \"$0\" -config site.ini -check > report.txt",
                                        testing_support::LauncherPath()},
                            {}, {"TARNEL_RUNTIME_DIR=" + runtime_}));
    ASSERT_TRUE(check.WaitForExit(kTimeoutMs).has_value());
    const std::string report = folder_.Read("here Ünï/report.txt");
#endif
    EXPECT_NE(report.find(folder_.Path("here Ünï/site.ini")), std::string::npos) << report;
    EXPECT_NE(report.find(serverName_), std::string::npos) << report;
    ASSERT_TRUE(check.WaitForExit(kTimeoutMs).has_value());

    for (const std::string& missing : {std::string("missing.ini"), folder_.Path("missing.ini")}) {
        ChildProcess refused;
        refused.SetWorkingFolder(here);
        ASSERT_TRUE(Start(refused, {"-config", missing}, "missing.txt"));
        const std::string expected = "does not exist.";
        if (auto text = TakeMessageBox(refused.Id(), "Tarnel", kTimeoutMs)) {
            EXPECT_NE(text->find(expected), std::string::npos) << *text;
        }
        EXPECT_EQ(refused.WaitForExit(kTimeoutMs), 1) << missing;
        if (!platform::ProcessNamesCarryExeExtension()) {
            EXPECT_NE(folder_.Read("missing.txt").find(expected), std::string::npos) << folder_.Read("missing.txt");
        }
        EXPECT_FALSE(LauncherFrameExists(refused.Id(), runtime_));
    }
}

#ifndef _WIN32
// A server name of any length and in any letters keeps the rule: the mark's file name is kept
// within the file-name limit.
TEST_F(LauncherProcess, LongNonAsciiServerNameStillAllowsOnlyOneInstance) {
    for (int i = 0; i < 60; ++i) serverName_ += "\xD0\x96";  // Zhe
    single_ = WriteSettings("single.ini", true);
    ChildProcess first;
    ASSERT_TRUE(StartRunning(first, single_));
    ExpectRefused({"-config", single_});
    Shutdown();
    EXPECT_EQ(first.WaitForExit(kTimeoutMs), 0);
}

// When the single-instance mark cannot be made the launcher does not run unchecked: it says why
// and ends as a failed start.
TEST_F(LauncherProcess, StartFailsWhenTheSingleInstanceMarkCannotBeMade) {
    ASSERT_EQ(symlink(folder_.Path("elsewhere").c_str(),
                      (runtime_ + "instance-kvr_mutex_" + serverName_).c_str()), 0);
    ChildProcess launcher;
    ASSERT_TRUE(Start(launcher, {"-config", single_}, "failed.txt"));
    EXPECT_EQ(launcher.WaitForExit(kTimeoutMs), 1);
    EXPECT_EQ(folder_.Read("failed.txt"), serverName_ + ": Cannot check whether another instance of " +
                                              serverName_ + " is running: " + std::strerror(ELOOP) + "\n");
    EXPECT_FALSE(folder_.Exists("elsewhere"));
}
#endif

}  // namespace
