// The database password and the decrypted database with the real stack. A launcher that stores a
// database account (made with "tarnel-pack credentials") runs a site whose database root account
// has that password; every process's command line and environment is read over and over while
// the site runs and while it is stopped, and the password must show in none, while the database
// tool that stopped the server must be seen and must have read it from its option file. An
// archive made for that launcher is unpacked into a run folder the settings keep
// (DeleteHttpTemp=0): the unpacked copy must be gone after a normal end and after the recovery of
// a killed launcher, and what the site wrote must never reach the archive.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

#include "e2e/process_table.h"
#include "e2e/stack_run.h"
#include "support/child_process.h"
#include "support/test_paths.h"
#include "support/wait_until.h"

namespace fs = std::filesystem;

namespace e2e {
namespace {

constexpr int kPageWithinMs = 60000;
constexpr int kExitWithinMs = 60000;
constexpr const char* kOptionFileName = "admin-client.ini";
// What the launcher writes to its trace when the database tool could not stop the server: in a
// run's own stop, and in the recovery of a killed run.
constexpr const char* kServerEndedByForce[] = {"did not stop: ending it", "did not stop, ended it"};

std::string PackTool() {
    const std::string launcher = testing_support::LauncherPath();
    return launcher.substr(0, launcher.find_last_of('/') + 1) + "tarnel-pack";
}

// Text as a PHP single-quoted string.
std::string PhpString(const std::string& text) {
    std::string quoted = "'";
    for (const char c : text) {
        if (c == '\\' || c == '\'') quoted += '\\';
        quoted += c;
    }
    return quoted + "'";
}

// Connects as root with the password; a database whose root has none yet (the medium's fresh
// one) gets the password on every root account first. Then posts a note and counts the notes.
std::string NotesPage(const std::string& password) {
    return R"php(<?php
mysqli_report(MYSQLI_REPORT_ERROR | MYSQLI_REPORT_STRICT);
header('Content-Type: text/plain');
$port = (int) getenv('KVR_MYSQL_PORT');
$password = )php" + PhpString(password) + R"php(;
try {
    try {
        $db = new mysqli('127.0.0.1', 'root', $password, '', $port);
        $how = 'password';
    } catch (mysqli_sql_exception $e) {
        $db = new mysqli('127.0.0.1', 'root', '', '', $port);
        // The system database may name the machine it was made on: accounts of other names stay.
        foreach ($db->query("SELECT host FROM mysql.user WHERE user = 'root'")->fetch_all() as [$host]) {
            try {
                $db->query("ALTER USER 'root'@'" . $db->real_escape_string($host) . "' IDENTIFIED BY '" .
                           $db->real_escape_string($password) . "'");
            } catch (mysqli_sql_exception $e) {
            }
        }
        $how = 'set';
    }
    $db->query('CREATE DATABASE IF NOT EXISTS e2e');
    $db->query('CREATE TABLE IF NOT EXISTS e2e.notes (note VARCHAR(40) NOT NULL)');
    $db->query("INSERT INTO e2e.notes VALUES ('posted')");
    echo 'auth=', $how, "\nnotes=", $db->query('SELECT COUNT(*) FROM e2e.notes')->fetch_row()[0], "\n";
} catch (mysqli_sql_exception $e) {
    echo 'dberror=', $e->getMessage(), "\n";
}
)php";
}

// Reads every process's command line and environment, and every option file of the database
// tool in the run folders under the run's temporary folder, every millisecond or so until
// stopped. The tool is looked for on the run's medium only: tests in parallel run their own. A
// sweep of the whole process list takes a few milliseconds, and the tool can stop a small
// database in less: a second thread reads only the children of the launcher being watched,
// every tenth of a millisecond, and sees each of them once it runs its own program.
class SecretSweep {
public:
    SecretSweep(std::string secret, const StackRun& run)
        : secret_(std::move(secret)), tmp_(run.Work("tmp")), medium_(run.Medium()), launcher_(run.Medium("tarnel")) {
        thread_ = std::thread([this] {
            while (!stop_) {
                Sweep();
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
        childThread_ = std::thread([this] {
            std::set<std::string> settled;
            while (!stop_) {
                WatchChildren(settled);
                std::this_thread::sleep_for(std::chrono::microseconds(100));
            }
        });
    }
    // The launcher whose children are read from now on.
    void WatchChildrenOf(unsigned long launcherPid) { parent_ = static_cast<int>(launcherPid); }
    ~SecretSweep() { Stop(); }
    SecretSweep(const SecretSweep&) = delete;
    SecretSweep& operator=(const SecretSweep&) = delete;

    void Stop() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        if (childThread_.joinable()) childThread_.join();
    }

    long Sweeps() const { return sweeps_; }
    // "pid cmdline|environ: command line" for each place the secret was read in.
    std::set<std::string> Leaks() const {
        std::lock_guard lock(mutex_);
        return leaks_;
    }
    // The command lines of the database tool seen, arguments separated by blanks.
    std::set<std::string> ToolCommandLines() const {
        std::lock_guard lock(mutex_);
        return toolLines_;
    }
    // Each option file seen, with the permission bits and whether it held the secret.
    struct OptionFile {
        std::set<unsigned> modes;
        bool heldSecret = false;
    };
    std::map<std::string, OptionFile> OptionFiles() const {
        std::lock_guard lock(mutex_);
        return optionFiles_;
    }

private:
    static std::string Spaced(std::string text) {
        for (char& c : text)
            if (c == '\0') c = ' ';
        return text;
    }

    // Notes the process if its command line or environment holds the secret or it is the tool.
    void Note(const std::string& name, const std::string& commandLine) {
        const std::string program = commandLine.substr(0, commandLine.find(' '));
        const std::string base = program.substr(program.find_last_of('/') + 1);
        const bool tool = program.compare(0, medium_.size(), medium_) == 0 &&
                          (base == "mysqladmin" || base == "mariadb-admin");
        const bool leakedInLine = commandLine.find(secret_) != std::string::npos;
        const bool leakedInEnvironment = ReadFile("/proc/" + name + "/environ").find(secret_) != std::string::npos;
        if (!leakedInLine && !leakedInEnvironment && !tool) return;
        std::lock_guard lock(mutex_);
        if (leakedInLine) leaks_.insert(name + " cmdline: " + commandLine);
        if (leakedInEnvironment) leaks_.insert(name + " environ: " + commandLine);
        if (tool) toolLines_.insert(commandLine);
    }

    void Sweep() {
        std::error_code error;
        for (const auto& entry : fs::directory_iterator("/proc", error)) {
            const std::string name = entry.path().filename().string();
            if (name.find_first_not_of("0123456789") != std::string::npos) continue;
            if (const std::string commandLine = Spaced(ReadFile("/proc/" + name + "/cmdline")); !commandLine.empty())
                Note(name, commandLine);
        }
        for (const auto& folder : fs::directory_iterator(tmp_, error)) {
            const std::string path = folder.path().string() + "/" + kOptionFileName;
            struct stat status {};
            if (lstat(path.c_str(), &status) != 0) continue;
            const bool heldSecret = ReadFile(path).find(secret_) != std::string::npos;
            std::lock_guard lock(mutex_);
            OptionFile& seen = optionFiles_[path];
            seen.modes.insert(status.st_mode & 07777);
            seen.heldSecret = seen.heldSecret || heldSecret;
        }
        ++sweeps_;
    }

    // Each child once it no longer runs the launcher's program (between fork and exec it does).
    void WatchChildren(std::set<std::string>& settled) {
        const int parent = parent_;
        if (parent <= 0) return;
        std::error_code error;
        for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(parent) + "/task", error)) {
            std::istringstream children(ReadFile(task.path().string() + "/children"));
            for (std::string child; children >> child;) {
                if (settled.count(child)) continue;
                const std::string commandLine = Spaced(ReadFile("/proc/" + child + "/cmdline"));
                if (commandLine.empty() || commandLine.compare(0, launcher_.size() + 1, launcher_ + " ") == 0) continue;
                settled.insert(child);
                Note(child, commandLine);
            }
        }
    }

