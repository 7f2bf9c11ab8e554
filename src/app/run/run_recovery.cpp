#include "app/run/run_recovery.h"

#include <cctype>
#include <charconv>

#include "app/run/run_record_file.h"
#include "app/run/run_record_text.h"
#include "browser/firefox_profile_folder.h"
#include "config/templates.h"
#include "database/database_folder.h"
#include "database/database_handover.h"
#include "database/encrypted_archive.h"
#include "support/folders.h"
#include "host/hosts_file.h"
#include "platform/file_replace.h"
#include "platform/filesystem.h"
#include "platform/ownership.h"
#include "platform/process.h"
#include "platform/proxy_exceptions.h"
#include "platform/run_state.h"
#include "servers/admin_option_file.h"
#include "servers/database_stop.h"
#include "servers/mysql_server.h"
#include "servers/program_runner.h"
#include "support/socket.h"
#include "support/trace.h"
#include "support/text_compare.h"

namespace {

bool SameExecutable(const std::string& a, const std::string& b) {
    return platform::PathsIgnoreCase() ? EqualIgnoringAsciiCase(a, b) : a == b;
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

    // The server was proven to be the run's (see ProvenUndo); the tool can only reach one that
    // answers, and only the medium's own tool is ever run: a record must not be a way to start
    // programs.
    ServerStop StopDatabaseServer(const RunRecord& record) override {
        const bool toolAllowed = IsMediumAdminTool(record);
        if (!toolAllowed && !record.databaseAdminTool.empty())
            WriteLog(kTraceFile, "recovery: %s is not the medium's database tool, not run\n",
                     record.databaseAdminTool.c_str());
        RecordedDatabaseServer steps(*this, record, toolAllowed);
        const auto result = StopDatabaseServerInTime(steps, clock_, CMySQLServer::kStopWaitMs, kPollMs, kKillWaitMs);
        adminOptions_.reset();  // the tool's credentials go once the stop is over
        if (result == DatabaseStopResult::Ended)
            WriteLog(kTraceFile, "recovery: the database server %u did not stop, ended it\n",
                     static_cast<unsigned>(record.databaseServer.id));
        return result == DatabaseStopResult::StillRunning ? ServerStop::StillRunning
               : result == DatabaseStopResult::WasGone    ? ServerStop::WasGone
                                                          : ServerStop::Stopped;
    }

    ServerStop EndWebServer(const RunRecord& record) override {
        return EndTree(record.webServer) ? ServerStop::Stopped : ServerStop::StillRunning;
    }

    // The folder proves itself by its identity (device, inode and owner), not by the boot: a loan
    // outlives a restart.
    GiveBack GiveBackDatabaseFolder(const DatabaseHandover& handover) override {
        return ::GiveBackDatabaseFolder(handover);
    }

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

    FolderRemoval DeleteRunFolder(const std::string& folder, const std::string& identity) override {
        if (platform::GetEntryKind(folder) == platform::EntryKind::None) return FolderRemoval::LeftAlone;
        if (platform::FolderIdentity(folder) != identity) {
            WriteLog(kTraceFile, "recovery: %s is no longer the run's folder, left alone\n", folder.c_str());
            return FolderRemoval::LeftAlone;
        }
        return ::DeleteFolderTree(folder) ? FolderRemoval::Deleted : FolderRemoval::StillThere;
    }

    FolderRemoval DeleteUnpackedDatabase(const std::string& runFolder, const std::string& identity) override {
        return DeleteUnpackedDatabaseOf(runFolder, identity);
    }

    bool RemoveMirror(const RunRecord& record) override {
        return RemoveLocalMirror(record.mirrorFolder, record.mySqlDataFolder, record.baseFolder);
    }

    // Nothing to do: a lock on the medium ends with the process that held it.
    void UnlockMediumEjection() override {}

    bool RemoveProxyException(const std::string& host) override { return platform::RemoveProxyException(host); }

    bool RestoreFirefoxFolder(const FirefoxFolderState& state) override {
        return FirefoxProfileFolder::FromRecord(state).Restore(state.profileName);
    }

private:
    // The steps of the stop policy for a server read from a record.
    class RecordedDatabaseServer : public DatabaseStopSteps {
    public:
        RecordedDatabaseServer(MachineActions& owner, const RunRecord& record, bool toolAllowed)
            : owner_(owner), record_(record), toolAllowed_(toolAllowed) {}
        bool ServerRuns() override {
            return IsRecordedDatabaseServer(record_, owner_.facts_.Read(record_.databaseServer.id));
        }
        bool PortAnswers() override { return toolAllowed_ && IsPortInUse("127.0.0.1", record_.databasePort); }
        void AskToolToStop() override { owner_.RunAdminTool(record_); }
        void EndServerTree() override {
            KillProcessTreeOf(record_.databaseServer.id, record_.databaseServer.startTime);
        }

    private:
        MachineActions& owner_;
        const RunRecord& record_;
        bool toolAllowed_;
    };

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
        adminOptions_.emplace(record.databaseConfigFolder, LoadStoredCredentials());
        CProgramRunner tool(clock_);
        tool.Run(DatabaseAdminStopCommandLine(record.databaseAdminTool, record.databaseConfigFolder, record.databasePort),
                 "", CProgramRunner::kReturnAtOnce, false, CProgramRunner::kFindThroughThread);
    }

