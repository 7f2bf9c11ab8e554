#include "platform/filesystem.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace platform {
namespace {

constexpr mode_t kAnyWrite = S_IWUSR | S_IWGRP | S_IWOTH;

EntryKind KindOfMode(mode_t mode) {
    if (S_ISLNK(mode)) return EntryKind::Link;
    if (S_ISDIR(mode)) return EntryKind::Folder;
    if (S_ISREG(mode)) return EntryKind::File;
    return EntryKind::Other;
}

class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() {
        if (fd_ >= 0) close(fd_);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    bool Close() {
        const int fd = fd_;
        fd_ = -1;
        return close(fd) == 0;
    }

private:
    int fd_;
};

bool SameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Opens the target for writing without following a link in its place; a link, a read-only file
// or anything else that cannot be opened is removed and created anew. A target that is the
// source itself (the same name, or another name of the same file) is refused before anything is
// truncated or removed.
int OpenCopyTarget(const std::string& target, mode_t mode, const struct stat& source) {
    struct stat existing {};
    if (lstat(target.c_str(), &existing) == 0 && SameFile(existing, source)) {
        errno = EINVAL;
        return -1;
    }
    const int flags = O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC;
    int fd = open(target.c_str(), flags, mode);
    if (fd < 0) {
        if (errno != ELOOP && errno != EACCES && errno != EPERM) return -1;
        if (unlink(target.c_str()) != 0) return -1;
        return open(target.c_str(), flags | O_EXCL, mode);
    }
    // Checked again on what was opened, in case the name changed meanwhile; only then emptied.
    struct stat opened {};
    if (fstat(fd, &opened) != 0 || SameFile(opened, source) || ftruncate(fd, 0) != 0) {
        close(fd);
        errno = EINVAL;
        return -1;
    }
    return fd;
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

char FolderSeparator() { return '/'; }

bool IsAbsolutePath(const std::string& path) { return !path.empty() && (path[0] == '/' || path[0] == '\\'); }

EntryKind GetEntryKind(const std::string& path) {
    struct stat info {};
    if (lstat(path.c_str(), &info) != 0) return EntryKind::None;
    return KindOfMode(info.st_mode);
}

bool ListFolder(const std::string& folder, std::vector<FolderEntry>& entries) {
    entries.clear();
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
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

CreateFolderResult CreateFolder(const std::string& path) {
    if (mkdir(path.c_str(), 0777) == 0) return CreateFolderResult::Created;
    if (errno == EEXIST) return CreateFolderResult::AlreadyExists;
    if (errno == ENOENT) return CreateFolderResult::ParentMissing;
    return CreateFolderResult::Failed;
}

bool SetFolderHidden(const std::string&, bool) { return true; }

bool IsHidden(const std::string&) { return false; }

RemoveFolderResult RemoveEmptyFolder(const std::string& path) {
    if (rmdir(path.c_str()) == 0) return RemoveFolderResult::Removed;
    if (errno == ENOTEMPTY || errno == EEXIST) return RemoveFolderResult::NotEmpty;
    return RemoveFolderResult::Failed;
}

void MakeFolderChangeable(const std::string& path) {
    struct stat info {};
    if (lstat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return;
    const mode_t wanted = info.st_mode | S_IRWXU;
    if (wanted != info.st_mode) chmod(path.c_str(), wanted & 07777);
}

bool RemoveFile(const std::string& path) { return unlink(path.c_str()) == 0; }

bool RemoveLink(const std::string& path) {
    if (GetEntryKind(path) != EntryKind::Link) return false;
    return unlink(path.c_str()) == 0;
}

bool CopyFileReplacing(const std::string& source, const std::string& target) {
    FileDescriptor in(open(source.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!in.valid()) return false;
    struct stat info {};
    if (fstat(in.get(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
    const mode_t mode = (info.st_mode & 0777) | S_IWUSR;
    FileDescriptor out(OpenCopyTarget(target, mode, info));
    if (!out.valid()) return false;
    if (!CopyContents(in.get(), out.get(), info.st_size)) return false;
    // The mode given to open is reduced by the umask and ignored for an existing file.
    fchmod(out.get(), mode);
    const timespec times[2] = {info.st_atim, info.st_mtim};
    futimens(out.get(), times);
    return out.Close();
}

bool CopyLink(const std::string& source, const std::string& target) {
    std::vector<char> destination(4096);
    for (;;) {
        const ssize_t n = readlink(source.c_str(), destination.data(), destination.size());
        if (n < 0) return false;
        if (static_cast<size_t>(n) < destination.size()) {
            destination.resize(static_cast<size_t>(n));
            break;
        }
        destination.resize(destination.size() * 2);
    }
    const std::string text(destination.begin(), destination.end());
    if (symlink(text.c_str(), target.c_str()) == 0) return true;
    if (errno != EEXIST || GetEntryKind(target) == EntryKind::Folder) return false;
    if (unlink(target.c_str()) != 0) return false;
    return symlink(text.c_str(), target.c_str()) == 0;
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
    constexpr mode_t kPrivateMode = 0711;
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

UniqueFile OpenFile(const std::string& path, const char* mode) {
    return UniqueFile(std::fopen(path.c_str(), mode));
}

}  // namespace platform
