#include "platform/filesystem.h"
#include "platform/posix/file_descriptor.h"
#include "platform/posix/paths.h"
#include "platform/split_path.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace platform {
namespace {

constexpr mode_t kAnyWrite = S_IWUSR | S_IWGRP | S_IWOTH;
// Folders the launcher creates: its own. Run as a normal user the servers are that user, so nothing
// below the run's folder needs more. Run as root, the folders the servers' accounts write (PHP's
// session folder, the database server's folder) are handed to those accounts by the start-up, and
// they may pass through the run's folder (LetGroupPass, LetAccountPass).
constexpr mode_t kFolderMode = 0700;
constexpr char kPartSuffix[] = ".part";
constexpr char kPartPrefix[] = ".~";
constexpr char kShortPartName[] = ".~tarnel.part";

EntryKind KindOfMode(mode_t mode) {
    if (S_ISLNK(mode)) return EntryKind::Link;
    if (S_ISDIR(mode)) return EntryKind::Folder;
    if (S_ISREG(mode)) return EntryKind::File;
    return EntryKind::Other;
}

using FileDescriptor = posix::FileDescriptor;

bool SameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

CreateFolderResult CreateFolderAt(int folder, const char* name) {
    if (mkdirat(folder, name, kFolderMode) != 0) {
        if (errno == EEXIST) return CreateFolderResult::AlreadyExists;
        if (errno == ENOENT) return CreateFolderResult::ParentMissing;
        return CreateFolderResult::Failed;
    }
    // mkdir's mode is reduced by the umask, never widened by it; 0700 is the floor and ceiling.
    fchmodat(folder, name, kFolderMode, 0);
    return CreateFolderResult::Created;
}

// Adds the owner's rights to a folder entry without following a link in its place (the link
// itself cannot be changed, so a link found there is left alone).
void AddOwnerRightsAt(int folder, const char* name) {
    struct stat info {};
    if (fstatat(folder, name, &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(info.st_mode)) return;
    const mode_t wanted = info.st_mode | S_IRWXU;
    if (wanted != info.st_mode) fchmodat(folder, name, wanted & 07777, AT_SYMLINK_NOFOLLOW);
}

void AddOwnerRights(int fd) {
    struct stat info {};
    if (fstat(fd, &info) != 0) return;
    const mode_t wanted = info.st_mode | S_IRWXU;
    if (wanted != info.st_mode) fchmod(fd, wanted & 07777);
}

OpenFolder::Status OpenFolderAt(int parent, const char* name, int& fd, bool makeChangeable) {
    const int flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    fd = openat(parent, name, flags);
    if (fd < 0 && errno == EACCES && makeChangeable) {
        AddOwnerRightsAt(parent, name);
        fd = openat(parent, name, flags);
    }
    if (fd >= 0) return OpenFolder::Status::Opened;
    const int error = errno;
    struct stat info {};
    if (fstatat(parent, name, &info, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT ? OpenFolder::Status::Missing : OpenFolder::Status::Failed;
    if (S_ISLNK(info.st_mode)) return OpenFolder::Status::Link;
    if (!S_ISDIR(info.st_mode)) return OpenFolder::Status::NotFolder;
    errno = error;
    return OpenFolder::Status::Failed;
}

// Removes a name of the folder without following it: a file, link, pipe or empty folder.
bool RemoveAt(int folder, const char* name) {
    if (unlinkat(folder, name, 0) == 0) return true;
    if (errno == ENOENT) return true;
    if (errno != EISDIR && errno != EPERM) return false;
    return unlinkat(folder, name, AT_REMOVEDIR) == 0 || errno == ENOENT;
}

std::string PartName(const std::string& name) {
    std::string part = kPartPrefix + name + kPartSuffix;
    return part.size() <= NAME_MAX ? part : kShortPartName;
}

// Opens a regular file for reading without following a link and without waiting for a writer
// of a pipe.
int OpenRegularSource(const std::string& path, struct stat& info) {
    const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return -1;
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        close(fd);
        errno = EINVAL;
        return -1;
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

std::vector<char> ReadLink(const std::string& path) {
    std::vector<char> destination(4096);
    for (;;) {
        const ssize_t n = readlink(path.c_str(), destination.data(), destination.size());
        if (n < 0) return {};
        if (static_cast<size_t>(n) < destination.size()) {
            destination.resize(static_cast<size_t>(n));
            destination.push_back('\0');
            return destination;
        }
        destination.resize(destination.size() * 2);
    }
}

// Moves the whole contents in the kernel where it can (copy_file_range shares blocks on file
// systems that support it), then with sendfile, then with plain reads and writes.
bool CopyContents(int in, int out, off_t size) {
    off_t done = 0;
    bool kernelCopy = true;
    while (kernelCopy && done < size) {
        const ssize_t n = copy_file_range(in, nullptr, out, nullptr, static_cast<size_t>(size - done), 0);
        if (n > 0) {
            done += n;
        } else if (n == 0) {
            break;  // the file got shorter while copying
        } else if (errno == EINTR) {
            continue;
        } else if (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP || errno == EBADF) {
            kernelCopy = false;
        } else {
            return false;
        }
    }
    while (!kernelCopy && done < size) {
        const ssize_t n = sendfile(out, in, nullptr, static_cast<size_t>(size - done));
        if (n > 0) {
            done += n;
        } else if (n == 0) {
            return true;
        } else if (errno == EINTR) {
            continue;
        } else if (errno == EINVAL || errno == ENOSYS) {
            break;
        } else {
            return false;
        }
    }
    if (done == size) return true;
    // Whatever is left (or everything, when neither kernel path works) goes through a buffer.
    if (lseek(in, done, SEEK_SET) < 0 || lseek(out, done, SEEK_SET) < 0) return false;
    std::vector<char> buffer(1 << 20);
    for (;;) {
        const ssize_t n = read(in, buffer.data(), buffer.size());
        if (n == 0) return true;
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        for (ssize_t written = 0; written < n;) {
            const ssize_t w = write(out, buffer.data() + written, static_cast<size_t>(n - written));
            if (w < 0) {
                if (errno == EINTR) continue;
                return false;
            }
            written += w;
        }
    }
}

}  // namespace

std::pair<std::string, std::string> SplitPath(const std::string& path) {
    const std::string trimmed = posix::WithoutTrailingSlashes(path);
    const size_t cut = trimmed.find_last_of('/');
    if (cut == std::string::npos) return {".", trimmed};
    return {cut == 0 ? "/" : trimmed.substr(0, cut), trimmed.substr(cut + 1)};
}

char FolderSeparator() { return '/'; }

bool IsAbsolutePath(const std::string& path) { return !path.empty() && (path[0] == '/' || path[0] == '\\'); }

EntryKind GetEntryKind(const std::string& path) {
    struct stat info {};
    if (lstat(path.c_str(), &info) != 0) return EntryKind::None;
    return KindOfMode(info.st_mode);
}

namespace {

// Lists the open folder fd (which the listing takes over and closes); each entry's kind is that
// of the entry itself.
bool ListDescriptor(int fd, std::vector<FolderEntry>& entries) {
    DIR* dir = fdopendir(fd);
    if (!dir) {
        close(fd);
        return false;
    }
    while (const dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        EntryKind kind = EntryKind::Other;
        switch (entry->d_type) {
            case DT_LNK: kind = EntryKind::Link; break;
            case DT_DIR: kind = EntryKind::Folder; break;
            case DT_REG: kind = EntryKind::File; break;
            case DT_UNKNOWN: {
                struct stat info {};
                if (fstatat(fd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0) kind = KindOfMode(info.st_mode);
                break;
            }
            default: break;
        }
        entries.push_back({name, kind});
    }
    closedir(dir);
    return true;
}

}  // namespace

bool ListFolder(const std::string& folder, std::vector<FolderEntry>& entries) {
    entries.clear();
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    return ListDescriptor(fd, entries);
}

CreateFolderResult CreateFolder(const std::string& path) {
    return CreateFolderAt(AT_FDCWD, path.c_str());
}

bool SetFolderHidden(const std::string&, bool) { return true; }

bool IsHidden(const std::string&) { return false; }

RemoveFolderResult RemoveEmptyFolder(const std::string& path) {
    if (rmdir(path.c_str()) == 0) return RemoveFolderResult::Removed;
    if (errno == ENOTEMPTY || errno == EEXIST) return RemoveFolderResult::NotEmpty;
    return RemoveFolderResult::Failed;
}

void MakeFolderChangeable(const std::string& path) { AddOwnerRightsAt(AT_FDCWD, path.c_str()); }

bool RemoveFile(const std::string& path) { return unlink(path.c_str()) == 0; }

bool RemoveLink(const std::string& path) {
    if (GetEntryKind(path) != EntryKind::Link) return false;
    return unlink(path.c_str()) == 0;
}

struct OpenFolder::State {
    State(std::string folderPath, int descriptor) : path(std::move(folderPath)), fd(descriptor) {}
    std::string path;
    FileDescriptor fd;
};

OpenFolder::OpenFolder(std::unique_ptr<State> state) : state_(std::move(state)) {}
OpenFolder::~OpenFolder() = default;

OpenFolder::Status OpenFolder::Open(const std::string& path, std::unique_ptr<OpenFolder>& folder, bool makeChangeable) {
    int fd = -1;
    const Status status = OpenFolderAt(AT_FDCWD, path.c_str(), fd, makeChangeable);
    if (status == Status::Opened)
        folder = std::make_unique<OpenFolder>(std::make_unique<State>(path, fd));
    return status;
}

const std::string& OpenFolder::Path() const { return state_->path; }

bool OpenFolder::List(std::vector<FolderEntry>& entries) {
    entries.clear();
    // A second descriptor of its own, read from the start: closedir closes it.
    const int fd = openat(state_->fd.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    return ListDescriptor(fd, entries);
}

OpenFolder::Status OpenFolder::OpenChild(const std::string& name, std::unique_ptr<OpenFolder>& child,
                                         bool makeChangeable) {
    int fd = -1;
    const Status status = OpenFolderAt(state_->fd.get(), name.c_str(), fd, makeChangeable);
    if (status == Status::Opened)
        child = std::make_unique<OpenFolder>(std::make_unique<State>(state_->path + "/" + name, fd));
    return status;
}

void OpenFolder::MakeChangeable() { AddOwnerRights(state_->fd.get()); }

bool OpenFolder::RemoveEntry(const std::string& name) { return RemoveAt(state_->fd.get(), name.c_str()); }

CreateFolderResult OpenFolder::CreateChild(const std::string& name) {
    return CreateFolderAt(state_->fd.get(), name.c_str());
}

bool OpenFolder::CopyFileIn(const std::string& source, const std::string& name, CopyAccess access) {
    const int folder = state_->fd.get();
    struct stat info {};
    FileDescriptor in(OpenRegularSource(source, info));
    if (!in.valid()) return false;
    struct stat existing {};
    const bool replacing = fstatat(folder, name.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0;
    if (replacing && SameFile(existing, info)) {
        errno = EINVAL;
        return false;
    }
    mode_t mode = (info.st_mode & 0777) | S_IWUSR;
    if (access == CopyAccess::OwnerOnly) mode &= S_IRWXU;

    // A leftover of an earlier copy that was cut short goes first; the new one is made afresh.
    const std::string part = PartName(name);
    RemoveAt(folder, part.c_str());
    FileDescriptor out(openat(folder, part.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, S_IRUSR | S_IWUSR));
    if (!out.valid()) return false;
    bool written = CopyContents(in.get(), out.get(), info.st_size);
    // Owner, mode and times as well as the file system allows (a FAT medium keeps none of them);
    // the file was made 0600, so a refused mode never leaves it wider than wanted.
    if (written && replacing && S_ISREG(existing.st_mode) && geteuid() == 0) {
        // The owner of a replaced file stays its owner (only root may give a file away).
        [[maybe_unused]] const int kept = fchown(out.get(), existing.st_uid, existing.st_gid);
    }
    fchmod(out.get(), mode);
    const timespec times[2] = {info.st_atim, info.st_mtim};
    futimens(out.get(), times);
    written = out.Close() && written;
    // rename replaces a link, pipe or file of that name as an entry; a folder there refuses.
    if (written && renameat(folder, part.c_str(), folder, name.c_str()) == 0) return true;
    const int error = errno;
    unlinkat(folder, part.c_str(), 0);
    errno = error;
    return false;
}

bool OpenFolder::CopyLinkIn(const std::string& source, const std::string& name) {
    const std::vector<char> destination = ReadLink(source);
    if (destination.empty()) return false;
    const int folder = state_->fd.get();
    const std::string part = PartName(name);
    RemoveAt(folder, part.c_str());
    if (symlinkat(destination.data(), folder, part.c_str()) != 0) return false;
    if (renameat(folder, part.c_str(), folder, name.c_str()) == 0) return true;
    unlinkat(folder, part.c_str(), 0);
    return false;
}

bool OpenFolder::CreateEmptyFile(const std::string& name) {
    const int folder = state_->fd.get();
    FileDescriptor file(openat(folder, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, S_IRUSR | S_IWUSR));
    if (file.valid()) return file.Close();
    struct stat info {};
    return errno == EEXIST && fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode);
}
bool CreateFolderLink(const std::string& target, const std::string& link) {
    return symlink(target.c_str(), link.c_str()) == 0;
}

bool IsMarkedReadOnly(const std::string& path) {
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) return false;
    return (info.st_mode & kAnyWrite) == 0;
}

PrivateFolderResult CreatePrivateFolder(const std::string& path) {
    constexpr mode_t kPrivateMode = 0700;
    bool created = mkdir(path.c_str(), kPrivateMode) == 0;
    if (!created && errno != EEXIST) return PrivateFolderResult::Failed;
    // Open without following a link, so the checks and the mode change below act on the very
    // folder found here, not on whatever a link put in its place points to.
    FileDescriptor folder(open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!folder.valid()) {
        if (GetEntryKind(path) == EntryKind::Link) return PrivateFolderResult::RefusedLink;
        if (errno == ENOTDIR) return PrivateFolderResult::RefusedNotFolder;
        return PrivateFolderResult::Failed;
    }
    struct stat info {};
    if (fstat(folder.get(), &info) != 0) return PrivateFolderResult::Failed;
    if (info.st_uid != geteuid()) return PrivateFolderResult::RefusedForeign;
    // mkdir's mode is reduced by the umask; set the wanted mode explicitly.
    if (fchmod(folder.get(), kPrivateMode) != 0) return PrivateFolderResult::Failed;
    return created ? PrivateFolderResult::Created : PrivateFolderResult::Existing;
}

bool PathsIgnoreCase() { return false; }

std::vector<std::string> ProtectedFolders() {
    std::vector<std::string> folders = {"/",         "/bin",      "/boot",     "/dev",     "/etc",     "/home",
                                        "/lib",      "/lib32",    "/lib64",    "/libx32",  "/media",   "/mnt",
                                        "/opt",      "/proc",     "/root",     "/run",     "/sbin",    "/srv",
                                        "/sys",      "/tmp",      "/usr",      "/usr/bin", "/usr/lib", "/usr/local",
                                        "/usr/sbin", "/usr/share", "/var",     "/var/lib", "/var/log", "/var/tmp"};
    for (const char* variable : {"HOME", "TMPDIR"}) {
        const char* value = std::getenv(variable);
        if (value && *value == '/') folders.emplace_back(value);
    }
    return folders;
}

std::string ResolvedParentPath(const std::string& path) {
    const auto [parent, name] = SplitPath(path);
    char resolved[PATH_MAX];
    if (!realpath(parent.c_str(), resolved)) return {};
    std::string result = resolved;
    if (name.empty() || name == "/") return result;
    if (result.back() != '/') result += '/';
    return result + name;
}

UniqueFile OpenFile(const std::string& path, const char* mode) {
    const std::string text = mode;
    if (text.empty()) return nullptr;
    const bool both = text.find('+') != std::string::npos;
    int flags = O_CLOEXEC | (both ? O_RDWR : text[0] == 'r' ? O_RDONLY : O_WRONLY);
    if (text[0] == 'w') flags |= O_CREAT | O_TRUNC;
    if (text[0] == 'a') flags |= O_CREAT | O_APPEND;
    if (text.find('x') != std::string::npos) flags |= O_EXCL;
    // A file made here is its owner's only; an existing file keeps its rights.
    const int fd = open(path.c_str(), flags, S_IRUSR | S_IWUSR);
    if (fd < 0) return nullptr;
    std::string streamMode = text;
    streamMode.erase(std::remove(streamMode.begin(), streamMode.end(), 'x'), streamMode.end());
    std::FILE* file = fdopen(fd, streamMode.c_str());
    if (!file) close(fd);
    return UniqueFile(file);
}

long long FreeBytesOf(const std::string& folder) {
    struct statvfs info {};
    if (statvfs(folder.c_str(), &info) != 0) return -1;
    return static_cast<long long>(info.f_bavail) * static_cast<long long>(info.f_frsize);
}

}  // namespace platform
