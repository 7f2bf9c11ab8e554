#include "app/run/undo_steps.h"

#include "browser/browser_change_notes.h"
#include "database/encrypted_archive.h"
#include "support/folders.h"
#include "support/trace.h"

namespace {

// Firefox's folder is put back by writing its two lists: a record that names any other file is
// not one the launcher wrote.
bool OnlyFirefoxLists(const FirefoxFolderState& state) {
    for (const auto& list : state.lists)
        if (list.name != "profiles.ini" && list.name != "installs.ini") return false;
    return true;
}

// A part of the record that names a folder the run cannot be proven to have made is traced and
// dropped: nothing is done to that folder.
void LeaveUnproven(std::string& part, const char* what) {
    WriteLog(kTraceFile, "%s cannot be proven to be %s, left alone\n", part.c_str(), what);
    part.clear();
}

// A folder's part is cleared once the folder is gone or no longer the run's; "done" names only a
// deletion made now. One still there stays for a later try.
void ClearFolderPart(FolderRemoval removal, std::string& part, const std::string& phrase,
                     std::vector<std::string>& done) {
    if (removal == FolderRemoval::StillThere) return;
    if (removal == FolderRemoval::Deleted) done.push_back(phrase);
    part.clear();
}

// The browser's profile folder goes whatever the settings say about the run folder (it holds the
// site's cookies and the browser's history), while it is the one the run made: inside the run
// folder, or beside it for a browser run as another account.
void UndoBrowserProfile(RunRecord& record, UndoActions& actions, std::vector<std::string>& done) {
    if (record.browserProfile.empty()) return;
    std::string runFolderName = record.tempFolder;
    while (!runFolderName.empty() && (runFolderName.back() == '/' || runFolderName.back() == '\\')) runFolderName.pop_back();
    const bool inRunFolder = record.browserProfile == record.tempFolder + kBrowserProfileFolder;
    const bool besideIt = record.browserProfile == runFolderName + kBrowserProfileBeside;
    if (runFolderName.empty() || !(inRunFolder || besideIt) || record.browserProfileIdentity.empty())
        return LeaveUnproven(record.browserProfile, "the browser's profile of the run");
    ClearFolderPart(actions.DeleteRunFolder(record.browserProfile, record.browserProfileIdentity),
                    record.browserProfile, "deleted the browser's profile", done);
}

void UndoBrowserChanges(RunRecord& record, UndoActions& actions, std::vector<std::string>& done) {
    if (!record.proxyExceptionHost.empty() && actions.RemoveProxyException(record.proxyExceptionHost)) {
        done.push_back("took " + record.proxyExceptionHost + " out of the proxy exceptions");
        record.proxyExceptionHost.clear();
    }
    UndoBrowserProfile(record, actions, done);
    if (!record.firefox.folder.empty() && !OnlyFirefoxLists(record.firefox)) {
        WriteLog(kTraceFile, "the record names files that are not Firefox's lists, left alone\n");
        record.firefox = {};
    }
    if (!record.firefox.folder.empty() && actions.RestoreFirefoxFolder(record.firefox)) {
        done.push_back(record.firefox.profileName.empty()
                           ? "put Firefox's folder back"
                           : "deleted Firefox's profile " + record.firefox.profileName + " and put its lists back");
        record.firefox = {};
    }
}

// A server's part is cleared once it is gone; "done" names only a server that was stopped now.
void ClearServer(ServerStop result, bool& started, const std::string& phrase, std::vector<std::string>& done) {
    if (result == ServerStop::StillRunning) return;
    if (result == ServerStop::Stopped) done.push_back(phrase);
    started = false;
}

void UndoWebServer(RunRecord& record, UndoActions& actions, std::vector<std::string>& done) {
    if (!record.webServerStarted) return;
    ClearServer(actions.EndWebServer(record), record.webServerStarted,
                "ended the web server " + std::to_string(record.webServer.id), done);
}

void UndoDatabaseServer(RunRecord& record, UndoActions& actions, std::vector<std::string>& done) {
    if (!record.databaseServerStarted) return;
    ClearServer(actions.StopDatabaseServer(record), record.databaseServerStarted,
                "ended the database server " + std::to_string(record.databaseServer.id), done);
}

// The lent data folder goes back only once its server is stopped: a server still running keeps
// making files as its account.
void UndoDatabaseHandover(RunRecord& record, UndoActions& actions, std::vector<std::string>& done) {
    if (record.databaseHandover.folder.empty() || record.databaseServerStarted) return;
    const GiveBack result = actions.GiveBackDatabaseFolder(record.databaseHandover);
    if (result == GiveBack::Failed) return;
    if (result == GiveBack::Given) done.push_back("gave " + record.databaseHandover.folder + " back to its owner");
    record.databaseHandover = {};
}

void UndoAdditionalFiles(RunRecord& record, UndoActions& actions, std::vector<std::string>& done) {
    if (!record.additionalFilesRewritten) return;
    actions.RestoreAdditionalFiles(record.baseFolder, record.runId);
    record.additionalFilesRewritten = false;
    done.push_back("put back the additional files");
}

void UndoHostsEntry(RunRecord& record, UndoActions& actions, std::vector<std::string>& done) {
    if (!record.hostsEntryAdded) return;
    actions.RemoveHostsEntry(record.hostsName, record.hostsAddress, record.tempFolder);
    record.hostsEntryAdded = false;
    done.push_back("took the hosts entry for " + record.hostsName + " out");
}

// The decrypted database goes whatever the settings say about the run's folder, as long as that
// folder is still the run's own and the unpack folder is where the launcher puts it.
void UndoUnpackedDatabase(RunRecord& record, UndoActions& actions, std::vector<std::string>& done) {
    if (record.unpackedDatabaseFolder.empty()) return;
    if (record.tempFolderIdentity.empty() || !IsRunFolderName(record.tempFolder) ||
        record.unpackedDatabaseFolder != UnpackFolderOf(record.tempFolder))
        return LeaveUnproven(record.unpackedDatabaseFolder, "the run's unpacked database");
    ClearFolderPart(actions.DeleteUnpackedDatabase(record.tempFolder, record.tempFolderIdentity),
                    record.unpackedDatabaseFolder, "deleted the unpacked database", done);
}

// The run's folder goes when the settings asked for it and it is still the folder the run made.
void UndoRunFolder(RunRecord& record, UndoActions& actions, std::vector<std::string>& done) {
    if (record.tempFolder.empty()) return;
    if (!record.deleteTempFolder) {
        record.tempFolder.clear();
        return;
    }
    if (record.tempFolderIdentity.empty() || !IsRunFolderName(record.tempFolder))
        return LeaveUnproven(record.tempFolder, "the run's folder");
    const std::string phrase = "deleted " + record.tempFolder;
    ClearFolderPart(actions.DeleteRunFolder(record.tempFolder, record.tempFolderIdentity), record.tempFolder, phrase,
                    done);
}

void UndoMirror(RunRecord& record, UndoActions& actions, std::vector<std::string>& done) {
    if (record.deleteMirror && !record.mirrorFolder.empty() && actions.RemoveMirror(record))
        done.push_back("deleted the mirror " + record.mirrorFolder);
    record.deleteMirror = false;
}

void UndoMediumLock(RunRecord& record, UndoActions& actions, std::vector<std::string>&) {
    if (!record.ejectionLocked) return;
    actions.UnlockMediumEjection();
    record.ejectionLocked = false;
}

}  // namespace

