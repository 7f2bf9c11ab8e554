#pragma once
// Folder helpers used throughout the launcher: existence test, creation with every missing
// parent, deletion and copying of whole trees. Paths may use "/" and "\" alike; both are read as
// the folder separator and the system's own separator is written.
//
// Trees are walked without following links: a symbolic link or junction inside a tree is
// deleted or copied as a link, never walked into, so neither operation can reach outside the
// tree it was given.
#include <string>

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

// Creates the folder with every missing parent. Each folder it creates, and the folder itself,
// is marked hidden when hidden is true and gets its attributes cleared otherwise (Windows only).
// True when the folder exists at the end.
bool CreateFolderPath(const std::string& path, bool hidden);

// Deletes the folder and everything below it, read-only files included; a link in the folder's
// place is removed as a link. A root folder is never deleted. True when nothing of that name
// is left.
bool DeleteFolderTree(const std::string& path);

// Copies everything below source into target, creating target (one level) and its sub-folders.
// Existing files are replaced; files only the target has stay. Copies are writable even when the
// source is read-only, and the source is never changed. A file that cannot be copied stops the
// copying of its folder and makes the result false; a failing sub-folder does not stop the rest
// (and does not change the result).
bool CopyFolderTree(const std::string& source, const std::string& target);

// Removes the folder only when it is empty.
bool RemoveFolderIfEmpty(const std::string& path);

// Creates (or accepts) the launcher's temporary folder of this run: its parent is created when
// missing; the folder itself may be changed only by its owner, and a name that already exists as
// a link, as something other than a folder or as another user's folder is refused (see
// platform::CreatePrivateFolder). The folder is hidden when asked (Windows only).
platform::PrivateFolderResult CreateRunTempFolder(const std::string& folder, bool hidden);
