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
#include <functional>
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

// Creates one folder level, usable only by its owner (Linux mode 0700 whatever the umask;
// Windows: the rights the parent passes on).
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

// The bytes this account may still write on the file system that holds the folder (Linux:
// statvfs's blocks for unprivileged users; Windows: GetDiskFreeSpaceExW, quotas included); -1 when
// it cannot be told.
long long FreeBytesOf(const std::string& folder);

// Deletes a link itself (never what it points to).
bool RemoveLink(const std::string& path);

// Copies a file's contents, replacing an existing target file: the copy is written under a
// temporary name beside the target and renamed into place, so a copy that fails half-way (a full
// disk) leaves the old target as it was and no temporary file. A read-only target or a link, pipe
// or other non-folder in the target's place is replaced, never written through; a folder there
// makes the copy fail. Only a regular file is copied (a pipe as source is refused without
// waiting). The copy keeps the source's modification time and its rights (Linux: mode bits
// without set-id bits) and is writable by its owner even when the source is read-only; it takes
// over the owner of a replaced file where the system lets it. A target that is the source itself
// is refused and left as it is.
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

// Creates a folder (its parent must exist) that only its owner may use: Linux mode 0700 (an
// account the run's servers work as is let through by its group, see LetGroupPass); an existing
// folder is accepted only when it is a real folder of the calling user, and its mode is then
// set the same way. Windows: created with the inherited rights of the parent (the per-user
// temporary folder); an existing name is accepted only when it is a folder and no junction or
// symbolic link.
PrivateFolderResult CreatePrivateFolder(const std::string& path);

// Whether two names of files compare without regard to case (Windows) or exactly (Linux).
bool PathsIgnoreCase();

// The system's own folders and the user's folders that no tree deletion may remove, nor any
// folder holding one of them: Linux "/" and its system folders (/etc, /usr, /bin, /var ...),
// $HOME and the temporary folder; Windows the Windows and system folders, the program files
// folders, the program data and user profile folders, the user's profile, documents, desktop and
// application data folders and the temporary folder. Without trailing separators.
std::vector<std::string> ProtectedFolders();

// The path with every link on the way to its last name resolved (the last name itself is not
// followed, as a tree deletion does not follow it); empty text when the parent does not exist.
std::string ResolvedParentPath(const std::string& path);

// Who may use a copied file: the source's own rights (plus the owner's write right), or the owner
// only (Linux: group and other rights dropped; Windows: no difference, rights come from the
// target folder).
enum class CopyAccess { LikeSource, OwnerOnly };

// A folder held open while its entries are worked on. Entries are reached through the folder
// itself, never by a path that could have changed since it was opened, so a tree walk that opens
// each sub-folder from its parent stays inside the tree even when a sub-folder is replaced by a
// link meanwhile. Linux: a descriptor (openat with O_NOFOLLOW, unlinkat, renameat, fchmodat).
// Windows: a handle that does not let others rename or delete the folder while it is held, so
// its path keeps naming the folder that was opened; entries are opened as reparse points and
// deleted through their own handles. Names are single entry names, never paths.
class OpenFolder {
public:
    enum class Status { Opened, Missing, Link, NotFolder, Failed };

    // Opens a folder without following a link in its own name (links on the way to it are
    // followed). A folder that cannot be read is given its owner's rights first when
    // makeChangeable is set.
    static Status Open(const std::string& path, std::unique_ptr<OpenFolder>& folder, bool makeChangeable = false);

    ~OpenFolder();
    OpenFolder(const OpenFolder&) = delete;
    OpenFolder& operator=(const OpenFolder&) = delete;

    // The path the folder was opened by, for messages.
    const std::string& Path() const;

    // As ListFolder.
    bool List(std::vector<FolderEntry>& entries);

    // Opens the entry name when it is a folder; a link there is reported as Link and not
    // followed.
    Status OpenChild(const std::string& name, std::unique_ptr<OpenFolder>& child, bool makeChangeable = false);

    // As MakeFolderChangeable, for this folder.
    void MakeChangeable();

    // Removes the entry name itself, whatever it is now: a file (also a read-only one), a link
    // (never what it points to), a pipe, or an empty folder. True when it is gone.
    bool RemoveEntry(const std::string& name);

    // Creates the folder name below this one, as CreateFolder does.
    CreateFolderResult CreateChild(const std::string& name);

    // Copies the file source into the entry name, as CopyFileReplacing does.
    bool CopyFileIn(const std::string& source, const std::string& name, CopyAccess access);

    // Makes the entry name a copy of the link source (as CopyLink), replacing a link or file of
    // that name; a folder of that name makes it fail.
    bool CopyLinkIn(const std::string& source, const std::string& name);

    // Creates the entry name as an empty file of the owner only; an existing file is kept. False
    // when something else has that name.
    bool CreateEmptyFile(const std::string& name);

    struct State;
    explicit OpenFolder(std::unique_ptr<State> state);

private:
    std::unique_ptr<State> state_;
};

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using UniqueFile = std::unique_ptr<std::FILE, FileCloser>;

// fopen with a UTF-8 path (Windows: _wfopen). Null when the file cannot be opened. Linux: a file
// it creates may be used by its owner only (mode 0600); an existing file keeps its mode.
UniqueFile OpenFile(const std::string& path, const char* mode);

}  // namespace platform
