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
#include "platform/clock.h"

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
bool IsRecordedProcess(const RecordedProcess& recorded, const std::optional<ProcessFacts>& facts);

// True when the launcher that wrote a record is gone: no process has its id, or the process
// of that id is another program, another account's, or started later. A live process whose
// start time cannot be compared is taken for the launcher, and a record without the launcher's
// id is never taken for a gone launcher's.
bool LauncherGone(const RecordedProcess& launcher, const std::optional<ProcessFacts>& facts);

// True when the record was written in this boot of the machine: only then may its ids and start
// times name processes at all. A record without a boot (an older one) never is.
bool SameBoot(const RunRecord& record, ProcessFactsReader& facts);

// The machine side of the undoing, one call per change. Tests stand in for it.
class RecoveryActions {
public:
    virtual ~RecoveryActions() = default;
    // The recorded database server, checked to be that run's: asked to stop with its tool and
    // waited for, ended when that fails. True when it is gone.
    virtual bool StopDatabaseServer(const RunRecord& record) = 0;
    // Ends the recorded web server (checked to be that run's) with its workers; true when gone.
    virtual bool EndWebServer(const RecordedProcess& server) = 0;
    // The web server itself is gone: ends the workers it left, by its group, program, start
    // time and owner (the server's or the workers' own account; see platform::TerminateGroupMembers).
    virtual void EndWebServerLeftovers(const RecordedProcess& server, const std::string& workersOwner) = 0;
    virtual void RestoreAdditionalFiles(const std::string& baseFolder, const std::string& runId) = 0;
    virtual void RemoveHostsEntry(const std::string& name, const std::string& address,
                                  const std::string& tempFolder) = 0;
    // Deletes the run's folder when it is still the one recorded (same identity); true when it is
    // gone or is no longer that folder.
    virtual bool DeleteRunFolder(const std::string& folder, const std::string& identity) = 0;
    // Deletes the recorded mirror as the shutdown would; true when it deleted one.
    virtual bool RemoveMirror(const RunRecord& record) = 0;
    // Takes the run's entry out of the user's proxy exceptions; true when it is out.
    virtual bool RemoveProxyException(const std::string& host) = 0;
    // Deletes the run's Firefox profile and puts the lists back as they were; true when done.
    virtual bool RestoreFirefoxFolder(const FirefoxFolderState& state) = 0;
};
// clock: the waits for a server's end.
std::unique_ptr<RecoveryActions> MachineRecoveryActions(ProcessFactsReader& facts,
                                                         platform::Clock& clock = platform::SystemClock());

// Undoes what the record holds, in the shutdown's order, and clears each part that is undone;
// a part that failed stays. Returns what was done, one short phrase each.
std::vector<std::string> UndoRun(RunRecord& record, ProcessFactsReader& facts, RecoveryActions& actions);

// True when the record holds nothing left to undo.
bool NothingLeftToUndo(const RunRecord& record);

class RunRecovery {
public:
    RunRecovery(std::string folder, ProcessFactsReader& facts, RecoveryActions& actions);

    // Undoes every run of the folder whose launcher is gone; the number of such runs.
    int RecoverAll();

private:
    void Recover(const std::string& path, RunRecord record);

    std::string folder_;
    ProcessFactsReader& facts_;
    RecoveryActions& actions_;
};
