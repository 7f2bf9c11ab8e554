// The launcher with the real stack and the real Firefox, in a user's home that already holds a
// Firefox folder of the user's own or that never ran Firefox: Firefox opens the site in the run's
// own profile folder, the user closes Firefox, and the launcher stops everything and leaves the
// user's Mozilla folders exactly as it found them, for server names with blanks and other letters. Firefox runs headless and only ever inside a network namespace that holds
// nothing but loopback: on a new profile it tries to reach outside servers.
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <sstream>
#include <thread>

#include "e2e/process_table.h"
#include "e2e/stack_run.h"
#include "support/wait_until.h"

namespace fs = std::filesystem;

namespace e2e {
namespace {

constexpr const char* kFirefox = "/usr/bin/firefox-esr";
constexpr const char* kFirefoxName = "firefox-esr";  // the name the process table shows
constexpr int kPageWithinMs = 60000;
constexpr int kExitWithinMs = 60000;
constexpr int kUserRunMs = 4000;
// A browser that ends sooner after its start has handed the site on: the user reads longer.
constexpr auto kUserReadsFor = std::chrono::milliseconds(6000);

// What a folder holds, entry by entry: the path below the folder, and its kind with its bytes
// (a file) or its target (a link).
using FolderSnapshot = std::map<std::string, std::string>;

FolderSnapshot Snapshot(const std::string& folder) {
    FolderSnapshot snapshot;
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(folder, error); !error && it != fs::recursive_directory_iterator();
         it.increment(error)) {
        const fs::path& path = it->path();
        const std::string relative = fs::relative(path, folder).string();
        const fs::file_status status = fs::symlink_status(path);
        if (fs::is_symlink(status))
            snapshot[relative] = "link " + fs::read_symlink(path).string();
        else if (fs::is_directory(status))
            snapshot[relative] = "folder";
        else
            snapshot[relative] = "file " + ReadFile(path.string());
    }
    return snapshot;
}

// Firefox appends to its crash helper's log at every start, in its own folder that a user's
// earlier start made: the one change a run may leave in a folder that was there before.
bool IsFirefoxsOwnLog(const std::string& path) {
    const std::string log = "Crash Reports/crash_helper_server.log";
    return path.size() >= log.size() && path.compare(path.size() - log.size(), log.size(), log) == 0;
}

// The entries that differ, one a line, for a failure message.
std::string Differences(const FolderSnapshot& before, const FolderSnapshot& after) {
    std::ostringstream text;
    for (const auto& [path, entry] : before) {
        const auto found = after.find(path);
        if (found == after.end())
            text << "gone: " << path << "\n";
        else if (found->second != entry && !IsFirefoxsOwnLog(path))
            text << "changed: " << path << "\n";
    }
    for (const auto& [path, entry] : after)
        if (!before.count(path)) text << "added: " << path << "\n";
    return text.str();
}

// Entries of folder whose names end in "." and the profile name.
std::vector<std::string> ProfileEntries(const std::string& folder, const std::string& profile) {
    std::vector<std::string> found;
    std::error_code error;
    const std::string end = "." + profile;
    for (const auto& entry : fs::directory_iterator(folder, error)) {
        const std::string name = entry.path().filename().string();
        if (name.size() > end.size() && name.compare(name.size() - end.size(), end.size(), end) == 0)
            found.push_back(name);
    }
    return found;
}

// Headless, and a dead loopback proxy and no outside connections as second guards behind the
// namespace: for every Firefox the test starts, also the launcher's.
const std::vector<std::string> kFirefoxGuards{
    "MOZ_HEADLESS=1",
    "MOZ_DISABLE_NONLOCAL_CONNECTIONS=1",
    "http_proxy=http://127.0.0.1:9",
    "https_proxy=http://127.0.0.1:9",
    "all_proxy=http://127.0.0.1:9",
    "HTTP_PROXY=http://127.0.0.1:9",
    "HTTPS_PROXY=http://127.0.0.1:9",
    "ALL_PROXY=http://127.0.0.1:9"};

std::string FirefoxFolder(const StackRun& run) { return run.Home() + ".mozilla/firefox/"; }

// Every folder of the home where the Mozilla family keeps anything, as one snapshot.
FolderSnapshot MozillaPlaces(const StackRun& run) {
    FolderSnapshot all;
    for (const char* place : {".mozilla", ".config/mozilla", ".cache/mozilla"}) {
        if (!PathExists(run.Home() + place)) continue;
        all[place] = "folder";
        for (const auto& [path, entry] : Snapshot(run.Home() + place)) all[std::string(place) + "/" + path] = entry;
    }
    return all;
}

// The user's own profile "user" in the run's home, made and used once the way a user's first
// start of Firefox does.
std::string MakeUserProfile(const StackRun& run) {
    std::vector<std::string> environment = run.HomeEnvironment();
    environment.insert(environment.end(), kFirefoxGuards.begin(), kFirefoxGuards.end());
    std::error_code error;
    fs::create_directories(FirefoxFolder(run), error);
    if (error) return "no Firefox folder: " + error.message();
    const std::string log = run.Work("firefox-user.txt");
    ChildProcess create;
    if (!StartInLoopbackNamespace(create, kFirefox, {"-no-remote", "-CreateProfile", "user"}, environment, log))
        return "Firefox did not start";
    if (create.WaitForExit(30000) != 0) return "Firefox did not make the user's profile: " + ReadFile(log);
    if (ProfileEntries(FirefoxFolder(run), "user").size() != 1) return "no profile folder of the user's";

    ChildProcess use;
    if (!StartInLoopbackNamespace(use, kFirefox, {"-no-remote", "-p", "user", "-url", "about:blank"}, environment,
                                  log + ".run"))
        return "Firefox did not start in the user's profile";
    std::this_thread::sleep_for(std::chrono::milliseconds(kUserRunMs));
    const std::vector<Descendant> helpers = DescendantsOf(static_cast<int>(use.Id()));
    kill(static_cast<pid_t>(use.Id()), SIGTERM);
    if (!use.WaitForExit(30000)) return "Firefox in the user's profile did not end on SIGTERM";
    // Its helper processes end when they lose their parent; the folder is looked at after that.
    const bool helpersEnded = WaitUntil([&] {
        return std::none_of(helpers.begin(), helpers.end(), [](const Descendant& d) { return IsAlive(d.pid); });
    }, 15000);
    for (const auto& helper : helpers)
        if (IsAlive(helper.pid)) kill(helper.pid, SIGKILL);
    return helpersEnded ? "" : "Firefox's helper processes outlived it";
}

// Makes Firefox the desktop's default browser for the run's home, as a desktop's settings would.
std::string SetDesktopDefaultToFirefox(const StackRun& run) {
    std::vector<std::string> arguments = run.HomeEnvironment();
    for (const char* word : {"xdg-settings", "set", "default-web-browser", "firefox-esr.desktop"})
        arguments.push_back(word);
    ChildProcess settings;
    // env(1) puts the home's values in front of the ones this process inherited.
    if (!settings.Start("/usr/bin/env", arguments, run.Work("xdg-settings.txt"))) return "env did not start";
    if (settings.WaitForExit(30000) != 0) return "xdg-settings failed: " + ReadFile(run.Work("xdg-settings.txt"));
    return "";
}

struct FirefoxCase {
    const char* name;
    const char* browserType;
    bool desktopDefault;
    bool userRanFirefox;
    const char* serverName;
};
void PrintTo(const FirefoxCase& c, std::ostream* out) { *out << c.name; }

class FirefoxEndToEnd : public testing::TestWithParam<FirefoxCase> {
protected:
    void SetUp() override {
        if (const std::string reason = StackUnavailableReason(); !reason.empty()) GTEST_SKIP() << reason;
        if (!PathExists(kFirefox)) GTEST_SKIP() << kFirefox << " is missing: install firefox-esr (scripts/setup-deps.sh)";
        // Firefox is never run where it could reach anything but loopback.
        if (const std::string reason = LoopbackNamespaceUnavailableReason(); !reason.empty())
            GTEST_SKIP() << "Firefox runs only in a loopback-only network namespace: " << reason;
    }
};

// Opens the site in Firefox, closes Firefox as a user would and checks that the launcher then
// ended everything and left the user's Mozilla folders as they were.
TEST_P(FirefoxEndToEnd, OpensTheSiteInTheRunsProfileAndItsCloseEndsTheRunLeavingTheUsersFoldersAsTheyWere) {
    const FirefoxCase& c = GetParam();
    StackOptions options;
    options.browserType = c.browserType;
    options.serverName = c.serverName;
    // The default browser as the desktop names it. Firefox runs headless, so the display only has
    // to be named: the launcher opens a browser only when one is. BROWSER names a program that
    // would end the run at once, so the page is only seen when the desktop's choice was taken.
    if (c.desktopDefault) options.environment = {"DISPLAY=:97", "WAYLAND_DISPLAY", "BROWSER=/bin/false"};
    options.loopbackOnlyNetwork = true;
    options.ownHome = true;
    options.environment.insert(options.environment.end(), kFirefoxGuards.begin(), kFirefoxGuards.end());
    StackRun run(options);
    ASSERT_EQ(run.Prepare(), "");
    if (c.userRanFirefox) {
        ASSERT_EQ(MakeUserProfile(run), "");
        ASSERT_EQ(ProfileEntries(FirefoxFolder(run), "user").size(), 1u);
    }
    if (c.desktopDefault) {
        ASSERT_EQ(SetDesktopDefaultToFirefox(run), "");
    }
    const FolderSnapshot before = MozillaPlaces(run);

    ASSERT_TRUE(run.StartLauncher());
    ASSERT_TRUE(run.WaitForVisit("/e2e.php ", kPageWithinMs)) << run.LauncherStderr() << ReadFile(run.Work("trace.txt"));
    const auto visited = std::chrono::steady_clock::now();
    const std::string visits = run.Visits();
    EXPECT_NE(visits.find("Firefox/"), std::string::npos) << visits;
    // The run's profile lies in the run folder while Firefox shows the site; the user's folders
    // name no profile of the run.
    EXPECT_TRUE(PathExists(run.RunFolder() + "browser-profile/prefs.js")) << run.RunFolder();
    if (c.userRanFirefox) {
        EXPECT_EQ(ProfileEntries(FirefoxFolder(run), "user").size(), 1u);
        EXPECT_EQ(ReadFile(FirefoxFolder(run) + "profiles.ini"), before.at(".mozilla/firefox/profiles.ini").substr(5));
    }

    std::vector<LauncherWatch::Process> open;
    ASSERT_TRUE(WaitUntil([&] {
        open.clear();
        for (const auto& firefox : run.Watch().ChildrenNamed(kFirefoxName))
            if (!firefox.gone) open.push_back(firefox);
        return open.size() == 1;
    }, 10000)) << open.size() << " Firefox processes of the launcher's run";
    // The user closes the window.
    std::this_thread::sleep_until(visited + kUserReadsFor);
    kill(open[0].pid, SIGTERM);

    EXPECT_EQ(run.Launcher().WaitForExit(kExitWithinMs), 0) << run.LauncherStderr();
    run.Watch().Stop();
    for (const auto& process : run.Watch().Processes())
        EXPECT_FALSE(IsAlive(process.pid)) << process.name << " " << process.pid << " still runs";
    EXPECT_TRUE(run.Watch().RunFolderSeen().has_value());
    EXPECT_FALSE(PathExists(run.RunFolder())) << run.RunFolder();
    EXPECT_EQ(Differences(before, MozillaPlaces(run)), "");
}

INSTANTIATE_TEST_SUITE_P(
    , FirefoxEndToEnd,
    testing::Values(FirefoxCase{"FirefoxInAHomeThatRanIt", "FIREFOX", false, true, "Tarnel Demo "},
                    FirefoxCase{"DesktopDefaultInAHomeThatNeverRanIt", "DEFAULT", true, false, "Tarnel Démo Ünï "},
                    FirefoxCase{"FirefoxInAHomeThatNeverRanIt", "FIREFOX", false, false, "Tarnel Demo "}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace e2e