    const std::string secret_, tmp_, medium_, launcher_;
    mutable std::mutex mutex_;
    std::set<std::string> leaks_, toolLines_;
    std::map<std::string, OptionFile> optionFiles_;
    std::atomic<long> sweeps_{0};
    std::atomic<int> parent_{0};
    std::atomic<bool> stop_{false};
    std::thread thread_, childThread_;
};

std::string Listed(const std::set<std::string>& lines) {
    std::string text;
    for (const auto& line : lines) text += "  " + line + "\n";
    return text;
}

// The run's settings: servers kept after the stand-in browser's close (the test asks for the
// stop while it watches) and a run folder that outlives the run.
StackOptions KeptFolderOptions() {
    StackOptions options;
    options.keepRunningAfterBrowserClose = true;
    options.settings = {{"http", "DeleteHttpTemp", "0"}};
    return options;
}

class SecretsEndToEnd : public testing::Test {
protected:
    void SetUp() override {
        if (const std::string reason = StackUnavailableReason(); !reason.empty()) GTEST_SKIP() << reason;
        // Characters an option file quotes or reads as a comment, after a core no quoting changes.
        core_ = "Qz7-secret-" + std::to_string(std::random_device{}());
        password_ = core_ + "\"#\\;'";
    }

    // The medium's launcher replaced by a copy that stores root with the password, and the page.
    void PrepareMedium(StackRun& run) {
        ASSERT_EQ(run.Prepare(), "");
        ChildProcess pack;
        ASSERT_TRUE(pack.Start(PackTool(),
                               {"credentials", run.Medium("tarnel"), run.Work("tarnel-with-credentials"), "--user",
                                "root", "--password", password_},
                               run.Work("pack-credentials.txt")));
        ASSERT_EQ(pack.WaitForExit(kExitWithinMs), 0) << ReadFile(run.Work("pack-credentials.txt"));
        fs::rename(run.Work("tarnel-with-credentials"), run.Medium("tarnel"));
        std::ofstream(run.Medium("htdocs/e2e.php")) << NotesPage(password_);
    }

