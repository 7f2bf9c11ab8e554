// The launcher's whole life on a medium, against stand-in servers and a stand-in browser: start-up,
// the site fetched by the browser, shutdown, and every change undone. The stand-ins record the
// command lines they were started with, so the test sees exactly what the launcher sent.
//
// Both scenarios are in one test: on Windows every launcher of the test run shares one desktop,
// and a "-shutdown" closes the first launcher it finds there.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "app/run/stack_sequences.h"
#include "platform/database_account.h"
#include "platform/filesystem.h"
#include "platform/folders.h"
#include "platform/ownership.h"
#include "platform/process.h"
#include "platform/proxy_exceptions.h"
#include "servers/wait_process_end.h"
#include "support/child_process.h"
#include "support/launcher_probe.h"
#include "support/socket.h"
#include "support/temp_folder.h"
#include "support/test_paths.h"

namespace {

constexpr int kTimeoutMs = 40000;
// Longer than a whole run takes: a launcher that waited for it would not end in kTimeoutMs.
constexpr int kBrowserHoldMs = 60000;
// A browser that ends within five seconds of its start handed the site on: the launcher keeps the
// servers. A stand-in whose close is to end the run stays longer.
constexpr int kClosedBrowserMs = 5500;

std::string Exe() { return platform::ProcessNamesCarryExeExtension() ? ".exe" : ""; }

std::string Native(std::string path) {
    for (char& c : path)
        if (c == '/') c = platform::FolderSeparator();
    return path;
}

// A port nothing listens on right now.
int FreePort() {
    CPureSocket socket;
    if (!socket.Create() || !socket.BindAddress("127.0.0.1", 0)) return 0;
    return socket.GetLocalPort().value_or(0);
}

struct RecordedStart {
    std::uint32_t processId = 0;
    std::string commandLine;
};

// The lines "<process id> <command line>" a stand-in appended, one per start.
std::vector<RecordedStart> ReadStarts(const std::string& text) {
    std::vector<RecordedStart> starts;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        const auto blank = line.find(' ');
        if (blank == std::string::npos) continue;
        starts.push_back({static_cast<std::uint32_t>(std::stoul(line.substr(0, blank))), line.substr(blank + 1)});
    }
    return starts;
}

// On Windows a program receives its command line as the starter wrote it. On Linux it receives
// the words it was split into, which the stand-ins join with one blank: quotes are gone, and so
// are the empty words between two blanks and after the last one.
std::string AsReceived(std::string commandLine) {
    if (platform::ProcessNamesCarryExeExtension()) return commandLine;
    std::string received;
    for (char c : commandLine) {
        if (c == '"' || (c == ' ' && !received.empty() && received.back() == ' ')) continue;
        received += c;
    }
    if (!received.empty() && received.back() == ' ') received.pop_back();
    return received;
}

bool StartsWithFolder(const std::string& path, const std::string& folder) {
    if (path.size() < folder.size()) return false;
    for (std::size_t i = 0; i < folder.size(); ++i) {
        const auto a = static_cast<unsigned char>(path[i]), b = static_cast<unsigned char>(folder[i]);
        if (platform::ProcessNamesCarryExeExtension() ? std::tolower(a) != std::tolower(b) : a != b) return false;
    }
    return true;
}

// The programs still running from the folder: the launcher, the stand-ins and the browser all
// lie on the medium, and nothing else does.
std::vector<std::string> ProgramsRunningFrom(const std::string& folder) {
    std::vector<std::string> running;
    for (const platform::ProcessRow& row : platform::ListProcesses({}).rows)
        if (StartsWithFolder(row.path, folder)) running.push_back(std::to_string(row.id) + " " + row.path);
    return running;
}

// The user's proxy exceptions as they are now (the launcher's own environment on Linux, where
// the list cannot outlive a launcher).
std::vector<std::pair<std::string, std::optional<std::string>>> ProxyExceptionsNow() {
    const auto probe = platform::AddProxyException("probe.invalid");
    if (!probe) return {};
    platform::RestoreProxyExceptions(*probe);
    return probe->places;
}