    ProcessFactsReader& facts_;
    platform::Clock& clock_;
    std::optional<AdminOptionFile> adminOptions_;
};

bool EndsWith(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

std::string Joined(const std::vector<std::string>& phrases) {
    std::string text;
    for (const auto& phrase : phrases) text += (text.empty() ? "" : ", ") + phrase;
    return text;
}

}  // namespace

std::unique_ptr<ProcessFactsReader> SystemProcessFacts() { return std::make_unique<SystemFacts>(); }

std::unique_ptr<RecoveryActions> MachineRecoveryActions(ProcessFactsReader& facts, platform::Clock& clock) {
    return std::make_unique<MachineActions>(facts, clock);
}

FolderRemoval DeleteUnpackedDatabaseOf(const std::string& runFolder, const std::string& identity) {
    if (platform::FolderIdentity(runFolder) != identity) return FolderRemoval::LeftAlone;
    const std::string folder = UnpackFolderOf(runFolder);
    if (platform::GetEntryKind(folder) == platform::EntryKind::None) return FolderRemoval::LeftAlone;
    if (::DeleteFolderTree(folder)) return FolderRemoval::Deleted;
    WriteLog(kTraceFile, "the unpacked database %s was not deleted\n", folder.c_str());
    return FolderRemoval::StillThere;
}

bool IsRecordedProcess(const RecordedProcess& recorded, const std::optional<ProcessFacts>& facts) {
    return recorded.id != 0 && recorded.startTime != 0 && !recorded.executable.empty() && !recorded.owner.empty() &&
           facts && facts->startTime == recorded.startTime && facts->owner == recorded.owner &&
           SameExecutable(facts->executable, recorded.executable);
}

bool IsRecordedDatabaseServer(const RunRecord& record, const std::optional<ProcessFacts>& facts) {
    if (IsRecordedProcess(record.databaseServer, facts)) return true;
    if (record.databaseServerAccount.empty()) return false;
    RecordedProcess switched = record.databaseServer;
    switched.owner = record.databaseServerAccount;
    return IsRecordedProcess(switched, facts);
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

// The undo half as far as a record proves things: a server is ended only in the same boot and
// when the process of its id is still the one the run started; everything else passes through.
class ProvenUndo : public UndoActions {
public:
    ProvenUndo(ProcessFactsReader& facts, RecoveryActions& actions) : facts_(facts), actions_(actions) {}

    bool RemoveProxyException(const std::string& host) override { return actions_.RemoveProxyException(host); }
    bool RestoreFirefoxFolder(const FirefoxFolderState& state) override { return actions_.RestoreFirefoxFolder(state); }

    ServerStop EndWebServer(const RunRecord& record) override {
        if (!Provable(record, record.webServer, "web server")) return ServerStop::WasGone;
        const std::optional<ProcessFacts> now = facts_.Read(record.webServer.id);
        if (now && !IsRecordedProcess(record.webServer, now)) {
            // Another process took the id, which is free only once no process is left in the
            // group of that id: the group is the new process's, and none of it is the run's.
            WriteLog(kTraceFile, "recovery: process %u is not that run's web server, it and its group are left alone\n",
                     static_cast<unsigned>(record.webServer.id));
            return ServerStop::WasGone;
        }
        ServerStop result = ServerStop::WasGone;
        if (now) result = actions_.EndWebServer(record);
        // Workers it left keep its group even when it is gone.
        if (result != ServerStop::StillRunning && !record.webServer.owner.empty())
            actions_.EndWebServerLeftovers(record.webServer, record.webWorkersOwner);
        return result;
    }

    ServerStop StopDatabaseServer(const RunRecord& record) override {
        if (!Provable(record, record.databaseServer, "database server")) return ServerStop::WasGone;
        const std::optional<ProcessFacts> now = facts_.Read(record.databaseServer.id);
        if (!now) return ServerStop::WasGone;
        if (!IsRecordedDatabaseServer(record, now)) {
            WriteLog(kTraceFile, "recovery: process %u is not that run's database server, left alone\n",
                     static_cast<unsigned>(record.databaseServer.id));
            return ServerStop::WasGone;
        }
        return actions_.StopDatabaseServer(record);
    }

    GiveBack GiveBackDatabaseFolder(const DatabaseHandover& handover) override {
        return actions_.GiveBackDatabaseFolder(handover);
    }
    void RestoreAdditionalFiles(const std::string& baseFolder, const std::string& runId) override {
        actions_.RestoreAdditionalFiles(baseFolder, runId);
    }
    void RemoveHostsEntry(const std::string& name, const std::string& address, const std::string& tempFolder) override {
        actions_.RemoveHostsEntry(name, address, tempFolder);
    }
    FolderRemoval DeleteRunFolder(const std::string& folder, const std::string& identity) override {
        return actions_.DeleteRunFolder(folder, identity);
    }
    FolderRemoval DeleteUnpackedDatabase(const std::string& runFolder, const std::string& identity) override {
        return actions_.DeleteUnpackedDatabase(runFolder, identity);
    }
    bool RemoveMirror(const RunRecord& record) override { return actions_.RemoveMirror(record); }
    void UnlockMediumEjection() override { actions_.UnlockMediumEjection(); }

private:
    // After a restart the servers went with the old boot, and every id of the record may name
    // another process now; a server killed before its process was recorded cannot be told from
    // any other.
    bool Provable(const RunRecord& record, const RecordedProcess& server, const char* what) {
        if (!SameBoot(record, facts_)) {
            WriteLog(kTraceFile, "recovery: that run is of another boot of the machine: its %s is not looked for\n", what);
            return false;
        }
        if (server.id == 0) {
            WriteLog(kTraceFile, "recovery: the %s of that run was never recorded with its process\n", what);
            return false;
        }
        return true;
    }

    ProcessFactsReader& facts_;
    RecoveryActions& actions_;
};

}  // namespace

