// The database server of a launcher run as root runs as an unprivileged account, may write files
// only into the run's own folder for that, and leaves the medium's data as it found it; a stored
// database user is the administration tool's account, never the server's system account.
#include <gtest/gtest.h>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <tuple>

#include "e2e/process_table.h"
#include "e2e/stack_run.h"
#include "support/child_process.h"
#include "support/test_paths.h"
#include "support/wait_until.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;

constexpr int kPageWithinMs = 60000;
constexpr int kExitWithinMs = 60000;
constexpr const char* kClient = "/usr/bin/mariadb";
constexpr const char* kSetPriv = "/usr/bin/setpriv";

using Owners = std::map<std::string, std::tuple<uid_t, gid_t, mode_t>>;

// Owner, group and mode of every entry below the folder, links as themselves.
Owners OwnersBelow(const std::string& folder) {
    Owners owners;
    std::error_code error;
    for (fs::recursive_directory_iterator at(folder, error), end; !error && at != end; at.increment(error)) {
        struct stat info{};
        if (lstat(at->path().c_str(), &info) == 0)
            owners[at->path().string()] = {info.st_uid, info.st_gid, info.st_mode & 07777};
    }
    return owners;
}

// The four user ids of a process ("Uid:" of /proc/PID/status): real, effective, saved, file system.
std::string UserIdsOf(int pid) {
    std::istringstream status(ReadFile("/proc/" + std::to_string(pid) + "/status"));
    for (std::string line; std::getline(status, line);)
        if (line.rfind("Uid:", 0) == 0) return line.substr(4);
    return "";
}

bool AllUserIdsAre(const std::string& ids, uid_t user) {
    std::istringstream words(ids);
    int count = 0;
    for (uid_t id = 0; words >> id; ++count)
        if (id != user) return false;
    return count == 4;
}

class DatabaseAccountEndToEnd : public testing::Test {
protected:
    void SetUp() override {
        if (const std::string reason = StackUnavailableReason(); !reason.empty()) GTEST_SKIP() << reason;
        if (geteuid() != 0) GTEST_SKIP() << "needs root: the server's account is chosen only by a launcher run as root";
        for (const char* program : {kClient, kSetPriv})
            if (!PathExists(program)) GTEST_SKIP() << program << " is missing";
        // getpwnam's answer lasts until its next call.
        const passwd* workers = getpwnam("www-data");
        if (!workers) GTEST_SKIP() << "the account www-data is needed";
        workers_ = workers->pw_uid;
        const passwd* nobody = getpwnam("nobody");
        if (!nobody) GTEST_SKIP() << "the account nobody is needed";
        nobody_ = nobody->pw_uid;
        nobodyGroup_ = nobody->pw_gid;
    }

    // Runs one statement through the client as the account that owns nothing; its exit code, and
    // what it wrote to its standard error in `errors`.
    std::optional<int> AsNobody(StackRun& run, const std::string& statement, std::string& errors) {
        ChildProcess client;
        const std::string errorFile = run.Work("client-" + std::to_string(++clientRuns_) + ".txt");
        if (!client.Start(kSetPriv,
                          {"--reuid=" + std::to_string(nobody_), "--regid=" + std::to_string(nobodyGroup_),
                           "--clear-groups", kClient, "-h127.0.0.1", "-P" + std::to_string(run.DatabasePort()),
                           "-uroot", "-e", statement},
                          errorFile))
            return std::nullopt;
        const auto code = client.WaitForExit(30000);
        errors = ReadFile(errorFile);
        return code;
    }

    static std::string Dump(const std::string& path) { return "select 'proof' into dumpfile '" + path + "'"; }

    // The database server's id from its pid file in the run folder.
    static std::optional<int> DatabaseServer(StackRun& run) {
        std::optional<int> pid;
        WaitUntil([&] { return (pid = run.Watch().PidFromFile("dbserver/mysqld.pid")).has_value(); }, 10000);
        return pid;
    }

    uid_t workers_ = 0, nobody_ = 0;
    gid_t nobodyGroup_ = 0;
    int clientRuns_ = 0;
};

