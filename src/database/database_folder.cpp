/*
 * Decides where the database server's data lives: in a folder under the temporary folder when an
 * encrypted archive is present, in a local mirror copied from the medium, or on the medium itself.
 * A mirror is filled by copying the system database and the site databases, with a marker file set
 * before the copy and removed only after both parts finish, so a copy that was cut short is redone
 * at the next start. Removing the mirror is allowed only when the settings ask for it and a mirror
 * folder is configured, and it goes through a deletion guard built from the medium's folders.
 */
#include "database/database_folder.h"

#include <memory>
#include <vector>

#include "support/folders.h"
#include "support/trace.h"

namespace {

const char kEncryptedArchive[] = "dbdir.aes";
const char kDefaultMySqlData[] = "server\\mysql\\data";
const char kMediumDatabases[] = "dbdir\\";

// An empty setting means the default data folder, taken relative to the base folder.
std::string MySqlData(const CSettings& settings) {
    return settings.PathToMySqlData.empty() ? kDefaultMySqlData : settings.PathToMySqlData;
}

// A source the medium does not have is nothing to copy, not a failed copy.
bool CopyIfPresent(const std::string& source, const std::string& target) {
    if (!PathExists(source)) return true;
    bool complete = false;
    CopyFolderTree(source, target, &complete);
    return complete;
}

bool CopyMediumDatabases(const CSettings& settings, const std::string& baseFolder, const std::string& mirror) {
    // Both copies always run, even when the first one fails; the system database goes to
    // mirror\mysql and the medium's databases to the mirror's top folder.
    const bool system = CopyIfPresent(NativeSeparators(baseFolder + MySqlData(settings) + "\\mysql\\"), mirror + "mysql");
    const bool site = CopyIfPresent(NativeSeparators(baseFolder + kMediumDatabases), mirror);
    return system && site;
}

// An unfinished mirror (its copy cut short or failed) carries this file in its top folder, next
// to the database folders, where the database server ignores it.
bool IsUnfinished(const std::string& mirror) {
    if (PathExists(mirror + kUnfinishedMirrorMarker)) return true;
    // Made, but stopped before the marker was written.
    std::vector<platform::FolderEntry> entries;
    // An empty folder counts as unfinished; a folder that cannot be listed does not.
    return platform::ListFolder(WithoutTrailingSeparators(mirror), entries) && entries.empty();
}

bool SetUnfinished(const std::string& mirror, bool unfinished) {
    std::unique_ptr<platform::OpenFolder> folder;
    if (platform::OpenFolder::Open(WithoutTrailingSeparators(mirror), folder) != platform::OpenFolder::Status::Opened)
        return false;
    return unfinished ? folder->CreateEmptyFile(kUnfinishedMirrorMarker) : folder->RemoveEntry(kUnfinishedMirrorMarker);
}

void FillMirror(const CSettings& settings, const std::string& baseFolder, const std::string& mirror) {
    // If the marker cannot be written, the copy still goes ahead; a later interrupted copy is then
    // caught only if the mirror is still empty.
    CreateFolderPath(mirror, settings.HideMirrorFolder);
    if (!SetUnfinished(mirror, true)) WriteLog(kTraceFile, "Local mirror %s: cannot mark it unfinished\n", mirror.c_str());
    // The marker is removed only when both parts copied completely; otherwise it stays and
    // IsUnfinished returns true at the next start.
    if (CopyMediumDatabases(settings, baseFolder, mirror))
        SetUnfinished(mirror, false);
    else
        WriteLog(kTraceFile, "Local mirror %s is incomplete; it is copied again at the next start\n", mirror.c_str());
}

}  // namespace

std::string MirrorFolderFor(const CSettings& settings, const std::string& tempFolder) {
    if (!settings.MirrorFolder.empty()) return WithTrailingSeparator(NativeSeparators(settings.MirrorFolder));
    return NativeSeparators(tempFolder + "database\\");
}

DatabaseFolderChoice ChooseDatabaseFolder(const CSettings& settings, const std::string& baseFolder,
                                          const std::string& tempFolder) {
    // An archive on the medium takes precedence over the LocalMirror setting.
    if (PathExists(baseFolder + kEncryptedArchive))
        return {DatabaseMode::Encrypted, NativeSeparators(tempFolder + "\\encdb\\dbdir\\")};
    if (settings.LocalMirror) return {DatabaseMode::LocalMirror, MirrorFolderFor(settings, tempFolder)};
    return {DatabaseMode::Medium, NativeSeparators(baseFolder + kMediumDatabases)};
}

void PrepareLocalMirror(const CSettings& settings, const std::string& baseFolder, const std::string& mirrorFolder) {
    const std::string mirror = WithTrailingSeparator(NativeSeparators(mirrorFolder));
    // A missing mirror is filled. An existing one is filled again only if OverwriteLocalMirror is
    // set or it is unfinished; otherwise it is used as it is.
    if (!PathExists(mirror)) {
        FillMirror(settings, baseFolder, mirror);
    } else if (settings.OverwriteLocalMirror || IsUnfinished(mirror)) {
        // Only an empty folder is removed here; a mirror that still holds files is filled again in
        // place.
        RemoveFolderIfEmpty(mirror);
        FillMirror(settings, baseFolder, mirror);
    }
}

bool RemoveLocalMirror(const CSettings& settings, const std::string& baseFolder) {
    // Both overloads return false when nothing was deleted.
    if (!settings.DeleteDatabaseFiles) return false;
    return RemoveLocalMirror(settings.MirrorFolder, settings.PathToMySqlData, baseFolder);
}

bool RemoveLocalMirror(const std::string& mirrorFolder, const std::string& mySqlDataFolder,
                       const std::string& baseFolder) {
    // Without a configured MirrorFolder nothing is deleted, so the default mirror under the
    // temporary folder is never removed here.
    if (mirrorFolder.empty()) return false;
    const std::string mirror = WithoutTrailingSeparators(NativeSeparators(mirrorFolder));
    if (!PathExists(mirror)) return false;
    const std::string data = mySqlDataFolder.empty() ? kDefaultMySqlData : mySqlDataFolder;
    // The guard is built for this machine from the medium's base folder, its database folder and
    // its data folder, and DeleteFolderTree is given it along with the mirror.
    const DeletionGuard guard =
        DeletionGuard::ForThisMachine({baseFolder, baseFolder + kMediumDatabases, baseFolder + data});
    return DeleteFolderTree(mirror, guard);
}
