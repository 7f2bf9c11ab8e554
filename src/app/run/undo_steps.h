#pragma once
// Every change a run makes on the machine has one undo step here. Each step reads only the run's
// record (never the settings, never a live object of the start-up), undoes its part through the
// machine's undo half, and clears that part of the record once it is undone; a part that fails
// stays, for a later try. The live shutdown runs these steps in this order with its live-only
// steps between them (see ShutdownSequence); recovery of a killed run runs the same steps, in the
// same order, without them.
#include <functional>
#include <string>
#include <vector>

#include "app/run/run_record.h"

// What became of a server that was to be stopped.
enum class ServerStop { WasGone, Stopped, StillRunning };

// What became of the run's folder: deleted now; left, because it is gone or no longer the folder
// the run made (another one now has its name); or still there, to be tried again.
enum class FolderRemoval { Deleted, LeftAlone, StillThere };

// What became of the lent database folder that was to be given back: given back now; left alone,
// because the folder is gone or another one has its name; or failed, to be tried again.
enum class GiveBack { Given, LeftAlone, Failed };

// The machine's undo half: one call per kind of change. The live launcher carries them out with
// the objects it holds; recovery with what it can prove from the record (see RecoveryActions).
class UndoActions {
public:
    virtual ~UndoActions() = default;
    // Takes exactly the run's entry out of the user's proxy exceptions; true when it is out.
    virtual bool RemoveProxyException(const std::string& host) = 0;
    // Deletes the run's Firefox profile and puts the lists back; true when done.
    virtual bool RestoreFirefoxFolder(const FirefoxFolderState& state) = 0;
    // Ends the recorded web server with its workers.
    virtual ServerStop EndWebServer(const RunRecord& record) = 0;
    // Stops the recorded database server (see StopDatabaseServerInTime).
    virtual ServerStop StopDatabaseServer(const RunRecord& record) = 0;
    // Gives the lent data folder back to its owner (see database_handover.h).
    virtual GiveBack GiveBackDatabaseFolder(const DatabaseHandover& handover) = 0;
    virtual void RestoreAdditionalFiles(const std::string& baseFolder, const std::string& runId) = 0;
    virtual void RemoveHostsEntry(const std::string& name, const std::string& address, const std::string& tempFolder) = 0;
    // Deletes a folder the run made (the run folder, the browser's profile folder) while it is
    // still the one recorded (same identity).
    virtual FolderRemoval DeleteRunFolder(const std::string& folder, const std::string& identity) = 0;
    // Deletes the unpacked database (UnpackFolderOf runFolder) while runFolder is still the one
    // recorded (same identity).
    virtual FolderRemoval DeleteUnpackedDatabase(const std::string& runFolder, const std::string& identity) = 0;
    // Deletes the mirror the record names; true when it is gone.
    virtual bool RemoveMirror(const RunRecord& record) = 0;
    // Lets the medium be ejected again (a lock ends with its process anyway).
    virtual void UnlockMediumEjection() = 0;
};

struct UndoStep {
    const char* name;
    // Undoes the step's part of the record and clears it; adds a short phrase of what it did.
    std::function<void(RunRecord&, UndoActions&, std::vector<std::string>& done)> run;
};

// The steps in the order they run: browser changes, web server, database server, database
// folder, additional files, hosts entry, unpacked database, run folder, mirror, medium lock.
const std::vector<UndoStep>& UndoSteps();
// The step of that name; null when there is none.
const UndoStep* UndoStepNamed(const std::string& name);

// Runs every step in order; returns what was done, one short phrase each.
std::vector<std::string> UndoEverything(RunRecord& record, UndoActions& actions);

// True when the record holds nothing left to undo.
bool NothingLeftToUndo(const RunRecord& record);