// The medium's data folder is root's: the server runs as the web server's workers, and "into
// dumpfile" can reach no folder but the run's own, also where the server's account could write.
TEST_F(DatabaseAccountEndToEnd, TheServerRunsUnprivilegedAndWritesFilesOnlyIntoTheRunsFolder) {
    StackOptions options;
    options.keepRunningAfterBrowserClose = true;
    StackRun run(options);
    ASSERT_EQ(run.Prepare(), "");
    const std::string data = run.Medium("dbdir");
    const Owners before = OwnersBelow(data);
    ASSERT_FALSE(before.empty());
    struct stat dataFolder{};
    ASSERT_EQ(lstat(data.c_str(), &dataFolder), 0);
    ASSERT_EQ(dataFolder.st_uid, 0u) << "the demo's data folder is root's";

    const std::string rootOnly = run.Work("root-only");
    const std::string open = run.Medium("open-to-all");
    fs::create_directory(rootOnly);
    fs::create_directory(open);
    chmod(rootOnly.c_str(), 0700);
    chmod(open.c_str(), 0777);

    ASSERT_TRUE(run.StartLauncher());
    ASSERT_TRUE(run.WaitForPage(kPageWithinMs)) << run.LauncherStderr();
    EXPECT_NE(run.BrowserSave().find("\nvalue=stored-in-db@"), std::string::npos) << run.BrowserSave();

    const auto server = DatabaseServer(run);
    ASSERT_TRUE(server.has_value());
    const std::string ids = UserIdsOf(*server);
    EXPECT_TRUE(AllUserIdsAre(ids, workers_)) << "mysqld runs with user ids" << ids;

    std::string errors;
    for (const std::string& folder : {rootOnly, open}) {
        EXPECT_NE(AsNobody(run, Dump(folder + "/proof"), errors), 0) << folder;
        EXPECT_NE(errors.find("secure-file-priv"), std::string::npos) << errors;
        EXPECT_FALSE(PathExists(folder + "/proof")) << folder;
    }
    // The run's own folder for files: the server works, and that is where such files go.
    const std::string files = run.RunFolder() + "dbserver/files/";
    EXPECT_EQ(AsNobody(run, Dump(files + "proof"), errors), 0) << errors;
    EXPECT_TRUE(PathExists(files + "proof"));

    EXPECT_EQ(run.RequestShutdown(), 0);
    EXPECT_EQ(run.Launcher().WaitForExit(kExitWithinMs), 0) << run.LauncherStderr();
    run.Watch().Stop();
    for (const auto& process : run.Watch().Processes()) EXPECT_FALSE(IsAlive(process.pid)) << process.name;

    // Every entry of the medium's data keeps its owner, group and mode; what the server made
    // during the run (the page's database) is the data folder's owner's.
    const Owners after = OwnersBelow(data);
    for (const auto& [path, owner] : before) {
        const auto found = after.find(path);
        ASSERT_NE(found, after.end()) << path;
        EXPECT_EQ(found->second, owner) << path;
    }
    for (const auto& [path, owner] : after)
        EXPECT_EQ(std::get<0>(owner), 0u) << path << " is not the data folder's owner's";
    EXPECT_TRUE(after.count(data + "/e2e")) << "the page's database was made in the data folder";
}

// A launcher run as a normal user, on a medium of that user's: the server cannot switch accounts
// and gets no "--user" at all; the site works, the run ends clean, and no file changed owner.
TEST_F(DatabaseAccountEndToEnd, ANormalUsersLauncherGivesTheServerNoAccountAndTheSiteWorks) {
    StackOptions options;
    options.account = "nobody";
    StackRun run(options);
    ASSERT_EQ(run.Prepare(), "");
    ASSERT_TRUE(run.StartLauncher());
    ASSERT_TRUE(run.WaitForPage(kPageWithinMs)) << run.LauncherStderr() << run.Trace();
    EXPECT_NE(run.BrowserSave().find("\nvalue=stored-in-db@"), std::string::npos) << run.BrowserSave();
    const auto server = DatabaseServer(run);
    ASSERT_TRUE(server.has_value());
    EXPECT_TRUE(AllUserIdsAre(UserIdsOf(*server), nobody_)) << UserIdsOf(*server);
    std::string commandLine = ReadFile("/proc/" + std::to_string(*server) + "/cmdline");
    std::replace(commandLine.begin(), commandLine.end(), '\0', ' ');
    EXPECT_EQ(commandLine.find("--user"), std::string::npos) << commandLine;

    // The stand-in browser's close ends the run.
    EXPECT_EQ(run.Launcher().WaitForExit(kExitWithinMs), 0) << run.LauncherStderr();
    run.Watch().Stop();
    for (const auto& process : run.Watch().Processes()) EXPECT_FALSE(IsAlive(process.pid)) << process.name;
    EXPECT_FALSE(PathExists(run.RunFolder())) << run.RunFolder();
    for (const auto& [path, owner] : OwnersBelow(run.Medium()))
        EXPECT_EQ(std::get<0>(owner), nobody_) << path << " changed owner";
}