std::vector<std::string> UndoRun(RunRecord& record, ProcessFactsReader& facts, RecoveryActions& actions) {
    ProvenUndo proven(facts, actions);
    return UndoEverything(record, proven);
}

RunRecovery::RunRecovery(std::string folder, ProcessFactsReader& facts, RecoveryActions& actions)
    : folder_(std::move(folder)), facts_(facts), actions_(actions) {}

namespace {

// The launcher of "run-<id>-<start>.record.<suffix>", a new copy of a record that was being
// written when its launcher was killed (the claim, "<record>.claim", is not one).
std::optional<RecordedProcess> LauncherOfUnfinishedCopy(const std::string& name) {
    const std::string extension = std::string(kRunRecordExtension) + ".";
    const auto at = name.find(extension);
    if (name.compare(0, 4, "run-") != 0 || at == std::string::npos || EndsWith(name, ".claim")) return std::nullopt;
    const std::string numbers = name.substr(4, at - 4);
    const auto dash = numbers.find('-');
    if (dash == std::string::npos || dash == 0 || dash + 1 == numbers.size() ||
        numbers.find_first_not_of("0123456789-") != std::string::npos || numbers.find('-', dash + 1) != std::string::npos)
        return std::nullopt;
    RecordedProcess launcher;
    const char* text = numbers.data();
    const auto id = std::from_chars(text, text + dash, launcher.id);
    const auto start = std::from_chars(text + dash + 1, text + numbers.size(), launcher.startTime);
    if (id.ec != std::errc() || id.ptr != text + dash || start.ec != std::errc() || start.ptr != text + numbers.size())
        return std::nullopt;
    return launcher;
}

}  // namespace

void RunRecovery::RemoveUnfinishedCopies(const std::vector<platform::FolderEntry>& entries) {
    for (const auto& entry : entries) {
        if (entry.kind != platform::EntryKind::File) continue;
        const auto launcher = LauncherOfUnfinishedCopy(entry.name);
        if (!launcher || !LauncherGone(*launcher, facts_.Read(launcher->id))) continue;
        const std::string path = folder_ + entry.name;
        WriteLog(kTraceFile, "recovery: %s, left half-written by an ended launcher, %s\n", path.c_str(),
                 platform::RemoveFile(path) ? "removed" : "not removed");
    }
}

int RunRecovery::RecoverAll() {
    std::vector<platform::FolderEntry> entries;
    if (folder_.empty() || !platform::ListFolder(folder_, entries)) return 0;
    RemoveUnfinishedCopies(entries);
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
