#pragma once
// Undoes, before a launcher's own start-up, the runs of launchers that were killed: each record
// left in the record folder whose launcher is gone is acted on as the shutdown would have, and
// removed; what cannot be undone stays in it for the next start. A record is evidence, not an
// order: a process is taken for that run's server only in the same boot of the machine and when
// its id, start time, executable and owner all match the record, and a folder is deleted only
// when it is still the folder the run made, so no other program or folder is ever touched. Never
// fatal: every problem is traced and the start-up goes on.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/run/run_record.h"
#include "app/run/undo_steps.h"
#include "platform/clock.h"
#include "platform/filesystem.h"

// What the system tells about a running process.
struct ProcessFacts {
    std::uint64_t startTime = 0;
    std::string executable;
    std::string owner;  // platform::ProcessOwner; empty when it cannot be read
};

class ProcessFactsReader {
public:
    virtual ~ProcessFactsReader() = default;
    // nullopt when no process of that id runs (an ended one not yet reaped included).
    virtual std::optional<ProcessFacts> Read(std::uint32_t id) = 0;
    // This boot of the machine (platform::BootIdentity); tests stand in for a restart.
    virtual std::string BootIdentity() = 0;
};
std::unique_ptr<ProcessFactsReader> SystemProcessFacts();

// True when the facts are the recorded process's own: known start time, executable and owner,
// all the same (executables compare without regard to case where the system's names do).
// Deletes the run folder's unpacked database (UnpackFolderOf) while runFolder is still the folder
// of that identity; LeftAlone when either is gone or runFolder is another folder now.
FolderRemoval DeleteUnpackedDatabaseOf(const std::string& runFolder, const std::string& identity);

bool IsRecordedProcess(const RecordedProcess& recorded, const std::optional<ProcessFacts>& facts);

// True when the facts are the record's database server: recorded with its owner at its start, or
// with the account it switched to since (RunRecord::databaseServerAccount).
bool IsRecordedDatabaseServer(const RunRecord& record, const std::optional<ProcessFacts>& facts);

// True when the launcher that wrote a record is gone: no process has its id, or the process
// of that id is another program, another account's, or started later. A live process whose
// start time cannot be compared is taken for the launcher, and a record without the launcher's
// id is never taken for a gone launcher's.
bool LauncherGone(const RecordedProcess& launcher, const std::optional<ProcessFacts>& facts);

// True when the record was written in this boot of the machine: only then may its ids and start
// times name processes at all. A record without a boot (an older one) never is.
bool SameBoot(const RunRecord& record, ProcessFactsReader& facts);

// The machine side of recovery: the undo half (undo_steps.h) as carried out from a record alone,
// plus the workers a web server left. Its server calls end a process that UndoRun has proven to be
// the run's. Tests stand in for it.
class RecoveryActions : public UndoActions {
public:
    // The web server itself is gone: ends the workers it left, by its group, program, start
    // time and owner (the server's or the workers' own account; see platform::TerminateGroupMembers).
    virtual void EndWebServerLeftovers(const RecordedProcess& server, const std::string& workersOwner) = 0;
};
// clock: the waits for a server's end.
std::unique_ptr<RecoveryActions> MachineRecoveryActions(ProcessFactsReader& facts,
                                                         platform::Clock& clock = platform::SystemClock());

// Runs the undo steps (the same steps, in the same order, as a shutdown) on a killed run's record,
// acting on a process only as far as the record proves it is that run's (SameBoot,
// IsRecordedProcess), and clears each part that is undone; a part that failed stays. Returns what
// was done, one short phrase each.
std::vector<std::string> UndoRun(RunRecord& record, ProcessFactsReader& facts, RecoveryActions& actions);

class RunRecovery {
public:
    RunRecovery(std::string folder, ProcessFactsReader& facts, RecoveryActions& actions);

    // Undoes every run of the folder whose launcher is gone; the number of such runs.
    int RecoverAll();

private:
    void Recover(const std::string& path, RunRecord record);
    // Removes the half-written copies of records that killed launchers left.
    void RemoveUnfinishedCopies(const std::vector<platform::FolderEntry>& entries);

    std::string folder_;
    ProcessFactsReader& facts_;
    RecoveryActions& actions_;
};
