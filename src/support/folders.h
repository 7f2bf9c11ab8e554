#pragma once
// Folder helpers used throughout the launcher: existence test, creation with every missing
// parent, deletion and copying of whole trees. Paths may use "/" and "\" alike; both are read as
// the folder separator and the system's own separator is written.
//
// Trees are walked without following links: a symbolic link or junction inside a tree is
// deleted or copied as a link, never walked into, so neither operation can reach outside the
// tree it was given.
#include <functional>
#include <string>
#include <vector>

#include "platform/filesystem.h"

// Every "/" and "\" replaced by the system's separator.
std::string NativeSeparators(std::string path);

// The folder with exactly one closing separator added when it has none (empty text stays empty).
std::string WithTrailingSeparator(std::string folder);

// The folder without its closing separators; a root ("/", "C:\") keeps its separator.
std::string WithoutTrailingSeparators(std::string folder);

// True for a file or folder (or link) of that name. One trailing separator is ignored; an empty
// path gives false.
bool PathExists(const std::string& path);

// Creates the folder with every missing parent (each created folder for its owner only, see
// platform::CreateFolder). Each folder it creates, and the folder itself,
// is marked hidden when hidden is true and gets its attributes cleared otherwise (Windows only).
// True when the folder exists at the end.
bool CreateFolderPath(const std::string& path, bool hidden);

// The full path with the system's separators, "." and ".." resolved (never above the top), no
// doubled or closing separators; a top keeps its own form ("/", "C:\\", "\\\\server\\share"). Empty
// text when the path is not a full path.
std::string NormalisedFullPath(const std::string& path);

// Folders that a tree deletion must leave alone: the top of a drive, file system or share, every
// protected folder and every folder that holds one. Paths are compared normalised, as written
// and with the links on the way resolved, and without regard to case where the system ignores it.
class DeletionGuard {
public:
    DeletionGuard(std::vector<std::string> protectedFolders, bool ignoreCase);

    // The machine's protected folders (platform::ProtectedFolders, the documents folder, the
    // temporary folder), the running program's folder and the extra ones given (the medium's
    // databases).
    static DeletionGuard ForThisMachine(std::vector<std::string> extra = {});

    // Why the folder must not be deleted; empty text when it may be. A path that is not a full
    // path is refused too.
    std::string RefusalReason(const std::string& path) const;

private:
    std::vector<std::string> protected_;
    bool ignoreCase_;
};

// Deletes the folder and everything below it, read-only files included; a link in the folder's
// place is removed as a link. A folder the guard refuses is left alone and the refusal is traced;
// without a guard, the machine's (DeletionGuard::ForThisMachine) applies. True when nothing of
// that name is left.
bool DeleteFolderTree(const std::string& path);
bool DeleteFolderTree(const std::string& path, const DeletionGuard& guard);

// Test seam: called with a folder's path after DeleteFolderTree has listed it and before it
// deletes any of its entries, so a test can change the tree at that very moment. Empty unless set.
void SetDeleteWalkHookForTests(std::function<void(const std::string& folder)> hook);

// Copies everything below source into target, creating target (one level) and its sub-folders.
// Existing files are replaced (each through a temporary copy renamed into place, see
// platform::CopyFileReplacing); files only the target has stay. A link in the target where the
// source has a folder is replaced by a folder, and a target that is itself a link is refused:
// nothing is written through a link. Folders and files made are their owner's only (copies never
// have more rights than their source), writable even when the source is read-only, and the source
// is never changed. A file that cannot be copied stops the
// copying of its folder and makes the result false; a failing sub-folder does not stop the rest
// (and does not change the result). complete, when given, tells whether every entry of the whole
// tree was copied.
bool CopyFolderTree(const std::string& source, const std::string& target, bool* complete = nullptr);

// Removes the folder only when it is empty.
bool RemoveFolderIfEmpty(const std::string& path);

// Creates (or accepts) the launcher's temporary folder of this run: its parent is created when
// missing; the folder itself may be changed only by its owner, and a name that already exists as
// a link, as something other than a folder or as another user's folder is refused (see
// platform::CreatePrivateFolder). The folder is hidden when asked (Windows only).
platform::PrivateFolderResult CreateRunTempFolder(const std::string& folder, bool hidden);

// The run's temporary folder from its usual name (RunTempFolderName): that name when it can be
// made or is this user's own folder; when another account or a link holds it, a fresh name
// "<name>_<six letters or digits>" that no one had (traced, never a stopped start). Returns the
// folder made, ending in a separator, or empty text when none could be made.
std::string MakeRunTempFolder(const std::string& folder, bool hidden);

// True when the last name of the path is one the launcher gives its run folders:
// "Kalvoro_<digits>", or that with "_" and six letters or digits.
bool IsRunFolderName(const std::string& folder);
