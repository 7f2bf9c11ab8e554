// The launcher with the real web server, PHP and database server, each test on a medium, ports,
// temporary and runtime folders of its own, so that ctest runs them side by side.
#include <gtest/gtest.h>

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "e2e/process_table.h"
#include "e2e/stack_run.h"
#include "support/test_paths.h"

namespace e2e {
namespace {

constexpr int kPageWithinMs = 60000;
constexpr int kExitWithinMs = 60000;
constexpr const char* kWebServerName = "Apache";
constexpr const char* kDatabaseServerName = "mysqld";

class StackEndToEnd : public testing::Test {
protected:
    void SetUp() override {
        if (const std::string reason = StackUnavailableReason(); !reason.empty()) GTEST_SKIP() << reason;
    }

    // Lays out the medium and starts the launcher on it.
    void Start(StackRun& run) {
        const std::string problem = run.Prepare();
        ASSERT_EQ(problem, "");
        ASSERT_TRUE(run.StartLauncher());
    }

    // The site's address; port 80 is the scheme's own and is left out.
    static std::string Url(int port) {
        return "http://127.0.0.1" + (port == 80 ? std::string() : ":" + std::to_string(port)) + "/e2e.php";
    }

    // The stand-in browser's first line is the address it was given, then the server's answer.
    static void ExpectPageFromTheStack(const StackRun& run, int webPort) {
        const std::string saved = run.BrowserSave();
        EXPECT_EQ(saved.substr(0, saved.find('\n')), Url(webPort));
        EXPECT_NE(saved.find(" 200 OK\r\n"), std::string::npos) << saved;
        EXPECT_NE(saved.find("\nvalue=stored-in-db@" + std::to_string(run.DatabasePort()) + "\n"), std::string::npos)
            << saved;
    }

    // Both servers ran under the launcher: the ids in the run folder's pid files are processes it
    // started, the web server with its workers.
    static void ExpectServersWereWatched(LauncherWatch& watch) {
        const auto web = watch.PidFromFile("httpd.pid");
        const auto database = watch.PidFromFile("dbserver/mysqld.pid");
        ASSERT_TRUE(web.has_value());
        ASSERT_TRUE(database.has_value());
        const auto webServers = watch.Named(kWebServerName);
        const auto databaseServers = watch.Named(kDatabaseServerName);
        auto holds = [](const std::vector<LauncherWatch::Process>& list, int pid) {
            return std::any_of(list.begin(), list.end(), [&](const auto& p) { return p.pid == pid; });
        };
        EXPECT_TRUE(holds(webServers, *web)) << "httpd.pid " << *web;
        EXPECT_GE(webServers.size(), 2u) << "the web server's workers were not seen";
        EXPECT_TRUE(holds(databaseServers, *database)) << "mysqld.pid " << *database;
    }

    // Every process the launcher started, its servers' workers included, has ended.
    static void ExpectEverythingEnded(LauncherWatch& watch) {
        for (const auto& process : watch.Processes())
            EXPECT_FALSE(IsAlive(process.pid)) << process.name << " " << process.pid << " still runs";
    }

    // The run's temporary folder existed and is gone; the additional file is back as it was.
    static void ExpectCleanedUp(StackRun& run) {
        EXPECT_TRUE(run.Watch().RunFolderSeen().has_value());
        EXPECT_FALSE(PathExists(run.RunFolder())) << run.RunFolder();
        EXPECT_EQ(ReadFile(run.Medium("htdocs/e2e-extra.txt")), StackRun::kExtraFileOriginal);
        EXPECT_FALSE(PathExists(run.Medium("htdocs/e2e-extra.txt.bak")));
    }