class StackLifecycle : public testing::Test {
protected:
    void SetUp() override {
        serverName_ = "TarnelLife" + std::to_string(std::random_device{}());
        medium_ = folder_.Path("medium/");
        records_ = folder_.Path("records/");
        runtime_ = folder_.Path("run/");
        folder_.Write("records/.keep", "");
        folder_.Write("run/.keep", "");
        webPort_ = FreePort();
        databasePort_ = FreePort();
        ASSERT_NE(webPort_, 0);
        ASSERT_NE(databasePort_, 0);
        ASSERT_NE(webPort_, databasePort_);
        LayOutMedium();
    }

    void CopyProgram(const std::string& from, const std::string& toRelative) {
        const std::filesystem::path to = folder_.Fs("medium/" + toRelative);
        std::filesystem::create_directories(to.parent_path());
        std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing);
    }

    // The stand-ins at the places the settings' defaults name, the templates, a document root
    // with an additional file, and the settings beside the launcher.
    void LayOutMedium() {
        launcher_ = medium_ + std::filesystem::path(testing_support::LauncherPath()).filename().string();
        CopyProgram(testing_support::LauncherPath(), std::filesystem::path(launcher_).filename().string());
        const std::string helpers = testing_support::HelperDir();
        CopyProgram(helpers + "tarnel_stand_in_web_server" + Exe(), "server/Apache/Apache.exe");
        CopyProgram(helpers + "tarnel_stand_in_database" + Exe(), "server/mysql/bin/mysqld.exe");
        CopyProgram(helpers + "tarnel_stand_in_database_admin" + Exe(), "server/mysql/bin/mysqladmin.exe");
        CopyProgram(helpers + "tarnel_fetch_browser" + Exe(), "browser/fetch" + Exe());
        folder_.Write("medium/server/mysql/share/english/errmsg.sys", "");
        folder_.Write("medium/server/mysql/data/.keep", "");

        folder_.Write("medium/server/config_tpl/httpd.conf",
                      "Listen %TARNL:HOST%:%TARNL:PORT%\nDocumentRoot \"%TARNL:DOCROOT%\"\n");
        folder_.Write("medium/server/config_tpl/my.ini", "[mysqld]\nport=%TARNL:MYSQLPRT%\ndatadir=%TARNL:DBDIR%\n");
        folder_.Write("medium/server/config_tpl/php.ini", "doc_root=\"%TARNL:DOCROOT%\"\n");
        folder_.Write("medium/htdocs/index.php", "<?php echo 'site';\n");
        folder_.Write("medium/htdocs/site.cfg", kAdditionalFile);

        folder_.Write("medium/vur_config.ini",
                      "[General]\nServerName=" + serverName_ +
                          "\nUseSplash=0\nShowStartupProgress=0\nKeepRunningAfterBrowserClose=0\n"
                          "[http]\nHostName=127.0.0.1\nPort=" + std::to_string(webPort_) +
                          "\nPortMandantory=1\nDeleteHttpTemp=1\nHideTempFolder=0\n"
                          "[Browser]\nBrowserType=EXTERNAL\nBrowserPath=" + medium_ + Native("browser/fetch") + Exe() +
                          "\n[database]\nUseMySQL=1\nMySQLPort=" + std::to_string(databasePort_) +
                          "\n[AdditionalParsing]\nFile1=htdocs\\site.cfg\n");
    }

    bool Start(ChildProcess& process, const std::vector<std::string>& arguments, int browserHoldMs,
               const std::string& stderrName) {
        return process.Start(launcher_, arguments, folder_.Path(stderrName),
                             {"TARNEL_RUNTIME_DIR=" + runtime_, "TARNEL_STAND_IN_RECORDS=" + records_,
                              "TARNEL_BROWSER_SAVE=" + folder_.Path("page.txt"),
                              "TARNEL_BROWSER_HOLD_MS=" + std::to_string(std::max(browserHoldMs, kClosedBrowserMs)),
                              "XDG_STATE_HOME=" + folder_.Path("state"), "LOCALAPPDATA=" + folder_.Path("state")});
    }

    // Waits for the launcher's end. A message box would hold it for ever on Windows: each is
    // dismissed and reported as a failure.
    std::optional<int> WaitForExit(ChildProcess& launcher, int timeoutMs) {
        std::optional<int> code;
        WaitUntil([&] {
            for (const std::string& caption : {std::string("Error"), serverName_})
                if (auto text = TakeMessageBox(launcher.Id(), caption, 0))
                    ADD_FAILURE() << "message box \"" << caption << "\": " << *text;
            code = launcher.WaitForExit(0);
            return code.has_value();
        }, timeoutMs);
        return code;
    }

    std::string RunFolder(const ChildProcess& launcher) const {
        return RunTempFolderName(platform::TempFolder(), static_cast<std::uint32_t>(launcher.Id()),
                                 platform::FolderSeparator());
    }

    // The database server's "--user": the stored user (none: root) where it is a database account
    // (Windows); where it is a system account (Linux), none for a launcher that cannot switch
    // accounts, else the one the launcher picks for this medium: its httpd.conf names no workers'
    // account and its folders are the launcher's.
    static std::string ExpectedUserArgument() {
        if (!platform::DatabaseUserIsSystemAccount()) return " --user=root";
        if (!platform::RunsPrivileged()) return "";
        return platform::AccountIdsNamed("mysql") ? " --user=mysql" : " --user=nobody";
    }

    // One start of each stand-in, each with the command line the launcher must send.
    // The configuration folder is the run's folder, which ends in a separator already; the
    // launcher adds one before the file name all the same. Every program is started with its
    // command, a blank and the extra arguments, which are empty for the servers.
    std::vector<RecordedStart> ExpectServerCommandLines(const ChildProcess& launcher) {
        const std::string run = RunFolder(launcher);
        const std::string s(1, platform::FolderSeparator());
        const std::string port = std::to_string(databasePort_);
        const struct {
            const char* record;
            std::string commandLine;
        } expected[] = {
            {"web_server", "\"" + medium_ + Native("server/Apache/Apache.exe") + "\" -f \"" + run + s + "httpd.conf\""},
            {"database", "\"" + medium_ + Native("server/mysql/bin/mysqld.exe") + "\" --defaults-file=\"" + run + s +
                             "my.ini\" --port=" + port + "  --language=\"" + medium_ +
                             Native("server/mysql/share/english") + "\"" + ExpectedUserArgument()},
            {"database_admin", "\"" + medium_ + Native("server/mysql/bin/mysqladmin.exe") + "\" --defaults-file=\"" + run +
                                   s + "admin-client.ini\" -s --port=" + port + " shutdown"},
        };
        std::vector<RecordedStart> all;
        for (const auto& stand_in : expected) {
            SCOPED_TRACE(stand_in.record);
            const std::vector<RecordedStart> starts = ReadStarts(folder_.Read("records/" + std::string(stand_in.record) + ".txt"));
            EXPECT_EQ(starts.size(), 1u) << "started once";
            if (starts.empty()) continue;
            EXPECT_EQ(starts[0].commandLine, AsReceived(stand_in.commandLine + " "));
            all.insert(all.end(), starts.begin(), starts.end());
        }
        return all;
    }

    // The page the browser saved came from the stand-in web server at the site's address.
    void ExpectPageFromStandIn() {
        const std::string page = folder_.Read("page.txt");
        const std::string port = std::to_string(webPort_);
        EXPECT_EQ(page.substr(0, page.find('\n')), "http://127.0.0.1:" + port + "/index.php");
        EXPECT_NE(page.find("\nHTTP/1.0 200 OK\r\n"), std::string::npos) << page;
        EXPECT_NE(page.find("tarnel stand-in web server"), std::string::npos) << page;
        EXPECT_NE(page.find("<p>Listen 127.0.0.1:" + port + "</p>"), std::string::npos) << page;
        EXPECT_NE(page.find("<p>GET /index.php HTTP/1.0</p>"), std::string::npos) << page;
    }

    // No stand-in still runs, the run's folder is gone, the additional file is as it was.
    void ExpectEverythingUndone(const ChildProcess& launcher, const std::vector<RecordedStart>& starts) {
        for (const RecordedStart& start : starts)
            EXPECT_TRUE(WaitUntil([&] { return !CWaitProcessEnd::IsProcessListed(start.processId); }, 5000))
                << "still running: " << start.commandLine;
        std::vector<std::string> running;
        EXPECT_TRUE(WaitUntil([&] { return (running = ProgramsRunningFrom(medium_)).empty(); }, 5000))
            << "still running: " << testing::PrintToString(running);
        EXPECT_FALSE(std::filesystem::exists(RunFolder(launcher))) << RunFolder(launcher);
        EXPECT_EQ(folder_.Read("medium/htdocs/site.cfg"), kAdditionalFile);
        EXPECT_FALSE(folder_.Exists("medium/htdocs/site.cfg.bak"));
    }

    // Ends whatever a failed scenario left running, by the ids the stand-ins recorded.
    void TearDown() override {
        for (const char* record : {"web_server", "database", "database_admin"})
            for (const RecordedStart& start : ReadStarts(folder_.Read("records/" + std::string(record) + ".txt")))
                if (CWaitProcessEnd::IsProcessListed(start.processId))
                    platform::TerminateProcessById(start.processId, 1);
    }

    // The run records the launchers keep in their state folder.
    std::vector<std::filesystem::path> RunRecordFiles() {
        std::vector<std::filesystem::path> files;
        std::error_code error;
        for (auto it = std::filesystem::recursive_directory_iterator(folder_.Fs("state"), error);
             !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error))
            if (it->path().extension() == ".record") files.push_back(it->path());
        return files;
    }

    void ClearRecords() {
        for (const char* name : {"web_server.txt", "database.txt", "database_admin.txt"})
            std::filesystem::remove(folder_.Fs("records/" + std::string(name)));
        std::filesystem::remove(folder_.Fs("page.txt"));
    }

    // Blank-free text that holds placeholders, both kinds of line break and no final one: the
    // restore must give back exactly these bytes.
    static constexpr const char* kAdditionalFile = "port=%TARNL:PORT%\r\nhost=%TARNL:HOST%\nend";

    TempFolder folder_;
    std::string serverName_, medium_, records_, runtime_, launcher_;
    int webPort_ = 0, databasePort_ = 0;
};