    // Asks for the stop and waits for the launcher's end.
    static void ShutDown(StackRun& run) {
        EXPECT_EQ(run.RequestShutdown(), 0);
        EXPECT_EQ(run.Launcher().WaitForExit(kExitWithinMs), 0) << run.LauncherStderr();
        run.Watch().Stop();
    }

    // No process showed the password; the tool ran and took it from an owner-only option file
    // in a run folder, which is gone now.
    void ExpectPasswordOnlyInOptionFiles(const SecretSweep& sweep, const StackRun& run) const {
        EXPECT_EQ(Listed(sweep.Leaks()), "") << "the database password was readable in the process list";
        const auto tools = sweep.ToolCommandLines();
        EXPECT_FALSE(tools.empty()) << "the database tool was never seen (" << sweep.Sweeps()
                                    << " sweeps of the process list): the check proves nothing";
        for (const auto& line : tools)
            EXPECT_NE(line.find(std::string("--defaults-file=") + run.Work("tmp/")), std::string::npos) << line;
        const auto files = sweep.OptionFiles();
        EXPECT_FALSE(files.empty()) << "no " << kOptionFileName << " was seen while the database server stopped";
        for (const auto& [path, seen] : files) {
            EXPECT_EQ(seen.modes, std::set<unsigned>{0600}) << path;
            EXPECT_TRUE(seen.heldSecret) << path;
            EXPECT_FALSE(PathExists(path)) << path << " outlived the stop";
        }
        for (const char* forced : kServerEndedByForce)
            EXPECT_EQ(run.Trace().find(forced), std::string::npos)
                << "the tool did not stop the server with the password it was given:\n" << run.Trace();
    }