    static std::optional<int> EndedWith(StackRun& run) {
        const auto code = run.Launcher().WaitForExit(kExitWithinMs);
        run.Watch().Stop();
        return code;
    }
};

TEST_F(StackEndToEnd, WholeLifeServesThePageFromTheDatabaseAndUndoesEverything) {
    StackOptions options;
    options.browserHoldMs = 1000;  // long enough to look at the medium while the stack runs
    StackRun run(options);
    Start(run);
    ASSERT_TRUE(run.WaitForPage(kPageWithinMs)) << run.LauncherStderr();
    EXPECT_EQ(ReadFile(run.Medium("htdocs/e2e-extra.txt")), run.ExtraFileRewritten(run.WebPort()));
    // The run folder's logs and files are closed to every account but the launcher's; a root run
    // lets its web workers' group pass to PHP's session folder.
    struct stat folder {};
    ASSERT_EQ(stat(run.RunFolder().c_str(), &folder), 0) << run.RunFolder();
    const group* workers = getgrnam("www-data");
    if (geteuid() == 0 && workers) {
        EXPECT_EQ(folder.st_mode & 07777, 0710u);
        EXPECT_EQ(folder.st_gid, workers->gr_gid);
    } else {
        EXPECT_EQ(folder.st_mode & 07777, 0700u);
    }

    EXPECT_EQ(EndedWith(run), 0) << run.LauncherStderr();
    ExpectPageFromTheStack(run, run.WebPort());
    ExpectServersWereWatched(run.Watch());
    ExpectEverythingEnded(run.Watch());
    ExpectCleanedUp(run);
}

// Closing the launcher while the browser is open: the browser goes first, then the servers, and
// only then is the run's folder removed.
class StackClosedWhileBrowserOpen : public StackEndToEnd, public testing::WithParamInterface<const char*> {};

TEST_P(StackClosedWhileBrowserOpen, EndsTheBrowserThenTheServersThenCleansUp) {
    StackOptions options;
    options.browserHoldMs = 60000;
    StackRun run(options);
    Start(run);
    ASSERT_TRUE(run.WaitForPage(kPageWithinMs)) << run.LauncherStderr();
    ASSERT_TRUE(WaitUntil([&] { return !run.Watch().ChildrenNamed(StackRun::kBrowserName).empty(); }, 5000));

    const std::string how = GetParam();
    if (how == "SIGTERM") {
        run.Terminate();
    } else if (how == "Ctrl+C twice") {
        // The second one arrives while the shutdown pauses: it must not cut the shutdown short.
        run.Signal(SIGINT);
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        run.Signal(SIGINT);
    } else {
        EXPECT_EQ(run.RequestShutdown(), 0);
    }
    EXPECT_EQ(EndedWith(run), 0) << run.LauncherStderr();

    ExpectPageFromTheStack(run, run.WebPort());
    ExpectServersWereWatched(run.Watch());
    ExpectEverythingEnded(run.Watch());
    ExpectCleanedUp(run);

    const auto browsers = run.Watch().ChildrenNamed(StackRun::kBrowserName);
    ASSERT_EQ(browsers.size(), 1u);
    ASSERT_TRUE(browsers[0].gone.has_value());
    const auto folderGone = run.Watch().RunFolderGone();
    ASSERT_TRUE(folderGone.has_value());
    for (const char* name : {kWebServerName, kDatabaseServerName}) {
        for (const auto& server : run.Watch().Named(name)) {
            ASSERT_TRUE(server.gone.has_value()) << name << " " << server.pid;
            EXPECT_LE(*browsers[0].gone, *server.gone) << name << " " << server.pid << " ended before the browser";
            EXPECT_LT(*server.gone, *folderGone) << name << " " << server.pid << " outlived the clean-up";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(ByRequestAndBySignal, StackClosedWhileBrowserOpen, testing::Values("shutdown", "SIGTERM", "Ctrl+C twice"));

// The machine's default browser without a display: no browser opens, the launcher prints the
// site's address and serves it until it is closed.
class StackWithoutDisplay : public StackEndToEnd, public testing::WithParamInterface<const char*> {};

TEST_P(StackWithoutDisplay, PrintsTheAddressAndServesTheSiteUntilClosed) {
    StackOptions options;
    options.browserType = "DEFAULT";
    options.environment = {"DISPLAY", "WAYLAND_DISPLAY"};
    StackRun run(options);
    Start(run);
    const std::string announced = run.ServerName() + ": the site is at " + Url(run.WebPort()) + "\n";
    ASSERT_TRUE(WaitUntil([&] { return run.LauncherStdout().find(announced) != std::string::npos; }, kPageWithinMs))
        << run.LauncherStdout() << run.LauncherStderr();

    // Longer than the shutdown would need to stop both servers.
    std::this_thread::sleep_for(std::chrono::milliseconds(2000));
    ASSERT_TRUE(run.Launcher().Running()) << run.LauncherStderr();
    const std::string page = HttpGet(run.WebPort(), "/e2e.php");
    EXPECT_NE(page.find("\nvalue=stored-in-db@" + std::to_string(run.DatabasePort()) + "\n"), std::string::npos) << page;
    EXPECT_EQ(run.Visits(), "/e2e.php -\n") << "the page was asked for by something else than this test";
    for (const auto& process : run.Watch().Processes())
        EXPECT_TRUE(process.name == kWebServerName || process.name == kDatabaseServerName)
            << process.name << " " << process.pid << " was started";

    if (std::string(GetParam()) == "SIGTERM")
        run.Terminate();
    else
        EXPECT_EQ(run.RequestShutdown(), 0);
    EXPECT_EQ(EndedWith(run), 0) << run.LauncherStderr();
    ExpectServersWereWatched(run.Watch());
    ExpectEverythingEnded(run.Watch());
    ExpectCleanedUp(run);
}

INSTANTIATE_TEST_SUITE_P(ByRequestAndBySignal, StackWithoutDisplay, testing::Values("shutdown", "SIGTERM"));

TEST_F(StackEndToEnd, MandatoryPortTakenStartsNoServerAndACloseStillCleansUp) {
    const int port = FreeLoopbackPort();
    const PortHolder taken(port);
    ASSERT_TRUE(taken.Held());
    StackOptions options;
    options.webPort = port;
    options.portMandatory = true;
    StackRun run(options);
    Start(run);

    const std::string message = "Error: Port is already in use. " + run.ServerName() + " can't be started\n";
    ASSERT_TRUE(WaitUntil([&] { return run.LauncherStderr().find(message) != std::string::npos; }, 30000))
        << run.LauncherStderr();
    // Time for anything that would still start.
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    for (const auto& process : run.Watch().Processes()) ADD_FAILURE() << process.name << " was started";
    EXPECT_FALSE(PathExists(run.Work("browser.txt")));
    EXPECT_TRUE(PathExists(run.RunFolder()));
    EXPECT_EQ(ReadFile(run.Medium("htdocs/e2e-extra.txt")), StackRun::kExtraFileOriginal);

    // The launcher waits to be closed, and the close undoes what the start-up did before it stopped.
    ASSERT_TRUE(run.Launcher().Running());
    EXPECT_EQ(run.RequestShutdown(), 0);
    EXPECT_EQ(EndedWith(run), 0) << run.LauncherStderr();
    ExpectCleanedUp(run);
}

TEST_F(StackEndToEnd, TakenPortMovesToTheNextCandidateEverywhere) {
    const int port = FreeLoopbackPort();
    const PortHolder taken(port);
    ASSERT_TRUE(taken.Held());
    // The launcher tries these in order after the configured port.
    int expected = 0;
    for (const int candidate : {80, 81, 8080, 8081})
        if (!PortAnswers(candidate)) {
            expected = candidate;
            break;
        }
    if (expected == 0) GTEST_SKIP() << "ports 80, 81, 8080 and 8081 are all taken on this machine";

    StackOptions options;
    options.webPort = port;
    options.browserHoldMs = 1000;
    StackRun run(options);
    Start(run);
    ASSERT_TRUE(run.WaitForPage(kPageWithinMs)) << run.LauncherStderr();

    const std::string httpdConf = ReadFile(run.RunFolder() + "httpd.conf");
    EXPECT_NE(httpdConf.find("Listen 127.0.0.1:" + std::to_string(expected) + "\n"), std::string::npos) << httpdConf;
    EXPECT_EQ(httpdConf.find(std::to_string(port)), std::string::npos) << httpdConf;
    EXPECT_EQ(ReadFile(run.Medium("htdocs/e2e-extra.txt")), run.ExtraFileRewritten(expected));
    const std::string saved = run.BrowserSave();
    EXPECT_NE(saved.find("\napache_port=" + std::to_string(expected) + "\n"), std::string::npos) << saved;
    EXPECT_NE(saved.find("\nbase_url=http://127.0.0.1:" + std::to_string(expected) + "\n"), std::string::npos) << saved;
    ExpectPageFromTheStack(run, expected);

    EXPECT_EQ(EndedWith(run), 0) << run.LauncherStderr();
    ExpectEverythingEnded(run.Watch());
    ExpectCleanedUp(run);
}

// The servers outlive the browser until the launcher is closed: where the settings ask for it, and
// where the browser handed the site to another one (it ended at once, as a wrapper does) even
// though they ask for the browser's close to end the run.
TEST_F(StackEndToEnd, ServersOutliveTheBrowserUntilTheLauncherClosesWhenAskedOrWhenTheBrowserHandedTheSiteOn) {
    for (const bool handedOn : {false, true}) {
        SCOPED_TRACE(handedOn ? "handed on" : "KeepRunningAfterBrowserClose=1");
        StackOptions options;
        options.keepRunningAfterBrowserClose = !handedOn;
        options.browserHandsOver = handedOn;
        StackRun run(options);
        Start(run);
        ASSERT_TRUE(run.WaitForPage(kPageWithinMs)) << run.LauncherStderr();
        ASSERT_TRUE(WaitUntil([&] {
            const auto browsers = run.Watch().ChildrenNamed(StackRun::kBrowserName);
            return browsers.size() == 1 && browsers[0].gone;
        }, 10000));

        // Longer than the shutdown would need to stop both servers.
        std::this_thread::sleep_for(std::chrono::milliseconds(2000));
        EXPECT_TRUE(run.Launcher().Running());
        for (const char* file : {"httpd.pid", "dbserver/mysqld.pid"}) {
            const auto pid = run.Watch().PidFromFile(file);
            ASSERT_TRUE(pid.has_value()) << file;
            EXPECT_TRUE(IsAlive(*pid)) << file;
        }
        const std::string again = HttpGet(run.WebPort(), "/e2e.php");
        EXPECT_NE(again.find("\nvalue=stored-in-db@" + std::to_string(run.DatabasePort()) + "\n"), std::string::npos)
            << again;

        if (handedOn) {
            EXPECT_NE(run.LauncherStdout().find("the browser handed the site to another browser"), std::string::npos)
                << run.LauncherStdout();
        }

        EXPECT_EQ(run.RequestShutdown(), 0);
        EXPECT_EQ(EndedWith(run), 0) << run.LauncherStderr();
        ExpectServersWereWatched(run.Watch());
        ExpectEverythingEnded(run.Watch());
        ExpectCleanedUp(run);
    }
}

// A database server that does not react to its administration tool is ended once the wait is
// over; a process of the same name outside the medium is left alone.
TEST_F(StackEndToEnd, DatabaseServerIgnoringItsToolIsEndedAfterTheWaitAndNothingElse) {
    StackRun run(StackOptions{});
    ASSERT_EQ(run.Prepare(), "");
    // The tool on the medium is a link into the system: replace the link, never write through it.
    const std::string tool = run.Medium("server/mysql/bin/mysqladmin");
    std::filesystem::remove(tool);
    {
        std::ofstream script(tool);
        script << "#!/bin/sh\necho \"$@\" >> '" << run.Work("admin-calls.txt") << "'\nexit 0\n";
    }
    std::filesystem::permissions(tool, std::filesystem::perms::owner_all | std::filesystem::perms::group_exec |
                                           std::filesystem::perms::others_exec);

    std::filesystem::create_directories(run.Work("elsewhere"));
    std::filesystem::copy_file(testing_support::HelperDir() + "tarnel_sleep_ms", run.Work("elsewhere/mysqld"));
    ChildProcess outsider;
    ASSERT_TRUE(outsider.Start(run.Work("elsewhere/mysqld"), {"60000"}));

    ASSERT_TRUE(run.StartLauncher());
    ASSERT_TRUE(run.WaitForPage(kPageWithinMs)) << run.LauncherStderr();
    EXPECT_EQ(EndedWith(run), 0) << run.LauncherStderr();

    ExpectPageFromTheStack(run, run.WebPort());
    const std::string calls = ReadFile(run.Work("admin-calls.txt"));
    EXPECT_NE(calls.find("--port=" + std::to_string(run.DatabasePort()) + " "), std::string::npos) << calls;
    EXPECT_NE(calls.find(" shutdown"), std::string::npos) << calls;

    const auto browsers = run.Watch().ChildrenNamed(StackRun::kBrowserName);
    const auto database = run.Watch().PidFromFile("dbserver/mysqld.pid");
    ASSERT_EQ(browsers.size(), 1u);
    ASSERT_TRUE(browsers[0].gone.has_value());
    ASSERT_TRUE(database.has_value());
    for (const auto& server : run.Watch().Named(kDatabaseServerName)) {
        if (server.pid != *database) continue;
        ASSERT_TRUE(server.gone.has_value());
        EXPECT_GE(server.goneAt - browsers[0].goneAt, std::chrono::milliseconds(9500))
            << "the database server was ended before the wait was over";
    }
    ExpectEverythingEnded(run.Watch());
    ExpectCleanedUp(run);
    EXPECT_TRUE(outsider.Running()) << "a process outside the medium was ended";
}

}  // namespace
}  // namespace e2e