TEST_F(StackLifecycle, BrowserClosedOrLauncherShutDownUndoesEverything) {
    {
        SCOPED_TRACE("the browser fetches the site and ends");
        ChildProcess launcher;
        ASSERT_TRUE(Start(launcher, {}, 0, "alone.txt"));
        EXPECT_EQ(WaitForExit(launcher, kTimeoutMs), 0) << folder_.Read("alone.txt");
        ExpectPageFromStandIn();
        const std::vector<RecordedStart> starts = ExpectServerCommandLines(launcher);
        ExpectEverythingUndone(launcher, starts);
    }
    ClearRecords();
    {
        SCOPED_TRACE("the launcher is shut down while the browser shows the site");
        ChildProcess launcher;
        ASSERT_TRUE(Start(launcher, {}, kBrowserHoldMs, "held.txt"));
        ASSERT_TRUE(WaitUntil([&] { return folder_.Exists("page.txt") || !launcher.Running(); }, kTimeoutMs))
            << folder_.Read("held.txt");
        ASSERT_TRUE(launcher.Running()) << folder_.Read("held.txt");
        ExpectPageFromStandIn();
        EXPECT_EQ(folder_.Read("medium/htdocs/site.cfg"),
                  "port=" + std::to_string(webPort_) + "\r\nhost=127.0.0.1\nend");
        const std::vector<std::string> running = ProgramsRunningFrom(medium_);
        EXPECT_EQ(running.size(), 4u) << "the launcher, both servers and the browser: "
                                      << testing::PrintToString(running);

        ChildProcess request;
        ASSERT_TRUE(Start(request, {"-shutdown"}, 0, "request.txt"));
        EXPECT_EQ(WaitForExit(request, kTimeoutMs), 0);
        EXPECT_EQ(WaitForExit(launcher, kTimeoutMs), 0) << "the launcher does not wait for the browser";
        const std::vector<RecordedStart> starts = ExpectServerCommandLines(launcher);
        ExpectEverythingUndone(launcher, starts);
    }
}

