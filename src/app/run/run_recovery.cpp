#include "app/run/run_recovery.h"

#include <cctype>

#include "app/run/run_record_file.h"
#include "app/run/run_record_text.h"
#include "browser/firefox_profile_folder.h"
#include "config/templates.h"
#include "database/database_folder.h"
#include "database/folders.h"
#include "host/hosts_file.h"
#include "platform/file_replace.h"
#include "platform/filesystem.h"
#include "platform/ownership.h"
#include "platform/process.h"
#include "platform/proxy_exceptions.h"
#include "platform/run_state.h"
#include "servers/mysql_server.h"
#include "servers/program_runner.h"
#include "support/socket.h"
#include "support/trace.h"

namespace {

bool SameExecutable(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    if (!platform::PathsIgnoreCase()) return a == b;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// The database tool of a record is run only when it is the administration tool inside the
// launcher's folder of that run.
bool IsMediumAdminTool(const RunRecord& record) {
    return !record.baseFolder.empty() && IsDatabaseAdminToolOf(record.databaseAdminTool, record.baseFolder);
}

class SystemFacts : public ProcessFactsReader {
public:
    std::optional<ProcessFacts> Read(std::uint32_t id) override {
        if (id == 0) return std::nullopt;
        const auto start = platform::ProcessStartTime(id);
        // An ended process not reaped yet has no executable any more.
        std::string executable = platform::ProcessExecutablePath(id);
        if (!start || executable.empty()) return std::nullopt;
        return ProcessFacts{*start, std::move(executable), platform::ProcessOwner(id)};
    }
    std::string BootIdentity() override { return platform::BootIdentity(); }
};

class MachineActions : public RecoveryActions {
public:
    static constexpr std::uint32_t kPollMs = 50;
    static constexpr std::uint64_t kKillWaitMs = 2000;

    MachineActions(ProcessFactsReader& facts, platform::Clock& clock) : facts_(facts), clock_(clock) {}

    // The tool can only reach a server that answers: one killed during its start-up may still
    // be coming up, so within the wait the tool is run once the port answers.
    bool StopDatabaseServer(const RunRecord& record) override {
        const RecordedProcess& server = record.databaseServer;
        const std::uint64_t start = clock_.NowMs();
        // Only the medium's own tool is ever run: a record must not be a way to start programs.
        bool asked = !IsMediumAdminTool(record);
        if (asked && !record.databaseAdminTool.empty())
            WriteLog(kTraceFile, "recovery: %s is not the medium's database tool, not run\n",
                     record.databaseAdminTool.c_str());
        while (IsRecordedProcess(server, facts_.Read(server.id))) {
            if (!asked && IsPortInUse("127.0.0.1", record.databasePort)) {
                RunAdminTool(record);
                asked = true;
            }
            if (clock_.NowMs() - start >= CMySQLServer::kStopWaitMs) {
                WriteLog(kTraceFile, "recovery: the database server %u did not stop, ending it\n",
                         static_cast<unsigned>(server.id));
                return EndTree(server);
            }
            clock_.SleepMs(kPollMs);
        }
        return true;
    }

    bool EndWebServer(const RecordedProcess& server) override { return EndTree(server); }

    void EndWebServerLeftovers(const RecordedProcess& server, const std::string& workersOwner) override {
        std::vector<std::string> owners{server.owner};
        if (!workersOwner.empty()) owners.push_back(workersOwner);
        platform::TerminateGroupMembers(server.id, server.executable, server.startTime, owners);
    }

    void RestoreAdditionalFiles(const std::string& baseFolder, const std::string& runId) override {
        ::RestoreAdditionalFiles(baseFolder, runId);
    }

    void RemoveHostsEntry(const std::string& name, const std::string& address,
                          const std::string& tempFolder) override {
        RestoreHostsFile(name, address, tempFolder);
    }

    bool DeleteRunFolder(const std::string& folder, const std::string& identity) override {
        if (platform::GetEntryKind(folder) == platform::EntryKind::None) return true;
        if (platform::FolderIdentity(folder) != identity) {
            WriteLog(kTraceFile, "recovery: %s is no longer the run's folder, left alone\n", folder.c_str());
            return true;
        }
        return ::DeleteFolderTree(folder);
    }

    bool RemoveMirror(const RunRecord& record) override {
        CSettings settings;
        settings.MirrorFolder = record.mirrorFolder;
        settings.DeleteDatabaseFiles = record.deleteMirror;
        settings.PathToMySqlData = record.mySqlDataFolder;
        return RemoveLocalMirror(settings, record.baseFolder);
    }

    bool RemoveProxyException(const std::string& host) override { return platform::RemoveProxyException(host); }

    bool RestoreFirefoxFolder(const FirefoxFolderState& state) override {
        return FirefoxProfileFolder::FromRecord(state).Restore(state.profileName);
    }

private:
    bool EndTree(const RecordedProcess& server) {
        KillProcessTreeOf(server.id, server.startTime);
        return WaitForEnd(server, kKillWaitMs);
    }

    bool WaitForEnd(const RecordedProcess& server, std::uint64_t limitMs) {
        const std::uint64_t start = clock_.NowMs();
        while (IsRecordedProcess(server, facts_.Read(server.id))) {
            if (clock_.NowMs() - start >= limitMs) return false;
            clock_.SleepMs(kPollMs);
        }
        return true;
    }

    void RunAdminTool(const RunRecord& record) {
        CProgramRunner tool(clock_);
        tool.Run(DatabaseAdminStopCommandLine(record.databaseAdminTool, record.databaseConfigFolder, record.databasePort,
                                              AdminCredentialArgument(LoadStoredCredentials())),
                 "", CProgramRunner::kReturnAtOnce, false, CProgramRunner::kFindThroughThread);
    }

    ProcessFactsReader& facts_;
    platform::Clock& clock_;
};

bool EndsWith(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

std::string Joined(const std::vector<std::string>& phrases) {
    std::string text;
    for (const auto& phrase : phrases) text += (text.empty() ? "" : ", ") + phrase;
    return text;
}

// A server of the record: ended when it is that run's; a process of that id that is not (or
// none at all) means the server has gone already.
bool EndServerIfOurs(const RecordedProcess& server, ProcessFactsReader& facts, const std::function<bool()>& end,
                     const char* what, std::vector<std::string>& done) {
    if (server.id == 0) {
        // Killed between the announcement and the start: no process to tell from any other.
        WriteLog(kTraceFile, "recovery: the %s of that run was never recorded with its process\n", what);
        return true;
    }
    if (!IsRecordedProcess(server, facts.Read(server.id))) return true;
    if (!end()) return false;
    done.push_back(std::string("ended the ") + what + " " + std::to_string(server.id));
    return true;
}

}  // namespace

std::unique_ptr<ProcessFactsReader> SystemProcessFacts() { return std::make_unique<SystemFacts>(); }

std::unique_ptr<RecoveryActions> MachineRecoveryActions(ProcessFactsReader& facts, platform::Clock& clock) {
    return std::make_unique<MachineActions>(facts, clock);
}

bool IsRecordedProcess(const RecordedProcess& recorded, const std::optional<ProcessFacts>& facts) {
    return recorded.id != 0 && recorded.startTime != 0 && !recorded.executable.empty() && !recorded.owner.empty() &&
           facts && facts->startTime == recorded.startTime && facts->owner == recorded.owner &&
           SameExecutable(facts->executable, recorded.executable);
}

bool LauncherGone(const RecordedProcess& launcher, const std::optional<ProcessFacts>& facts) {
    if (launcher.id == 0) return false;  // whose run it is cannot be told: never acted on
    if (!facts) return true;
    if (!launcher.executable.empty() && !SameExecutable(facts->executable, launcher.executable)) return true;
    if (!launcher.owner.empty() && !facts->owner.empty() && facts->owner != launcher.owner) return true;
    return launcher.startTime != 0 && facts->startTime > launcher.startTime;
}

bool SameBoot(const RunRecord& record, ProcessFactsReader& facts) {
    return !record.bootIdentity.empty() && record.bootIdentity == facts.BootIdentity();
}

namespace {

// Firefox's folder is put back by writing its two lists: a record that names any other file is
// not one the launcher wrote.
bool OnlyFirefoxLists(const FirefoxFolderState& state) {
    for (const auto& list : state.lists)
        if (list.name != "profiles.ini" && list.name != "installs.ini") return false;
    return true;
}

// The browser's changes go first, as at a shutdown.
void UndoBrowserChanges(RunRecord& record, RecoveryActions& actions, std::vector<std::string>& done) {
    if (!record.proxyExceptionHost.empty() && actions.RemoveProxyException(record.proxyExceptionHost)) {
        done.push_back("took " + record.proxyExceptionHost + " out of the proxy exceptions");
        record.proxyExceptionHost.clear();
    }
    if (!record.firefox.profileName.empty() && !OnlyFirefoxLists(record.firefox)) {
        WriteLog(kTraceFile, "recovery: the record names files that are not Firefox's lists, left alone\n");
        record.firefox = {};
    }
    if (!record.firefox.profileName.empty() && actions.RestoreFirefoxFolder(record.firefox)) {
        done.push_back("deleted Firefox's profile " + record.firefox.profileName + " and put its lists back");
        record.firefox = {};
    }
}

}  // namespace

namespace {

// The servers of a run of this boot are ended when they are still the run's own. After a restart
// they are gone with the old boot, and every id of the record may name another process now.
void UndoServers(RunRecord& record, ProcessFactsReader& facts, RecoveryActions& actions, std::vector<std::string>& done) {
    if (!record.webServerStarted && !record.databaseServerStarted) return;
    if (!SameBoot(record, facts)) {
        WriteLog(kTraceFile, "recovery: that run is of another boot of the machine: no process of it is ended\n");
        record.webServerStarted = record.databaseServerStarted = false;
        return;
    }
    if (record.webServerStarted) {
        if (EndServerIfOurs(record.webServer, facts, [&] { return actions.EndWebServer(record.webServer); },
                            "web server", done))
            record.webServerStarted = false;
        if (record.webServer.id != 0 && !record.webServer.owner.empty())
            actions.EndWebServerLeftovers(record.webServer, record.webWorkersOwner);
    }
    if (record.databaseServerStarted &&
        EndServerIfOurs(record.databaseServer, facts, [&] { return actions.StopDatabaseServer(record); },
                        "database server", done))
        record.databaseServerStarted = false;
}

// The run's folder goes when the settings asked for it and it is still the folder the run made.
void UndoRunFolder(RunRecord& record, RecoveryActions& actions, std::vector<std::string>& done) {
    if (record.tempFolder.empty()) return;
    if (!record.deleteTempFolder) {
        record.tempFolder.clear();
        return;
    }
    if (record.tempFolderIdentity.empty() || !IsRunFolderName(record.tempFolder)) {
        WriteLog(kTraceFile, "recovery: %s cannot be proven to be the run's folder, left alone\n",
                 record.tempFolder.c_str());
        record.tempFolder.clear();
        return;
    }
    if (actions.DeleteRunFolder(record.tempFolder, record.tempFolderIdentity)) {
        done.push_back("deleted " + record.tempFolder);
        record.tempFolder.clear();
    }
}

}  // namespace

std::vector<std::string> UndoRun(RunRecord& record, ProcessFactsReader& facts, RecoveryActions& actions) {
    std::vector<std::string> done;
    UndoBrowserChanges(record, actions, done);
    UndoServers(record, facts, actions, done);
    if (record.additionalFilesRewritten) {
        actions.RestoreAdditionalFiles(record.baseFolder, record.runId);
        record.additionalFilesRewritten = false;
        done.push_back("put back the additional files");
    }
    if (record.hostsEntryAdded) {
        actions.RemoveHostsEntry(record.hostsName, record.hostsAddress, record.tempFolder);
        record.hostsEntryAdded = false;
        done.push_back("took the hosts entry for " + record.hostsName + " out");
    }
    UndoRunFolder(record, actions, done);
    if (record.deleteMirror && !record.mirrorFolder.empty() && actions.RemoveMirror(record))
        done.push_back("deleted the mirror " + record.mirrorFolder);
    record.deleteMirror = false;
    return done;
}

bool NothingLeftToUndo(const RunRecord& record) {
    return !record.webServerStarted && !record.databaseServerStarted && !record.additionalFilesRewritten &&
           !record.hostsEntryAdded && record.tempFolder.empty() && !record.deleteMirror &&
           record.proxyExceptionHost.empty() && record.firefox.profileName.empty();
}

RunRecovery::RunRecovery(std::string folder, ProcessFactsReader& facts, RecoveryActions& actions)
    : folder_(std::move(folder)), facts_(facts), actions_(actions) {}

int RunRecovery::RecoverAll() {
    std::vector<platform::FolderEntry> entries;
    if (folder_.empty() || !platform::ListFolder(folder_, entries)) return 0;
    int recovered = 0;
    for (const auto& entry : entries) {
        if (entry.kind != platform::EntryKind::File || !EndsWith(entry.name, kRunRecordExtension)) continue;
        const std::string path = folder_ + entry.name;
        // Read only once claimed: a launcher that undid it meanwhile has removed or rewritten it.
        const auto claim = platform::RecordClaim::Take(path);
        if (!claim) {
            WriteLog(kTraceFile, "recovery: %s is being undone by another launcher\n", path.c_str());
            continue;
        }
        if (platform::GetEntryKind(path) != platform::EntryKind::File) continue;
        // Evidence only when this account wrote it: a record another account could have written
        // or swapped in is never acted on.
        std::string problem;
        const std::optional<std::string> text = platform::ReadOwnRecord(folder_, entry.name, problem);
        const std::optional<RunRecord> record = text ? ParseRunRecord(*text, problem) : std::nullopt;
        if (!record) {
            WriteLog(kTraceFile, "recovery: %s left alone: %s\n", path.c_str(), problem.c_str());
            continue;
        }
        // A record of another boot is a killed run's whatever its ids now name; the current boot
        // must be known for that, or a live run could be taken for a gone one.
        const std::string boot = facts_.BootIdentity();
        const bool otherBoot = !record->bootIdentity.empty() && !boot.empty() && record->bootIdentity != boot;
        if (!otherBoot && !LauncherGone(record->launcher, facts_.Read(record->launcher.id))) continue;
        Recover(path, *record);
        ++recovered;
    }
    return recovered;
}

void RunRecovery::Recover(const std::string& path, RunRecord record) {
    WriteLog(kTraceFile, "recovery: undoing the run of launcher %u (%s)\n", static_cast<unsigned>(record.launcher.id),
             path.c_str());
    const std::vector<std::string> done = UndoRun(record, facts_, actions_);
    const bool finished = NothingLeftToUndo(record);
    if (finished) {
        if (!platform::RemoveFile(path)) WriteLog(kTraceFile, "recovery: %s not removed\n", path.c_str());
    } else if (!platform::SwapInFileContents(path, FormatRunRecord(record))) {
        WriteLog(kTraceFile, "recovery: %s not rewritten\n", path.c_str());
    }
    std::string line = "Tarnel: undid the run of an ended launcher (" + std::to_string(record.launcher.id) + "): " +
                       (done.empty() ? std::string("nothing was left") : Joined(done));
    if (!finished) line += "; the rest is left for the next start";
    WriteLog(kTraceFile, "%s\n", line.c_str());
    platform::TellUser(line);
}
