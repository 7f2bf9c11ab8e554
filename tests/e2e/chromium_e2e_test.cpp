// The launcher with the real stack and Debian's Chromium on a display of the test's own (Xvfb):
// Chromium opens the site in a profile folder of the run, the user closes it (or the launcher while
// it is open), and the launcher stops everything and leaves nothing of Chromium in the user's home. Run as root, the launcher
// runs Chromium as the desktop's user (SUDO_UID names "nobody" here), whose sandbox refuses root.
// Chromium runs only inside a network namespace that holds nothing but loopback: on a new profile
// it tries to reach outside servers.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>

#include "e2e/process_table.h"
#include "e2e/stack_run.h"
#include "support/wait_until.h"

namespace fs = std::filesystem;

namespace e2e {
namespace {

constexpr const char* kChromium = "/usr/bin/chromium";
constexpr const char* kXvfb = "/usr/bin/Xvfb";
constexpr const char* kChromiumName = "chromium";  // the name the process table shows
constexpr int kPageWithinMs = 90000;
constexpr int kExitWithinMs = 60000;
// A browser that ends sooner after its start has handed the site on: the user reads longer.
constexpr auto kUserReadsFor = std::chrono::milliseconds(6000);
constexpr unsigned kNobody = 65534;

// An X display of the test's own, ended with the test.
class OwnDisplay {
public:
    OwnDisplay() {
        for (int number = 140 + static_cast<int>(getpid() % 50); number < 240; ++number) {
            if (fs::exists("/tmp/.X11-unix/X" + std::to_string(number)) ||
                fs::exists("/tmp/.X" + std::to_string(number) + "-lock"))
                continue;
            const std::string name = ":" + std::to_string(number);
            if (!server_.Start(kXvfb, {name, "-nolisten", "tcp", "-screen", "0", "1280x800x24"}, "/dev/null")) return;
            if (WaitUntil([&] { return fs::exists("/tmp/.X11-unix/X" + std::to_string(number)); }, 15000)) name_ = name;
            return;
        }
    }
    ~OwnDisplay() {
        if (server_.Id() != 0 && IsAlive(static_cast<int>(server_.Id()))) kill(static_cast<pid_t>(server_.Id()), SIGTERM);
        server_.WaitForExit(10000);
    }
    const std::string& Name() const { return name_; }

private:
    ChildProcess server_;
    std::string name_;
};

// Makes Chromium the desktop's default browser for the run's home, as a desktop's settings would.
std::string SetDesktopDefaultToChromium(const StackRun& run) {
    std::vector<std::string> arguments = run.HomeEnvironment();
    for (const char* word : {"xdg-settings", "set", "default-web-browser", "chromium.desktop"}) arguments.push_back(word);
    ChildProcess settings;
    if (!settings.Start("/usr/bin/env", arguments, run.Work("xdg-settings.txt"))) return "env did not start";
    if (settings.WaitForExit(30000) != 0) return "xdg-settings failed: " + ReadFile(run.Work("xdg-settings.txt"));
    return "";
}

// Every entry below the home, as paths relative to it.
std::vector<std::string> HomeEntries(const StackRun& run) {
    std::vector<std::string> entries;
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(run.Home(), error); !error && it != fs::recursive_directory_iterator();
         it.increment(error))
        entries.push_back(fs::relative(it->path(), run.Home()).string());
    std::sort(entries.begin(), entries.end());
    return entries;
}

// Processes whose command line names the text (Chromium's helpers that left the launcher's tree,
// such as its crash handler, still name the profile folder).
std::vector<std::string> ProcessesNaming(const std::string& text) {
    std::vector<std::string> found;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator("/proc", error)) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::string line = ReadFile(entry.path().string() + "/cmdline");
        std::replace(line.begin(), line.end(), '\0', ' ');
        if (line.find(text) != std::string::npos) found.push_back(name + " " + line.substr(0, 120));
    }
    return found;
}

struct ChromiumCase {
    const char* name;
    const char* browserType;
    bool desktopDefault;
    const char* serverName;
    bool launcherClosed = false;  // the user closes the launcher while Chromium is open
};
void PrintTo(const ChromiumCase& c, std::ostream* out) { *out << c.name; }

class ChromiumEndToEnd : public testing::TestWithParam<ChromiumCase> {
protected:
    void SetUp() override {
        if (const std::string reason = StackUnavailableReason(); !reason.empty()) GTEST_SKIP() << reason;
        if (!PathExists(kChromium)) GTEST_SKIP() << kChromium << " is missing: install chromium (scripts/setup-deps.sh)";
        if (!PathExists(kXvfb)) GTEST_SKIP() << kXvfb << " is missing: install xvfb (scripts/setup-deps.sh)";
        if (const std::string reason = LoopbackNamespaceUnavailableReason(); !reason.empty())
            GTEST_SKIP() << "Chromium runs only in a loopback-only network namespace: " << reason;
    }
};

