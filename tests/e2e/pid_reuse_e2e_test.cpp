// A killed run whose process ids and run folder name another account has taken by the time the
// next launcher undoes it. Root's launcher runs in a process-id namespace of its own, where the
// ids the next processes get can be chosen: it is killed, its web server ends with it, and then
// another account starts a process at the web server's id, running the very same program as the
// group leader there, and one at the launcher's id, and puts a folder (or a link) of its own where
// the run folder was. The next launcher undoes the killed run; the other account's processes
// still run and its folder is as it was, and the trace says what was left alone.
//
// The web server is the stand-in (another account can run the very same program), the database
// server is not used.
#include <gtest/gtest.h>

#include <pwd.h>
#include <signal.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "app/run/run_record.h"
#include "app/run/run_record_file.h"
#include "app/run/run_record_text.h"
#include "e2e/process_table.h"
#include "e2e/stack_run.h"
#include "support/test_paths.h"
#include "support/wait_until.h"

namespace fs = std::filesystem;

namespace e2e {
namespace {

constexpr int kPageWithinMs = 60000;
constexpr int kExitWithinMs = 60000;
constexpr int kIdsFreeWithinMs = 10000;

struct ReuseCase {
    const char* name;
    const char* account;  // the account that takes the ids and the folder's name
    bool linkForFolder;   // where the run folder was it puts a link to its own folder, else a folder
};

// The start time of the process (field 22 of its stat), 0 when there is none.
std::uint64_t StartTimeOf(int pid) {
    const std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
    const auto close = stat.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream fields(stat.substr(close + 2));
    std::string field;
    for (int i = 3; i <= 22 && fields >> field; ++i)
        if (i == 22) return std::stoull(field);
    return 0;
}

std::string ExecutableOf(int pid) {
    std::error_code error;
    return fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", error).string();
}

// Relative path -> contents ("<folder>" for folders) of everything below folder.
std::map<std::string, std::string> Snapshot(const std::string& folder) {
    std::map<std::string, std::string> files;
    std::error_code error;
    for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
        files[fs::relative(it->path(), folder).string()] =
            it->is_regular_file() ? ReadFile(it->path().string()) : std::string("<folder>");
    return files;
}

std::string Quoted(const std::string& text) {
    std::string quoted = "'";
    for (const char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// Gives the entry and everything below it (links not followed) to the account.
bool GiveAway(const std::string& path, uid_t uid, gid_t gid) {
    if (lchown(path.c_str(), uid, gid) != 0) return false;
    if (fs::is_symlink(path)) return true;
    for (const auto& entry : fs::recursive_directory_iterator(path))
        if (lchown(entry.path().c_str(), uid, gid) != 0) return false;
    return true;
}

// The one record in the folder and where it lies.
std::optional<RunRecord> TheRecord(const std::string& folder, fs::path& path) {
    std::vector<fs::path> records;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error))
        if (entry.path().extension() == kRunRecordExtension) records.push_back(entry.path());
    if (records.size() != 1) return std::nullopt;
    path = records[0];
    std::string problem;
    return ParseRunRecord(ReadFile(path.string()), problem);
}

// The launcher that the nsenter started (its only child).
int LauncherBelow(int nsenter) {
    for (const auto& process : DescendantsOf(nsenter))
        if (process.parent == nsenter) return process.pid;
    return 0;
}

class IdsTakenByAnotherAccount : public testing::TestWithParam<ReuseCase> {};

TEST_P(IdsTakenByAnotherAccount, RecoveryLeavesItsProcessesAndFolderAlone) {
    if (const std::string reason = StackUnavailableReason(); !reason.empty()) GTEST_SKIP() << reason;
    const passwd* account = getpwnam(GetParam().account);
    if (!account) GTEST_SKIP() << "no account " << GetParam().account << " on this machine";
    const uid_t uid = account->pw_uid;
    const gid_t gid = account->pw_gid;

    StackOptions options;
    options.browserHoldMs = 60000;  // the killed run's browser stays until it is ended
    StackRun run(options);
    PidNamespace pids;
    if (const std::string reason = pids.Start(run.Work()); !reason.empty()) GTEST_SKIP() << reason;
    run.AddSettings({{"database", "UseMySQL", "0"}});
    ASSERT_EQ(run.Prepare(), "");
    const std::string webServer = run.Medium("server/Apache/bin/Apache");
    fs::remove(webServer);
    fs::copy_file(testing_support::HelperDir() + "tarnel_stand_in_web_server", webServer);
    run.UsePids(&pids);

    // ---- root's run, killed ----
    ASSERT_TRUE(run.StartLauncher());
    ASSERT_TRUE(run.WaitForPage(kPageWithinMs)) << run.LauncherStderr() << run.Trace();
    fs::path recordPath;
    const std::optional<RunRecord> record = TheRecord(run.RecordFolder(), recordPath);
    ASSERT_TRUE(record.has_value()) << "the run is not on record in " << run.RecordFolder();
    ASSERT_TRUE(record->webServerStarted);
    ASSERT_EQ(record->webServer.executable, webServer);
    const int launcherId = static_cast<int>(record->launcher.id);
    const int serverId = static_cast<int>(record->webServer.id);
    const std::string runFolder = record->tempFolder;
    ASSERT_EQ(runFolder, run.Work("tmp/Kalvoro_" + std::to_string(launcherId) + "/"));
    ASSERT_TRUE(fs::is_directory(runFolder));
    const int launcher = LauncherBelow(static_cast<int>(run.Launcher().Id()));
    ASSERT_EQ(pids.InsideId(launcher), launcherId);

    kill(launcher, SIGKILL);
    ASSERT_TRUE(run.Launcher().WaitForExit(kExitWithinMs).has_value());
    // The web server ends with its launcher; the browser, no process of the stack, is ended here.
    for (const auto& process : run.Watch().Processes())
        if (IsAlive(process.pid)) kill(process.pid, SIGKILL);
    ASSERT_TRUE(WaitUntil([&] { return pids.OutsideId(launcherId) == 0 && pids.OutsideId(serverId) == 0; },
                          kIdsFreeWithinMs))
        << "the killed run's ids are still taken";
    ASSERT_TRUE(fs::exists(recordPath));

    // ---- the other account takes the folder's name and the ids ----
    const std::string own = run.Work("other/");
    fs::create_directories(own + "data/sub");
    fs::create_directories(own + "conf");
    const int otherPort = FreeLoopbackPort();
    std::ofstream(own + "conf/httpd.conf") << "Listen 127.0.0.1:" << otherPort << "\n";
    std::ofstream(own + "data/notes.txt") << "the other account's own\n";
    std::ofstream(own + "data/sub/more.txt") << "kept\n";
    fs::remove_all(runFolder);
    const std::string squatted = runFolder.substr(0, runFolder.size() - 1);
    std::string ownFolder;  // what must stay as it is
    if (GetParam().linkForFolder) {
        fs::create_symlink(own + "data", squatted);
        ownFolder = own + "data";
    } else {
        fs::create_directories(squatted + "/inside");
        std::ofstream(squatted + "/inside/file.txt") << "made by the other account\n";
        fs::permissions(squatted, fs::perms::owner_all);
        ownFolder = squatted;
    }
    ASSERT_TRUE(GiveAway(own, uid, gid));
    ASSERT_TRUE(GiveAway(squatted, uid, gid));
    fs::permissions(own, fs::perms::owner_all);

    // Each program gets the id after the one written to ns_last_pid: the web server's program as
    // the leader of a group of its own at the web server's id, a sleeper at the launcher's.
    const std::string as = "setpriv --reuid=" + std::to_string(uid) + " --regid=" + std::to_string(gid) +
                           " --clear-groups setsid ";
    std::string taken;
    ASSERT_EQ(pids.Run("echo " + std::to_string(serverId - 1) + " > /proc/sys/kernel/ns_last_pid; " + as +
                           Quoted(webServer) + " -f " + Quoted(own + "conf/httpd.conf") +
                           " </dev/null >/dev/null 2>&1 & echo $!; echo " + std::to_string(launcherId - 1) +
                           " > /proc/sys/kernel/ns_last_pid; " + as + "/bin/sleep 300 </dev/null >/dev/null 2>&1 & echo $!",
                       &taken),
              0);
    ASSERT_EQ(taken, std::to_string(serverId) + "\n" + std::to_string(launcherId) + "\n");
    const std::string sleeper = fs::canonical("/bin/sleep").string();
    int otherServer = 0, otherLauncher = 0;
    ASSERT_TRUE(WaitUntil([&] {
        otherServer = pids.OutsideId(serverId);
        otherLauncher = pids.OutsideId(launcherId);
        return ExecutableOf(otherServer) == webServer && ExecutableOf(otherLauncher) == sleeper &&
               PortAnswers(otherPort);
    }, kIdsFreeWithinMs))
        << "the other account's programs did not start";
    const std::uint64_t otherServerStart = StartTimeOf(otherServer), otherLauncherStart = StartTimeOf(otherLauncher);
    const auto ownFiles = Snapshot(ownFolder);
    ASSERT_EQ(ownFiles.size(), GetParam().linkForFolder ? 3u : 2u);

    // ---- root's next launcher undoes the killed run ----
    ASSERT_TRUE(run.StartLauncher());
    ASSERT_TRUE(WaitUntil([&] { return !fs::exists(recordPath); }, kExitWithinMs))
        << "the killed run was not undone: " << run.Trace();
    ASSERT_TRUE(run.WaitForPage(kPageWithinMs)) << run.LauncherStderr() << run.Trace();
    kill(LauncherBelow(static_cast<int>(run.Launcher().Id())), SIGTERM);
    EXPECT_EQ(run.Launcher().WaitForExit(kExitWithinMs), 0) << run.LauncherStderr();

    EXPECT_TRUE(IsAlive(otherServer) && StartTimeOf(otherServer) == otherServerStart)
        << "the other account's process at the web server's id " << serverId << " was ended";
    EXPECT_TRUE(IsAlive(otherLauncher) && StartTimeOf(otherLauncher) == otherLauncherStart)
        << "the other account's process at the launcher's id " << launcherId << " was ended";
    if (GetParam().linkForFolder) {
        EXPECT_TRUE(fs::is_symlink(squatted));
        EXPECT_EQ(fs::read_symlink(squatted), own + "data");
    } else {
        EXPECT_TRUE(fs::is_directory(fs::symlink_status(squatted)));
    }
    EXPECT_EQ(Snapshot(ownFolder), ownFiles);
    const std::string trace = run.Trace();
    EXPECT_NE(trace.find("recovery: " + runFolder + " is no longer the run's folder, left alone"), std::string::npos)
        << trace;
    EXPECT_NE(trace.find("recovery: process " + std::to_string(serverId) + " is not that run's web server"),
              std::string::npos)
        << trace;
    const std::string undone = "undid the run of an ended launcher (" + std::to_string(launcherId) + "): ";
    const auto line = run.LauncherStderr().find(undone);
    ASSERT_NE(line, std::string::npos) << run.LauncherStderr();
    const std::string summary = run.LauncherStderr().substr(line, run.LauncherStderr().find('\n', line) - line);
    EXPECT_EQ(summary.find("ended the web server"), std::string::npos) << summary;
    EXPECT_TRUE(fs::is_empty(run.RecordFolder())) << "a record is left";
}

INSTANTIATE_TEST_SUITE_P(
    AfterAKill, IdsTakenByAnotherAccount,
    testing::Values(ReuseCase{"NobodyWithAFolder", "nobody", false}, ReuseCase{"NobodyWithALink", "nobody", true},
                    // The account the killed run's web server workers ran as.
                    ReuseCase{"TheWorkersAccountWithAFolder", "www-data", false}),
    [](const testing::TestParamInfo<ReuseCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace e2e