const std::vector<UndoStep>& UndoSteps() {
    static const std::vector<UndoStep> steps = {
        {"browser changes", UndoBrowserChanges}, {"web server", UndoWebServer},
        {"database server", UndoDatabaseServer}, {"database folder", UndoDatabaseHandover},
        {"additional files", UndoAdditionalFiles},
        {"hosts entry", UndoHostsEntry},         {"unpacked database", UndoUnpackedDatabase},
        {"run folder", UndoRunFolder},
        {"mirror", UndoMirror},                  {"medium lock", UndoMediumLock},
    };
    return steps;
}

const UndoStep* UndoStepNamed(const std::string& name) {
    for (const UndoStep& step : UndoSteps())
        if (name == step.name) return &step;
    return nullptr;
}

std::vector<std::string> UndoEverything(RunRecord& record, UndoActions& actions) {
    std::vector<std::string> done;
    for (const UndoStep& step : UndoSteps()) step.run(record, actions, done);
    return done;
}

bool NothingLeftToUndo(const RunRecord& record) {
    return !record.webServerStarted && !record.databaseServerStarted && !record.additionalFilesRewritten &&
           record.databaseHandover.folder.empty() && !record.hostsEntryAdded && record.tempFolder.empty() && record.unpackedDatabaseFolder.empty() &&
           !record.deleteMirror && record.proxyExceptionHost.empty() && record.firefox.folder.empty() &&
           record.browserProfile.empty() &&
           !record.ejectionLocked;
}