TEST_P(ChromiumEndToEnd, OpensTheSiteInTheRunsProfileAndItsCloseEndsTheRunLeavingNothingBehind) {
    const ChromiumCase& c = GetParam();
    const bool root = geteuid() == 0;
    OwnDisplay display;
    ASSERT_FALSE(display.Name().empty()) << "Xvfb did not start";
    StackOptions options;
    options.browserType = c.browserType;
    options.serverName = c.serverName;
    options.loopbackOnlyNetwork = true;
    options.ownHome = true;
    // BROWSER names a program that would end the run at once: the page is only seen when the
    // desktop's choice was taken.
    options.environment = {"DISPLAY=" + display.Name(), "WAYLAND_DISPLAY", "XAUTHORITY", "BROWSER=/bin/false",
                           "http_proxy=http://127.0.0.1:9", "https_proxy=http://127.0.0.1:9",
                           "all_proxy=http://127.0.0.1:9"};
    if (root) options.environment.push_back("SUDO_UID=" + std::to_string(kNobody));
    // The installed Chromium, not a program of the medium's.
    options.settings.push_back({"Browser", "BrowserPath", ""});
    StackRun run(options);
    ASSERT_EQ(run.Prepare(), "");
    if (c.desktopDefault) {
        ASSERT_EQ(SetDesktopDefaultToChromium(run), "");
    }
    const std::vector<std::string> homeBefore = HomeEntries(run);

    ASSERT_TRUE(run.StartLauncher());
    // The launcher's own readiness probe visits too; the browser says who it is.
    ASSERT_TRUE(WaitUntil([&] { return run.Visits().find("Chrome/") != std::string::npos; }, kPageWithinMs))
        << run.Visits() << run.LauncherStderr() << run.Trace();
    const auto visited = std::chrono::steady_clock::now();

    std::string runFolder = run.RunFolder();
    runFolder.pop_back();
    const std::string profile = root ? runFolder + ".browser-profile" : run.RunFolder() + "browser-profile";
    struct stat status{};
    ASSERT_EQ(stat((profile + "/Local State").c_str(), &status), 0) << profile;
    EXPECT_EQ(status.st_uid, root ? kNobody : geteuid()) << "the browser runs as the desktop's user";

    std::vector<LauncherWatch::Process> open;
    ASSERT_TRUE(WaitUntil([&] {
        open.clear();
        for (const auto& chromium : run.Watch().ChildrenNamed(kChromiumName))
            if (!chromium.gone) open.push_back(chromium);
        return open.size() == 1;
    }, 10000)) << open.size() << " Chromium processes of the launcher's run";
    std::this_thread::sleep_until(visited + kUserReadsFor);
    if (c.launcherClosed) {
        EXPECT_EQ(run.RequestShutdown(), 0);
    } else {
        kill(open[0].pid, SIGTERM);  // the user closes the window
    }

    EXPECT_EQ(run.Launcher().WaitForExit(kExitWithinMs), 0) << run.LauncherStderr() << run.Trace();
    run.Watch().Stop();
    EXPECT_TRUE(WaitUntil([&] {
        for (const auto& process : run.Watch().Processes())
            if (IsAlive(process.pid)) return false;
        return true;
    }, 10000));
    for (const auto& process : run.Watch().Processes())
        EXPECT_FALSE(IsAlive(process.pid)) << process.name << " " << process.pid << " still runs";
    EXPECT_FALSE(PathExists(run.RunFolder())) << run.RunFolder();
    EXPECT_FALSE(PathExists(profile)) << profile;
    EXPECT_TRUE(WaitUntil([&] { return ProcessesNaming(profile).empty(); }, 10000))
        << "still running: " << ProcessesNaming(profile).front();
    EXPECT_EQ(HomeEntries(run), homeBefore) << "Chromium kept nothing in the user's home";
}

INSTANTIATE_TEST_SUITE_P(
    , ChromiumEndToEnd,
    testing::Values(ChromiumCase{"Chromium", "CHROMIUM", false, "Tarnel Demo "},
                    ChromiumCase{"DesktopDefault", "DEFAULT", true, "Tarnel Démo Ünï "},
                    ChromiumCase{"OpenWhenTheLauncherCloses", "CHROMIUM", false, "Tarnel Demo ", true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace e2e