// The page makes the database account the stored credentials name; at the end the administration
// tool stops the server as that account.
const char* const kAccountPage = R"php(<?php
mysqli_report(MYSQLI_REPORT_ERROR | MYSQLI_REPORT_STRICT);
header('Content-Type: text/plain');
try {
    $db = new mysqli('127.0.0.1', 'root', '', '', (int) getenv('KVR_MYSQL_PORT'));
    $db->query("CREATE USER IF NOT EXISTS 'siteadmin'@'%' IDENTIFIED BY 'pw-e2e'");
    $db->query("GRANT SHUTDOWN ON *.* TO 'siteadmin'@'%'");
    echo "account=made\n";
} catch (mysqli_sql_exception $e) {
    echo 'dberror=', $e->getMessage(), "\n";
}
)php";

std::string PackTool() {
    const std::string launcher = testing_support::LauncherPath();
    return launcher.substr(0, launcher.find_last_of('/') + 1) + "tarnel-pack";
}

// "siteadmin" is no account of the system: the server runs all the same (as the workers'
// account), and the tool, logged in as siteadmin, stops it well before the launcher would end it.
TEST_F(DatabaseAccountEndToEnd, AStoredUserThatIsNoSystemAccountStartsTheServerAndTheToolStopsIt) {
    ASSERT_EQ(getpwnam("siteadmin"), nullptr) << "this machine has an account siteadmin";
    StackOptions options;
    options.browserHoldMs = 1000;
    StackRun run(options);
    ASSERT_EQ(run.Prepare(), "");
    ChildProcess pack;
    ASSERT_TRUE(pack.Start(PackTool(), {"credentials", run.Medium("tarnel"), run.Medium("tarnel-stored"), "--user",
                                        "siteadmin", "--password", "pw-e2e"},
                           run.Work("pack.txt")));
    ASSERT_EQ(pack.WaitForExit(kExitWithinMs), 0) << ReadFile(run.Work("pack.txt"));
    fs::rename(run.Medium("tarnel-stored"), run.Medium("tarnel"));
    std::ofstream(run.Medium("htdocs/e2e.php"), std::ios::trunc) << kAccountPage;

    ASSERT_TRUE(run.StartLauncher());
    ASSERT_TRUE(run.WaitForPage(kPageWithinMs)) << run.LauncherStderr();
    const auto server = DatabaseServer(run);
    ASSERT_TRUE(server.has_value());
    EXPECT_TRUE(AllUserIdsAre(UserIdsOf(*server), workers_));
    EXPECT_EQ(run.Launcher().WaitForExit(kExitWithinMs), 0) << run.LauncherStderr();
    run.Watch().Stop();
    EXPECT_NE(run.BrowserSave().find("\naccount=made\n"), std::string::npos) << run.BrowserSave();

    const auto browsers = run.Watch().ChildrenNamed(StackRun::kBrowserName);
    ASSERT_EQ(browsers.size(), 1u);
    ASSERT_TRUE(browsers[0].gone.has_value());
    bool seen = false;
    for (const auto& process : run.Watch().Named("mysqld")) {
        if (process.pid != *server) continue;
        seen = true;
        ASSERT_TRUE(process.gone.has_value());
        EXPECT_LT(process.goneAt - browsers[0].goneAt, std::chrono::milliseconds(8000))
            << "the server was not stopped by its tool";
    }
    EXPECT_TRUE(seen);
    EXPECT_EQ(run.Trace().find("did not stop"), std::string::npos) << run.Trace();
}

}  // namespace
}  // namespace e2e
