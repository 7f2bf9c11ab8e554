#pragma once
// Files and folders at the system boundary. Paths are UTF-8 and use the system's own separator
// (see FolderSeparator); the core converts paths read from settings before calling in here.
//
// Links: a symbolic link (both systems) or a junction (Windows) is reported as a Link and is
// not followed by GetEntryKind, the entries of ListFolder, RemoveLink or CopyLink, so a tree walk
// that treats links as leaves never leaves the tree it was given.
//
// Windows: wide (W) functions; attributes (hidden, read-only) are real. Reparse points other than
// symbolic links and junctions (cloud placeholders, deduplicated files) count as ordinary
// files and folders.
// Linux: there is no hidden attribute; "read-only" means a file without any write permission bit
// (the launcher runs as root on some machines, where the permission bits alone stop nothing).
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace platform {

// '\\' on Windows, '/' elsewhere.
char FolderSeparator();

// True for a path that does not hang below a folder. Windows: it begins with a drive (a letter
// and a colon). Linux: it begins with a separator ("/", or "\" as written in settings files).
bool IsAbsolutePath(const std::string& path);

enum class EntryKind { None, File, Folder, Link, Other };

// What the name itself is (a link is not followed); None when nothing has that name.
EntryKind GetEntryKind(const std::string& path);

struct FolderEntry {
    std::string name;
    EntryKind kind = EntryKind::None;
};

// The entries of a folder without "." and "..", in no particular order; each entry's kind is
// that of the entry itself (a link is reported as a Link). The folder named is listed even when
// its own name is a link: tree walks decide about a link before they would list it. Returns false
// when the folder cannot be read.
bool ListFolder(const std::string& folder, std::vector<FolderEntry>& entries);

enum class CreateFolderResult { Created, AlreadyExists, ParentMissing, Failed };

// Creates one folder level.
CreateFolderResult CreateFolder(const std::string& path);

// Windows: sets the folder's attributes to hidden, or clears them. Elsewhere: nothing to do,
// returns true.
bool SetFolderHidden(const std::string& path, bool hidden);

// Windows: whether the hidden attribute is set. Elsewhere: false.
bool IsHidden(const std::string& path);

enum class RemoveFolderResult { Removed, NotEmpty, Failed };

// Removes an empty folder, also when it is marked read-only.
RemoveFolderResult RemoveEmptyFolder(const std::string& path);

// Lets the owner change the folder's contents (Windows: clears the read-only attribute; Linux:
// adds the owner's read, write and search permissions) so its entries can be deleted.
void MakeFolderChangeable(const std::string& path);

// Deletes a file, also a read-only one.
bool RemoveFile(const std::string& path);

// Deletes a link itself (never what it points to).
bool RemoveLink(const std::string& path);

// Copies a file's contents, replacing an existing target file (a read-only target or a link in
// the target's place is replaced too, never written through). The copy keeps the source's
// modification time and is writable by its owner even when the source is read-only. A target
// that is the source itself is refused and left as it is.
bool CopyFileReplacing(const std::string& source, const std::string& target);

// Creates target as a link with the same destination as the link source. Windows: a junction is
// copied as a junction; copying a symbolic link needs the right to create symbolic links.
bool CopyLink(const std::string& source, const std::string& target);

// Makes link a link to the folder target (Linux: a symbolic link; Windows: a junction, which
// needs no special rights).
bool CreateFolderLink(const std::string& target, const std::string& link);

// True when the file is marked read-only (see the header comment).
bool IsMarkedReadOnly(const std::string& path);

enum class PrivateFolderResult { Created, Existing, RefusedLink, RefusedNotFolder, RefusedForeign, Failed };

// Creates a folder (its parent must exist) that only its owner may change: Linux mode 0711, so
// other accounts (the servers' workers) may pass through but neither list nor write; an existing
// folder is accepted only when it is a real folder of the calling user, and its mode is then
// set the same way. Windows: created with the inherited rights of the parent (the per-user
// temporary folder); an existing name is accepted only when it is a folder and no junction or
// symbolic link.
PrivateFolderResult CreatePrivateFolder(const std::string& path);

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using UniqueFile = std::unique_ptr<std::FILE, FileCloser>;

// fopen with a UTF-8 path (Windows: _wfopen). Null when the file cannot be opened.
UniqueFile OpenFile(const std::string& path, const char* mode);

}  // namespace platform
