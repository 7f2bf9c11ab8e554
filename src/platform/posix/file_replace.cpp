#include "platform/file_replace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "platform/write_faults.h"
#include "platform/posix/file_descriptor.h"

namespace platform {
namespace {

using Descriptor = posix::FileDescriptor;

// Writes all of data at the descriptor's position; a disk that fills up part-way leaves the bytes
// that fitted, as a real short write does.
bool WriteAll(int fd, std::string_view data) {
    const std::size_t allowed = write_faults::BytesTaken(data.size());
    for (std::size_t done = 0; done < allowed;) {
        const ssize_t n = write(fd, data.data() + done, allowed - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    if (allowed < data.size()) {
        errno = ENOSPC;
        return false;
    }
    return true;
}

bool SameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

std::string FolderOf(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// A rename is on the disk only once its folder is.
void SyncFolder(const std::string& path) {
    Descriptor folder(open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.valid()) fsync(folder.get());
}

// Extended attributes hold ACLs and security labels, which the new file must carry as the old one
// did. False when one cannot be copied.
bool CopyExtendedAttributes(int from, int to) {
    ssize_t size = flistxattr(from, nullptr, 0);
    if (size < 0) return errno == ENOTSUP;
    std::vector<char> names(static_cast<std::size_t>(size) + 1);
    size = flistxattr(from, names.data(), names.size());
    if (size < 0) return false;
    for (const char* name = names.data(); name < names.data() + size; name += std::string_view(name).size() + 1) {
        ssize_t length = fgetxattr(from, name, nullptr, 0);
        if (length < 0) return false;
        std::vector<char> value(static_cast<std::size_t>(length) + 1);
        length = fgetxattr(from, name, value.data(), value.size());
        if (length < 0 || fsetxattr(to, name, value.data(), static_cast<std::size_t>(length), 0) != 0) return false;
    }
    return true;
}

// The new file gets the old one's owner, group, mode and extended attributes; the owner first, as
// changing it clears the set-id bits of the mode.
bool TakeOverMetadata(int to, const struct stat& old, int oldFd) {
    if (fchown(to, old.st_uid, old.st_gid) != 0) return false;
    if (fchmod(to, old.st_mode & 07777) != 0) return false;
    return CopyExtendedAttributes(oldFd, to);
}

// The new contents under a fresh name beside path, flushed and still open in file; empty text
// (with errno telling why) when it cannot be written.
std::string WriteBeside(const std::string& path, std::string_view contents, Descriptor& file) {
    std::string name = path + ".XXXXXX";
    file.Reset(mkostemp(name.data(), O_CLOEXEC));
    if (!file.valid()) return {};
    if (!WriteAll(file.get(), contents) || fsync(file.get()) != 0) {
        const int error = errno;
        unlink(name.c_str());
        errno = error;
        return {};
    }
    return name;
}

ReplaceResult CreateWithContents(const std::string& path, std::string_view contents) {
    Descriptor file;
    const std::string name = WriteBeside(path, contents, file);
    if (name.empty()) return ReplaceResult::Failed;
    if (fchmod(file.get(), 0644) != 0 || !file.Close() || rename(name.c_str(), path.c_str()) != 0) {
        unlink(name.c_str());
        return ReplaceResult::Failed;
    }
    SyncFolder(path);
    return ReplaceResult::Replaced;
}

}  // namespace

ReplaceResult ReplaceFileContents(const std::string& path, std::string_view contents, bool createMissing) {
    Descriptor old(open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!old.valid()) {
        if (errno == ENOENT && createMissing) return CreateWithContents(path, contents);
        return ReplaceResult::Failed;
    }
    struct stat oldInfo {};
    if (fstat(old.get(), &oldInfo) != 0 || !S_ISREG(oldInfo.st_mode)) return ReplaceResult::Failed;
    if (write_faults::ReplaceRefused()) return ReplaceResult::NotReplaceable;

    Descriptor file;
    const std::string name = WriteBeside(path, contents, file);
    if (name.empty()) {
        // No new file can be made in the folder (a read-only folder around a writable file).
        return errno == EROFS || errno == EACCES || errno == EPERM ? ReplaceResult::NotReplaceable
                                                                   : ReplaceResult::Failed;
    }
    ReplaceResult result = ReplaceResult::Failed;
    if (!TakeOverMetadata(file.get(), oldInfo, old.get())) {
        // The new file could not carry the old one's owner or attributes: write the old file
        // itself instead, which keeps them.
        result = ReplaceResult::NotReplaceable;
    } else if (file.Close()) {
        // Only the file found above is replaced, not one another program put in its place since.
        struct stat now {};
        if (lstat(path.c_str(), &now) == 0 && SameFile(now, oldInfo)) {
            if (rename(name.c_str(), path.c_str()) == 0) {
                SyncFolder(path);
                return ReplaceResult::Replaced;
            }
            if (errno == EBUSY || errno == EXDEV) result = ReplaceResult::NotReplaceable;
        }
    }
    unlink(name.c_str());
    return result;
}

bool OverwriteFileInPlace(const std::string& path, std::string_view contents) {
    Descriptor file(open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!file.valid()) return false;
    struct stat info {};
    if (fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
    if (!WriteAll(file.get(), contents)) return false;
    if (ftruncate(file.get(), static_cast<off_t>(contents.size())) != 0 || fsync(file.get()) != 0) return false;
    return file.Close();
}

bool WriteNewFile(const std::string& path, std::string_view contents) {
    Descriptor file(open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!file.valid()) return false;
    if (WriteAll(file.get(), contents) && fsync(file.get()) == 0 && file.Close()) return true;
    unlink(path.c_str());
    return false;
}

bool SwapInFileContents(const std::string& path, std::string_view contents) {
    std::string name = path + ".XXXXXX";
    Descriptor file(mkostemp(name.data(), O_CLOEXEC));
    if (!file.valid()) return false;
    if (WriteAll(file.get(), contents) && file.Close() && rename(name.c_str(), path.c_str()) == 0) return true;
    unlink(name.c_str());
    return false;
}

}  // namespace platform