// A launcher killed outright (SIGKILL, TerminateProcess) while the site runs: the next launcher
// stops that run's servers and undoes its changes before its own start-up, then runs as usual.
TEST_F(StackLifecycle, LauncherKilledWhileTheSiteRunsIsUndoneByTheNextLauncher) {
    const auto proxyBefore = ProxyExceptionsNow();
    ChildProcess killed;
    ASSERT_TRUE(Start(killed, {}, kBrowserHoldMs, "killed.txt"));
    ASSERT_TRUE(WaitUntil([&] { return folder_.Exists("page.txt") || !killed.Running(); }, kTimeoutMs))
        << folder_.Read("killed.txt");
    ASSERT_TRUE(killed.Running()) << folder_.Read("killed.txt");
    ASSERT_EQ(RunRecordFiles().size(), 1u) << "the run is not on record";
    killed.Kill();
    ASSERT_TRUE(killed.WaitForExit(kTimeoutMs).has_value());
    std::vector<RecordedStart> killedServers;
    for (const char* record : {"web_server", "database"})
        for (const RecordedStart& start : ReadStarts(folder_.Read("records/" + std::string(record) + ".txt")))
            killedServers.push_back(start);
    ASSERT_EQ(killedServers.size(), 2u);
    // The killed run's browser is the user's to close; here the test does it.
    for (const platform::ProcessRow& row : platform::ListProcesses({platform::ProcessInterface::Psapi}).rows)
        if (StartsWithFolder(row.path, medium_ + "browser")) platform::TerminateProcessById(row.id, 1);
    ClearRecords();

    ChildProcess next;
    ASSERT_TRUE(Start(next, {}, 0, "next.txt"));
    EXPECT_EQ(WaitForExit(next, kTimeoutMs), 0) << folder_.Read("next.txt");
    ExpectPageFromStandIn();
    for (const RecordedStart& start : killedServers)
        EXPECT_FALSE(CWaitProcessEnd::IsProcessListed(start.processId)) << "still running: " << start.commandLine;
    EXPECT_FALSE(std::filesystem::exists(RunFolder(killed))) << RunFolder(killed);
    // The tool ran twice: for the killed run's server, then for the next run's.
    std::vector<RecordedStart> nextStarts;
    for (const char* record : {"web_server", "database", "database_admin"})
        for (const RecordedStart& start : ReadStarts(folder_.Read("records/" + std::string(record) + ".txt")))
            nextStarts.push_back(start);
    EXPECT_EQ(nextStarts.size(), 4u);
    ExpectEverythingUndone(next, nextStarts);
    EXPECT_TRUE(RunRecordFiles().empty()) << RunRecordFiles()[0];
    // Where the proxy exceptions outlive the launcher, the killed run's entry was taken out.
    EXPECT_EQ(ProxyExceptionsNow(), proxyBefore);
}

