#pragma once
// Everything the start-up and shutdown sequences do to the machine, one call per step: the
// start-up half below, the undo half (UndoActions, shared with recovery) and the few calls only a
// live launcher makes at its shutdown. The sequences decide the order and what to skip;
// MachineStack carries the calls out for real, and tests stand in for it to check the order, the
// progress values and the record without servers.
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "app/run/run_record.h"
#include "app/run/undo_steps.h"
#include "config/server_environment.h"
#include "config/settings.h"
#include "config/templates.h"

class StackMachine : public UndoActions {
public:
    virtual ~StackMachine() = default;

    // The run's record, kept where a later launcher finds it should this one be killed: the
    // sequences call it before each change the record announces, and drop it once the shutdown
    // has undone everything. Stand-ins need not keep it.
    virtual void KeepRunRecord(const RunRecord&) {}
    virtual void DropRunRecord() {}
    // This launcher's process, and the servers' once started (see RecordedProcess); empty when
    // unknown.
    virtual RecordedProcess LauncherProcess() { return {}; }
    virtual RecordedProcess WebServerProcess() { return {}; }
    virtual RecordedProcess DatabaseServerProcess() { return {}; }
    // The facts that later prove what is the run's own (platform/ownership.h); empty when unknown.
    virtual std::string BootIdentity() { return {}; }
    virtual std::string FolderIdentity(const std::string&) { return {}; }
    // True when the medium ships its database as the encrypted archive.
    virtual bool DatabaseArchivePresent(const std::string& /*baseFolder*/) { return false; }
    // The account the web server's workers were given (root's launcher); empty: the server's own.
    virtual std::string WebWorkersOwner() { return {}; }
    // The account the database server switches to while it starts (root's launcher, Linux), in
    // platform::ProcessOwner's form; empty: none.
    virtual std::string DatabaseServerOwner() { return {}; }

    // Start-up
    virtual std::string SystemTempFolder() = 0;  // ends in a separator
    virtual std::uint32_t ProcessId() = 0;
    // The run's private temporary folder from its usual name (see MakeRunTempFolder): the folder
    // made, ending in a separator, or empty text when none could be made.
    virtual std::string CreateRunTempFolder(const std::string& folder, bool hidden) = 0;
    virtual void CreateFolderPath(const std::string& folder, bool hidden) = 0;
    virtual std::string LocalAddress() = 0;
    virtual bool AddHostsEntry(const std::string& hostName, const std::string& address,
                               const std::string& tempFolder) = 0;
    virtual std::string LauncherFolder() = 0;  // ends in a separator
    // Locks ejection of the launcher's medium when it is removable; true when a lock was taken.
    virtual bool LockMediumEjection(const std::string& launcherFolder) = 0;
    virtual int ChooseFreePort(int preferred, const std::string& host, std::span<const int> candidates) = 0;
    virtual void ShowError(const std::string& text) = 0;
    // Prepares the database folder of this run (archive, mirror or medium) and returns it.
    virtual std::string PrepareDatabaseFolder(const CSettings& settings, const std::string& baseFolder,
                                              const std::string& tempFolder) = 0;
    virtual std::string NewRunId() = 0;
    // Backs up and rewrites File1..File10 for the run; the files rewritten.
    virtual std::vector<std::string> RewriteAdditionalFiles(const CSettings& settings, const TemplateValues& values,
                                                            const std::string& runId) = 0;
    virtual ServerConfigFolders WriteServerConfigFiles(const CSettings& settings, const TemplateValues& values) = 0;
    virtual void SetServerEnvironment(const CSettings& settings, const ServerEnvironmentInputs& inputs) = 0;
    virtual void RunCommand(const std::string& commandLine) = 0;
    // The site is then at siteHost:port.
    virtual void StartWebServer(const std::string& configFolder, const std::string& siteHost, int port,
                                const std::string& logFolder) = 0;
    // Makes the database server's folders in the run folder and, where the server runs as a system
    // account (DatabaseServerAccount), chooses it and gives it those folders; returns the loan of
    // the data folder that account needs (no folder: none). Stand-ins need none.
    virtual DatabaseHandover PrepareDatabaseAccount(const std::string& /*dataFolder*/, const std::string& /*runFolder*/) {
        return {};
    }
    // Lends the data folder as recorded; false when some entry could not be changed.
    virtual bool LendDatabaseFolder(const DatabaseHandover&) { return true; }
    virtual void StartDatabaseServer(const std::string& configFolder, int port, const std::string& logFolder) = 0;
    // Waits until the web server answers, within the platform's limit; true when it did. Ends
    // early, with false, once stopRequested says so.
    virtual bool WaitForWebServer(const std::string& host, int port, const std::function<bool()>& stopRequested) = 0;

    // Shutdown, live only (the undo steps come from UndoActions)
    // Ends the run's browser (once; later calls find it ended). Its changes are undone from the
    // record by the undo steps.
    virtual void EndBrowser() = 0;
    virtual void StopOfflineWatcher() = 0;
    virtual void Sleep(std::uint32_t ms) = 0;
    // True while a process the run started still runs (a server, the browser, a command's
    // program): the shutdown's pauses wait for them, and only for them.
    virtual bool RunProcessesLeft() = 0;
    // Closes the main frame (its close handling finds the shutdown done and only ends the loop).
    virtual void CloseFrame() = 0;
};
