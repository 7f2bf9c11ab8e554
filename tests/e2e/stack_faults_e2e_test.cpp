// The whole launcher with the real stack under faults of the machine around it: a web server that
// will not start, a read-only medium, a hosts file that cannot be written, a full disk, settings
// files of junk, two launchers at once and links planted into the run folder while it is deleted.
// Each case ends with the machine as it was: every process of the run ended (by id), the run folder
// and the run's record gone, the additional file and the user's files byte for byte as before.
// Read-only mounts, small file systems and a private /etc live in a mount namespace that only the
// launcher sees.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <thread>
#include <vector>

#include "e2e/machine_check.h"
#include "e2e/process_table.h"
#include "e2e/stack_run.h"
#include "support/wait_until.h"

namespace fs = std::filesystem;

namespace e2e {
namespace {

constexpr int kPageWithinMs = 60000;
constexpr int kExitWithinMs = 60000;
// The launcher gives a web server that never answers this long before it says so.
constexpr int kNoAnswerReportedWithinMs = 120000;
constexpr const char* kHostName = "tarnel-e2e.invalid";

// Relative path -> contents (a link: "-> target") of everything below folder, links not followed.
using FolderSnapshot = std::map<std::string, std::string>;

FolderSnapshot Snapshot(const std::string& folder) {
    FolderSnapshot files;
    std::error_code error;
    for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        const std::string relative = fs::relative(it->path(), folder).string();
        if (it->is_symlink())
            files[relative] = "-> " + fs::read_symlink(it->path()).string();
        else if (it->is_regular_file())
            files[relative] = ReadFile(it->path().string());
        else
            files[relative] = "<folder>";
    }
    return files;
}

void WriteFile(const std::string& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
}

// Shell-quoted for single quotes.
std::string Quoted(const std::string& text) {
    std::string quoted = "'";
    for (const char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

void ReplaceAllInPlace(std::string& text, const std::string& from, const std::string& to) {
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

// A hosts file of the machine's own: this machine's name resolves to loopback (so the launcher's
// "machine address" is a loopback one), CR LF and LF line ends, no final line end, and padded to
// just under one page, so that the launcher's block needs a page more than the file has.
std::string HostsFixture() {
    char name[256] = {};
    gethostname(name, sizeof name - 1);
    std::string text = "127.0.0.1\tlocalhost\r\n127.0.1.1\t" + std::string(name) + "\n# the machine's own\n";
    while (text.size() < 4000) text += "# padding line that a user wrote into this file long ago\n";
    return text + "::1\tip6-localhost";
}

class StackFaultScenarios : public testing::Test {
protected:
    void SetUp() override {
        if (const std::string reason = StackUnavailableReason(); !reason.empty()) GTEST_SKIP() << reason;
    }

    static void SkipWithoutMountNamespaces() {
        if (const std::string reason = MountNamespace::UnavailableReason(); !reason.empty()) GTEST_SKIP() << reason;
        if (const std::string reason = LoopbackNamespaceUnavailableReason(); !reason.empty()) GTEST_SKIP() << reason;
    }

    // Shell lines that give the namespace a copy of /etc of its own, with `hosts` as its hosts file,
    // so nothing the launcher does to /etc reaches the machine's. The copy is run.Work("etc").
    static std::string PrivateEtc(const StackRun& run, const std::string& hosts) {
        WriteFile(run.Work("hosts-fixture"), hosts);
        const std::string etc = Quoted(run.Work("etc"));
        return "mkdir " + etc + "\ncp -a /etc/. " + etc + "\ncp " + Quoted(run.Work("hosts-fixture")) + " " + etc +
               "/hosts\nmount --bind " + etc + " /etc\n";
    }

    // Waits for the launcher to end by itself; it must not have crashed.
    static void ExpectEndsWithZero(StackRun& run) {
        EXPECT_EQ(run.Launcher().WaitForExit(kExitWithinMs), 0) << run.LauncherStderr() << run.Trace();
    }
};

// The web server exits at once on a directive it does not know. The launcher waits its time,
// says the site did not answer and where the servers' messages are, and the shutdown ends clean.
TEST_F(StackFaultScenarios, WebServerThatWillNotStartIsReportedWithItsLogsAndTheShutdownEndsClean) {
    StackOptions options;
    options.keepRunningAfterBrowserClose = true;
    StackRun run(options);
    ASSERT_EQ(run.Prepare(), "");
    std::ofstream(run.Medium("server/config_tpl/httpd.conf"), std::ios::app) << "\nTarnelNoSuchDirective on\n";
    ASSERT_TRUE(run.StartLauncher());

    const std::string report = "did not answer; the servers' messages are in " + run.RunFolder() + "\n";
    ASSERT_TRUE(WaitUntil([&] { return run.LauncherStderr().find(report) != std::string::npos; },
                          kNoAnswerReportedWithinMs))
        << run.LauncherStderr();
    // The folder named holds the web server's own words on what stopped it.
    EXPECT_NE(ReadFile(run.RunFolder() + "web-server.log").find("TarnelNoSuchDirective"), std::string::npos)
        << ReadFile(run.RunFolder() + "web-server.log");
    const auto webServers = run.Watch().ChildrenNamed("Apache");
    ASSERT_FALSE(webServers.empty());
    for (const auto& server : webServers) EXPECT_FALSE(IsAlive(server.pid));
    EXPECT_EQ(run.BrowserSave().find(" 200 OK"), std::string::npos) << run.BrowserSave();

    EXPECT_EQ(run.RequestShutdown(), 0);
    ExpectEndsWithZero(run);
    ExpectMachineAsBefore(run, {Ended(run)});
}

// ---- a medium the launcher cannot write ----

struct ReadOnlyMediumCase {
    const char* name;
    std::vector<SettingValue> settings;
    bool siteServed;
};

class ReadOnlyMedium : public StackFaultScenarios, public testing::WithParamInterface<ReadOnlyMediumCase> {};

TEST_P(ReadOnlyMedium, RunsWhatItCanAndLeavesNothing) {
    SkipWithoutMountNamespaces();
    StackOptions options;
    options.settings = GetParam().settings;
    options.loopbackOnlyNetwork = true;
    StackRun run(options);
    ASSERT_EQ(run.Prepare(), "");
    MountNamespace mounts;
    const std::string medium = Quoted(run.Medium());
    ASSERT_EQ(mounts.Start("mount --bind " + medium + " " + medium + "\nmount -o remount,bind,ro " + medium,
                           run.Work()),
              "");
    ASSERT_NE(mounts.Run("touch " + Quoted(run.Medium("probe"))), 0) << "the medium is writable in the namespace";
    run.UseMounts(&mounts);
    const FolderSnapshot before = Snapshot(run.Medium());
    ASSERT_TRUE(run.StartLauncher());

    if (GetParam().siteServed) {
        // The database is copied into the run folder and served from there.
        ASSERT_TRUE(run.WaitForPage(kPageWithinMs)) << run.LauncherStderr();
        EXPECT_NE(run.BrowserSave().find("\nvalue=stored-in-db@" + std::to_string(run.DatabasePort()) + "\n"),
                  std::string::npos)
            << run.BrowserSave();
    } else {
        // The servers' configuration cannot be written where the settings want it: the web server
        // gets none and never answers. The launcher waits for it until it is closed.
        ASSERT_TRUE(WaitUntil([&] { return run.Trace().find("waiting for connect") != std::string::npos; },
                              kPageWithinMs))
            << run.Trace();
        EXPECT_NE(run.Trace().find("/conf/httpd.conf not written"), std::string::npos)
            << run.Trace();
        EXPECT_TRUE(WaitUntil([&] {
            const auto servers = run.Watch().ChildrenNamed("Apache");
            return !servers.empty() && !IsAlive(servers[0].pid);
        }, 10000)) << "the web server runs without its configuration";
        EXPECT_EQ(run.RequestShutdown(), 0);
    }
    ExpectEndsWithZero(run);
    ExpectMachineAsBefore(run, {Ended(run)});
    EXPECT_EQ(Snapshot(run.Medium()), before);
}

INSTANTIATE_TEST_SUITE_P(
    WithTheDatabaseMirrored, ReadOnlyMedium,
    testing::Values(ReadOnlyMediumCase{"ConfigurationInTheRunFolder", {{"database", "LocalMirror", "1"}}, true},
                    ReadOnlyMediumCase{"ConfigurationOnTheMedium",
                                       {{"database", "LocalMirror", "1"}, {"General", "StartLocal", "1"}}, false}),
    [](const testing::TestParamInfo<ReadOnlyMediumCase>& info) { return std::string(info.param.name); });

// ---- a hosts file the launcher cannot write ----

struct HostsFileCase {
    const char* name;
    // Shell lines run after /etc is the namespace's own copy; "" leaves its hosts file writable.
    std::string setup;
    bool entryWritten;
};

class HostsFile : public StackFaultScenarios, public testing::WithParamInterface<HostsFileCase> {};

// The site's own host name needs an entry. Where it cannot be written the run goes on with
// 127.0.0.1; either way the hosts file ends byte for byte as it was and nothing is left beside it.
TEST_P(HostsFile, FallsBackToTheAddressAndEndsAsItWas) {
    SkipWithoutMountNamespaces();
    StackOptions options;
    options.settings = {{"http", "HostName", kHostName}};
    options.loopbackOnlyNetwork = true;
    StackRun run(options);
    ASSERT_EQ(run.Prepare(), "");
    MountNamespace mounts;
    const std::string hosts = HostsFixture();
    std::string setup = PrivateEtc(run, hosts) + GetParam().setup;
    ReplaceAllInPlace(setup, "$SMALL", Quoted(run.Work("small")));
    ASSERT_EQ(mounts.Start(setup, run.Work()), "");
    // An immutable file cannot be removed with the run's folder.
    struct Unfreeze {
        const std::string file;
        ~Unfreeze() { std::system(("chattr -i " + file + " 2>/dev/null").c_str()); }
    } unfreeze{Quoted(run.Work("etc/hosts"))};
    const std::string listFiles = "ls -A /etc; ls -A " + Quoted(run.Work("small")) + " 2>/dev/null; true";
    std::string listing;
    ASSERT_EQ(mounts.Run(listFiles, &listing), 0);
    run.UseMounts(&mounts);
    ASSERT_TRUE(run.StartLauncher());

    ASSERT_TRUE(run.WaitForPage(kPageWithinMs)) << run.LauncherStderr() << run.Trace();
    const std::string host = GetParam().entryWritten ? kHostName : "127.0.0.1";
    EXPECT_EQ(run.BrowserSave().rfind("http://" + host + ":" + std::to_string(run.WebPort()) + "/", 0), 0u)
        << run.BrowserSave();
    EXPECT_NE(run.BrowserSave().find(" 200 OK\r\n"), std::string::npos) << run.BrowserSave();
    const bool fellBack = run.Trace().find(std::string("hosts entry for ") + kHostName + " not written, using 127.0.0.1") !=
                          std::string::npos;
    EXPECT_EQ(fellBack, !GetParam().entryWritten) << run.Trace();
    ExpectEndsWithZero(run);
    ExpectMachineAsBefore(run, {Ended(run)});

    std::string after;
    ASSERT_EQ(mounts.Run("cat /etc/hosts", &after), 0);
    EXPECT_EQ(after, hosts);
    std::string listingAfter;
    ASSERT_EQ(mounts.Run(listFiles, &listingAfter), 0);
    EXPECT_EQ(listingAfter, listing) << "files were left in /etc or beside the hosts file";
}

// The full disk: a file system of 64 KiB filled up, the hosts file on it mounted over /etc/hosts
// (so it can only be written in place), and the launcher's block needs a page more than the file.
INSTANTIATE_TEST_SUITE_P(
    WritableReadOnlyAndFull, HostsFile,
    testing::Values(
        HostsFileCase{"Writable", "", true},
        HostsFileCase{"ReadOnlyMount", "mount --bind /etc/hosts /etc/hosts\nmount -o remount,bind,ro /etc/hosts\n",
                      false},
        HostsFileCase{"Immutable", "chattr +i /etc/hosts\n", false},
        HostsFileCase{"OnAFullDisk",
                      "mkdir $SMALL\nmount -t tmpfs -o size=64k tmpfs $SMALL\ncp /etc/hosts $SMALL/hosts\n"
                      "dd if=/dev/zero of=$SMALL/filler bs=4096 2>/dev/null || true\n"
                      "mount --bind $SMALL/hosts /etc/hosts\n",
                      false}),
    [](const testing::TestParamInfo<HostsFileCase>& info) { return std::string(info.param.name); });

// The local mirror goes to a file system too small for the medium's databases: the copy stops
// half-way, the run goes on and ends, the medium's database files are as they were and the
// half-made mirror is deleted with the rest.
TEST_F(StackFaultScenarios, FullDiskWhileTheMirrorIsCopiedKeepsTheMediumAndLeavesNothing) {
    SkipWithoutMountNamespaces();
    StackOptions options;
    options.loopbackOnlyNetwork = true;
    StackRun run(options);
    run.AddSettings({{"database", "LocalMirror", "1"},
                     {"database", "MirrorFolder", run.Work("small/mirror")},
                     {"database", "DeleteDatabaseFiles", "1"}});
    ASSERT_EQ(run.Prepare(), "");
    MountNamespace mounts;
    const std::string small = Quoted(run.Work("small"));
    ASSERT_EQ(mounts.Start("mkdir " + small + "\nmount -t tmpfs -o size=4m tmpfs " + small, run.Work()), "");
    run.UseMounts(&mounts);
    const FolderSnapshot databases = Snapshot(run.Medium("dbdir"));
    const FolderSnapshot systemDatabase = Snapshot(run.Medium("server/mysql/data"));
    ASSERT_FALSE(databases.empty());
    ASSERT_TRUE(run.StartLauncher());

    ASSERT_TRUE(run.WaitForPage(kPageWithinMs)) << run.LauncherStderr();
    ExpectEndsWithZero(run);
    EXPECT_NE(run.Trace().find("is incomplete"), std::string::npos) << run.Trace();
    ExpectMachineAsBefore(run, {Ended(run)});
    EXPECT_TRUE(Snapshot(run.Medium("dbdir")) == databases) << "the medium's databases changed";
    EXPECT_TRUE(Snapshot(run.Medium("server/mysql/data")) == systemDatabase) << "the system database changed";
    std::string left;
    ASSERT_EQ(mounts.Run("ls -A " + small, &left), 0);
    EXPECT_EQ(left, "") << "left on the small file system";
}

// ---- settings files of junk ----

struct JunkSettingsCase {
    const char* name;
    std::function<std::string(const std::string& valid)> contents;
    bool deletesRunFolder;  // the settings still ask for the run folder to be deleted
    bool siteAnnounced;     // the settings still describe a site that works
};

class JunkSettings : public StackFaultScenarios, public testing::WithParamInterface<JunkSettingsCase> {};

// The launcher starts on what it can read or refuses, in bounded time, and whatever it started is
// ended by a shutdown request. Settings it cannot read fall back to the defaults: the launcher's
// network holds only loopback and its /etc names this machine 127.0.0.1, so the default address
// stays on loopback too.
TEST_P(JunkSettings, StartOrRefuseCleanlyAndLeaveNothing) {
    SkipWithoutMountNamespaces();
    StackOptions options;
    options.loopbackOnlyNetwork = true;
    options.browserType = "DEFAULT";
    options.environment = {"DISPLAY", "WAYLAND_DISPLAY"};
    StackRun run(options);
    ASSERT_EQ(run.Prepare(), "");
    WriteFile(run.Medium("vur_config.ini"), GetParam().contents(ReadFile(run.Medium("vur_config.ini"))));
    char name[256] = {};
    gethostname(name, sizeof name - 1);
    MountNamespace mounts;
    ASSERT_EQ(mounts.Start(PrivateEtc(run, "127.0.0.1\tlocalhost\n127.0.0.1\t" + std::string(name) + "\n"), run.Work()),
              "");
    run.UseMounts(&mounts);
    const auto started = std::chrono::steady_clock::now();
    ASSERT_TRUE(run.StartLauncher());

    // Running with the site announced, or ended.
    ASSERT_TRUE(WaitUntil([&] {
        return run.LauncherStdout().find(": the site is at ") != std::string::npos || !run.Launcher().Running();
    }, kPageWithinMs))
        << run.LauncherStderr() << run.Trace();
    RecordProperty("startup_ms", static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                      std::chrono::steady_clock::now() - started)
                                                      .count()));
    const bool announced = run.LauncherStdout().find(": the site is at ") != std::string::npos;
    std::printf("%s: %s\n", GetParam().name, announced ? "the site was announced" : "the launcher ended by itself");
    EXPECT_TRUE(announced || !GetParam().siteAnnounced) << run.LauncherStderr() << run.Trace();
    if (run.Launcher().Running()) {
        EXPECT_EQ(run.RequestShutdown(), 0);
    }
    const auto code = run.Launcher().WaitForExit(kExitWithinMs);
    ASSERT_TRUE(code.has_value()) << "the launcher hangs";
    EXPECT_LT(*code, 128) << "the launcher crashed: " << run.LauncherStderr();
    const RunTrace trace = Ended(run);
    if (!GetParam().deletesRunFolder) {
        // Kept by the default setting, as a run with those settings would.
        std::error_code error;
        fs::remove_all(trace.runFolder, error);
    }
    ExpectMachineAsBefore(run, {trace});
}

INSTANTIATE_TEST_SUITE_P(
    TenMegabytesAndRandomBytes, JunkSettings,
    testing::Values(
        JunkSettingsCase{"TenMegabytesAfterTheSettings",
                         [](const std::string& valid) {
                             std::string text = valid;
                             for (int i = 0; text.size() < 10 * 1024 * 1024; ++i)
                                 text += "[Junk" + std::to_string(i % 97) + "]\nKey" + std::to_string(i) + "=" +
                                         std::string(200, 'x') + "\n";
                             return text + std::string(1024 * 1024, 'y');  // and a last line of 1 MB
                         },
                         true, true},
        JunkSettingsCase{"RandomBytes",
                         [](const std::string&) {
                             std::mt19937 random(20261213);
                             std::string text(1024 * 1024, '\0');
                             for (char& c : text) c = static_cast<char>(random());
                             return text;
                         },
                         false, false}),
    [](const testing::TestParamInfo<JunkSettingsCase>& info) { return std::string(info.param.name); });

// Two launchers started together on one medium that allows a single instance: exactly one runs the
// stack, the other says another one runs and ends without starting or leaving anything.
TEST_F(StackFaultScenarios, TwoLaunchersAtOnceOnlyOneRunsTheStack) {
    StackRun run(StackOptions{});
    run.AddSettings({{"General", "AllowOnlySingleInstance", "1"}});
    ASSERT_EQ(run.Prepare(), "");
    ChildProcess second;
    ASSERT_TRUE(run.StartLauncher());
    ASSERT_TRUE(run.StartAnotherLauncher(second, run.Work("second-stderr.txt")));
    LauncherWatch secondWatch(static_cast<int>(second.Id()), run.RunFolderOf(second.Id()));

    const auto firstCode = run.Launcher().WaitForExit(kPageWithinMs + kExitWithinMs);
    const auto secondCode = second.WaitForExit(kExitWithinMs);
    ASSERT_TRUE(firstCode.has_value() && secondCode.has_value()) << "a launcher hangs";
    const std::string refusal = "An instance of " + run.ServerName() + " is already running";
    const std::string stderrs[] = {run.LauncherStderr(), ReadFile(run.Work("second-stderr.txt"))};
    const int winner = *firstCode == 0 ? 0 : 1;
    EXPECT_EQ(std::min(*firstCode, *secondCode), 0) << stderrs[0] << stderrs[1];
    EXPECT_EQ(std::max(*firstCode, *secondCode), 1) << stderrs[0] << stderrs[1];
    EXPECT_EQ(stderrs[winner].find(refusal), std::string::npos) << stderrs[winner];
    EXPECT_NE(stderrs[1 - winner].find(refusal), std::string::npos) << stderrs[1 - winner];
    const RunTrace traces[] = {Ended(run), Ended(secondWatch, run.RunFolderOf(second.Id()))};
    // Before the wrapper that gives a launcher its own network becomes the launcher, it runs "ip"
    // (named after its shell until it has exec'd); a copy of the launcher that runs no program
    // (the leak checker's tracer at exit, under the sanitizers) keeps the launcher's name. None
    // of them is a program the launcher started.
    std::vector<std::string> started;
    for (const auto& process : traces[1 - winner].processes)
        if (process.name != "ip" && process.name != "sh" && process.name != "tarnel")
            started.push_back(process.name + " " + std::to_string(process.pid));
    EXPECT_TRUE(started.empty()) << "the refused launcher started processes: " << testing::PrintToString(started);
    EXPECT_NE(run.BrowserSave().find("\nvalue=stored-in-db@"), std::string::npos) << run.BrowserSave();
    ExpectMachineAsBefore(run, {traces[0], traces[1]});
}

// While the shutdown runs, links are planted into the run folder: one to a folder outside, a
// sub-folder replaced by a link to another, a file replaced by a link to a file outside. The run
// folder goes; what the links point to stays as it was.
TEST_F(StackFaultScenarios, LinksPlantedIntoTheRunFolderDuringTheShutdownReachNothingOutside) {
    StackOptions options;
    options.keepRunningAfterBrowserClose = true;
    StackRun run(options);
    ASSERT_EQ(run.Prepare(), "");
    const std::string outside = run.Work("outside/");
    fs::create_directories(outside + "folder");
    WriteFile(outside + "canary.txt", "the user's file");
    WriteFile(outside + "folder/inner.txt", "another file of the user");
    const FolderSnapshot before = Snapshot(outside);
    ASSERT_TRUE(run.StartLauncher());
    ASSERT_TRUE(run.WaitForPage(kPageWithinMs)) << run.LauncherStderr();
    const std::string folder = run.RunFolder();
    ASSERT_TRUE(PathExists(folder + "session") && PathExists(folder + "httpd.conf"));

    EXPECT_EQ(run.RequestShutdown(), 0);
    // The shutdown pauses for seconds after stopping the servers before it deletes the folder.
    std::error_code error;
    fs::create_directory_symlink(outside, folder + "planted", error);
    ASSERT_FALSE(error) << error.message();
    fs::remove_all(folder + "session", error);
    fs::create_directory_symlink(outside + "folder", folder + "session", error);
    ASSERT_FALSE(error) << error.message();
    fs::remove(folder + "httpd.conf", error);
    fs::create_symlink(outside + "canary.txt", folder + "httpd.conf", error);
    ASSERT_FALSE(error) << error.message();
    ASSERT_TRUE(PathExists(folder + "planted")) << "the run folder went before the links were planted";

    ExpectEndsWithZero(run);
    ExpectMachineAsBefore(run, {Ended(run)});
    EXPECT_EQ(Snapshot(outside), before);
}

}  // namespace
}  // namespace e2e