// "shutdown" sent twice, while the start-up still runs and while the site runs: the run ends
// once, with everything undone, and each request ends too.
TEST_F(StackLifecycle, ShutdownSentTwiceEndsTheRunOnceDuringTheStartupOrWhileTheSiteRuns) {
    const struct {
        const char* when;
        std::string reachedFile;  // the run has got this far once the file exists
    } cases[] = {
        {"during the start-up", "records/web_server.txt"},
        {"while the site runs", "page.txt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.when);
        ClearRecords();
        ChildProcess launcher;
        ASSERT_TRUE(Start(launcher, {}, kBrowserHoldMs, "twice.txt"));
        ASSERT_TRUE(WaitUntil([&] { return folder_.Exists(c.reachedFile) || !launcher.Running(); }, kTimeoutMs))
            << folder_.Read("twice.txt");
        ChildProcess first, second;
        ASSERT_TRUE(Start(first, {"-shutdown"}, 0, "request1.txt"));
        ASSERT_TRUE(Start(second, {"-shutdown"}, 0, "request2.txt"));
        EXPECT_TRUE(WaitForExit(first, kTimeoutMs).has_value());
        EXPECT_TRUE(WaitForExit(second, kTimeoutMs).has_value());
        EXPECT_EQ(WaitForExit(launcher, kTimeoutMs), 0) << folder_.Read("twice.txt");
        std::vector<RecordedStart> starts;
        for (const char* record : {"web_server", "database", "database_admin"})
            for (const RecordedStart& start : ReadStarts(folder_.Read("records/" + std::string(record) + ".txt")))
                starts.push_back(start);
        EXPECT_LE(ReadStarts(folder_.Read("records/web_server.txt")).size(), 1u) << "the run started once";
        ExpectEverythingUndone(launcher, starts);
        EXPECT_TRUE(RunRecordFiles().empty());
    }
}

}  // namespace