    std::string core_, password_;
};

TEST_F(SecretsEndToEnd, PasswordReachesTheDatabaseToolOnlyThroughAnOwnerOnlyFileThatGoesAfterTheStop) {
    StackRun run(KeptFolderOptions());
    ASSERT_NO_FATAL_FAILURE(PrepareMedium(run));
    SecretSweep sweep(core_, run);
    ASSERT_TRUE(run.StartLauncher());
    sweep.WatchChildrenOf(run.Launcher().Id());
    ASSERT_TRUE(run.WaitForPage(kPageWithinMs)) << run.LauncherStderr();
    EXPECT_NE(run.BrowserSave().find("\nauth=set\nnotes=1\n"), std::string::npos) << run.BrowserSave();
    ShutDown(run);
    sweep.Stop();
    std::printf("%ld sweeps of the process list, tool command lines:\n%s", sweep.Sweeps(),
                Listed(sweep.ToolCommandLines()).c_str());
    ExpectPasswordOnlyInOptionFiles(sweep, run);
    EXPECT_TRUE(PathExists(run.RunFolder())) << "DeleteHttpTemp=0 keeps the run folder";
    for (const auto& process : run.Watch().Processes()) EXPECT_FALSE(IsAlive(process.pid)) << process.name;
}

// The unpacked database is gone after a normal end and after the recovery of a killed launcher,
// though the run folders stay; the notes the runs posted never reach the archive.
TEST_F(SecretsEndToEnd, DecryptedDatabaseNeverOutlivesItsRunNorReachesTheArchive) {
    StackRun run(KeptFolderOptions());
    ASSERT_NO_FATAL_FAILURE(PrepareMedium(run));

    // The medium's own database gets the password and a note, then becomes the archive.
    ASSERT_TRUE(run.StartLauncher());
    ASSERT_TRUE(run.WaitForPage(kPageWithinMs)) << run.LauncherStderr();
    ASSERT_NE(run.BrowserSave().find("\nauth=set\nnotes=1\n"), std::string::npos) << run.BrowserSave();
    ShutDown(run);
    ChildProcess pack;
    ASSERT_TRUE(pack.Start(PackTool(), {"make", run.Medium("dbdir"), run.Medium("dbdir.aes"), "--launcher",
                                        run.Medium("tarnel")},
                           run.Work("pack.txt")));
    ASSERT_EQ(pack.WaitForExit(kExitWithinMs), 0) << ReadFile(run.Work("pack.txt"));
    fs::rename(run.Medium("dbdir"), run.Work("dbdir-packed"));
    const std::string archive = ReadFile(run.Medium("dbdir.aes"));
    ASSERT_FALSE(archive.empty());

    // A normal end: the site ran on the unpacked copy, which goes; the kept run folder stays.
    fs::remove(run.Work("browser.txt"));
    ASSERT_TRUE(run.StartLauncher());
    ASSERT_TRUE(run.WaitForPage(kPageWithinMs)) << run.LauncherStderr();
    EXPECT_NE(run.BrowserSave().find("\nauth=password\nnotes=2\n"), std::string::npos) << run.BrowserSave();
    EXPECT_TRUE(PathExists(run.RunFolder() + "encdb/dbdir/e2e")) << "the site did not run on the unpacked copy";
    ShutDown(run);
    EXPECT_TRUE(PathExists(run.RunFolder())) << "DeleteHttpTemp=0 keeps the run folder";
    EXPECT_FALSE(PathExists(run.RunFolder() + "encdb")) << "the unpacked database outlived a normal end";
    EXPECT_FALSE(PathExists(run.Medium("dbdir")));
    EXPECT_TRUE(ReadFile(run.Medium("dbdir.aes")) == archive) << "the run changed the archive";

    // A killed launcher: its database server and unpacked copy are the next launcher's to undo.
    fs::remove(run.Work("browser.txt"));
    ASSERT_TRUE(run.StartLauncher());
    ASSERT_TRUE(run.WaitForPage(kPageWithinMs)) << run.LauncherStderr();
    EXPECT_NE(run.BrowserSave().find("\nnotes=2\n"), std::string::npos) << run.BrowserSave();
    const std::string killedFolder = run.RunFolder();
    ASSERT_TRUE(PathExists(killedFolder + "encdb/dbdir/e2e"));
    const auto killedDatabase = run.Watch().PidFromFile("dbserver/mysqld.pid");
    ASSERT_TRUE(killedDatabase.has_value());
    std::vector<fs::path> killedRecords;
    SecretSweep sweep(core_, run);
    run.Signal(SIGKILL);
    ASSERT_TRUE(run.Launcher().WaitForExit(kExitWithinMs).has_value());
    run.Watch().Stop();
    for (const auto& entry : fs::directory_iterator(run.RecordFolder()))
        if (entry.path().extension() == ".record") killedRecords.push_back(entry.path());
    ASSERT_EQ(killedRecords.size(), 1u) << "the killed launcher left no record of its run";
    EXPECT_TRUE(IsAlive(*killedDatabase)) << "the killed launcher's database server is to be stopped by the next";

    fs::remove(run.Work("browser.txt"));
    fs::rename(run.Work("launcher-stderr.txt"), run.Work("killed-launcher-stderr.txt"));
    ASSERT_TRUE(run.StartLauncher());
    sweep.WatchChildrenOf(run.Launcher().Id());
    ASSERT_TRUE(WaitUntil([&] { return !PathExists(killedRecords[0].string()); }, kExitWithinMs))
        << run.LauncherStderr();
    EXPECT_FALSE(IsAlive(*killedDatabase));
    EXPECT_TRUE(PathExists(killedFolder)) << "DeleteHttpTemp=0 keeps the killed run's folder";
    EXPECT_FALSE(PathExists(killedFolder + "encdb")) << "the killed run's unpacked database outlived the recovery";
    ASSERT_TRUE(run.WaitForPage(kPageWithinMs)) << run.LauncherStderr();
    EXPECT_NE(run.BrowserSave().find("\nauth=password\nnotes=2\n"), std::string::npos)
        << "the notes of the earlier runs reached the archive: " << run.BrowserSave();
    ShutDown(run);
    sweep.Stop();
    EXPECT_FALSE(PathExists(run.RunFolder() + "encdb"));
    EXPECT_TRUE(ReadFile(run.Medium("dbdir.aes")) == archive) << "the runs changed the archive";
    // The recovery and the last stop each handed the tool the password, in a file only.
    ExpectPasswordOnlyInOptionFiles(sweep, run);
    EXPECT_EQ(sweep.OptionFiles().size(), 2u) << "the recovery's stop and the last run's stop each use their own";
    EXPECT_NE(run.LauncherStderr().find("undid the run of an ended launcher"), std::string::npos)
        << run.LauncherStderr();
    for (const auto& process : run.Watch().Processes()) EXPECT_FALSE(IsAlive(process.pid)) << process.name;
}

// The run folder on a file system whose free space, less the archive's declared sizes, is under
// the launcher's margin (checked with the disk's real free space): the archive is refused and
// reported, nothing of it is unpacked, and the site still starts and ends.
TEST_F(SecretsEndToEnd, ArchiveThatWouldLeaveTooLittleFreeSpaceIsRefusedAndLeavesNothing) {
    if (const std::string reason = MountNamespace::UnavailableReason(); !reason.empty()) GTEST_SKIP() << reason;
    StackRun run(KeptFolderOptions());
    ASSERT_EQ(run.Prepare(), "");
    // The medium's fresh database folder is a stopped server's: it is packed as it is.
    ChildProcess pack;
    ASSERT_TRUE(pack.Start(PackTool(), {"make", run.Medium("dbdir"), run.Medium("dbdir.aes"), "--launcher",
                                        run.Medium("tarnel"), "--known-password"},
                           run.Work("pack.txt")));
    ASSERT_EQ(pack.WaitForExit(kExitWithinMs), 0) << ReadFile(run.Work("pack.txt"));
    fs::rename(run.Medium("dbdir"), run.Work("dbdir-packed"));
    std::uintmax_t unpackedBytes = 0;
    for (const auto& entry : fs::recursive_directory_iterator(run.Work("dbdir-packed")))
        if (entry.is_regular_file()) unpackedBytes += entry.file_size();
    // Room for the data, not for the data and the margin of 256 MB.
    const std::uintmax_t sizeMb = unpackedBytes / (1024 * 1024) + 64;
    ASSERT_LT(sizeMb, 256u);

    MountNamespace mounts;
    const std::string tmp = run.Work("tmp");
    ASSERT_EQ(mounts.Start("mount -t tmpfs -o size=" + std::to_string(sizeMb) + "m,mode=0755 tmpfs '" + tmp + "'",
                           run.Work()),
              "");
    run.UseMounts(&mounts);
    ASSERT_TRUE(run.StartLauncher());
    ASSERT_TRUE(run.WaitForPage(kPageWithinMs)) << run.LauncherStderr();
    std::string unpacked;
    ASSERT_EQ(mounts.Run("find '" + run.RunFolder() + "encdb' -mindepth 1", &unpacked), 0);
    EXPECT_EQ(unpacked, "") << "unpacked although the disk would keep too little free";
    EXPECT_EQ(run.RequestShutdown(), 0);
    EXPECT_EQ(run.Launcher().WaitForExit(kExitWithinMs), 0) << run.LauncherStderr();
    run.Watch().Stop();
    EXPECT_NE(run.LauncherStderr().find("would leave less than 256 MB free on the disk"), std::string::npos)
        << run.LauncherStderr();
    std::string left;
    ASSERT_EQ(mounts.Run("find '" + run.RunFolder() + "' -path '*encdb/*'", &left), 0);
    EXPECT_EQ(left, "") << "left of the archive in the kept run folder";
    for (const auto& process : run.Watch().Processes()) EXPECT_FALSE(IsAlive(process.pid)) << process.name;
}

}  // namespace
}  // namespace e2e
