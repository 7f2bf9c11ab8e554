/*
 * Implements PartFile with a POSIX file descriptor: the part file is created exclusively, written
 * with positional writes, synced and closed, then renamed onto the target. The descriptor in
 * Handle is -1 once closed, which lets Close be called again and makes later writes fail. Commit
 * must come after the writes; if it is not reached or fails, the destructor removes the part file.
 */
#include "pack/part_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdio>
#include <cstring>

struct PartFile::Handle {
    int fd = -1;
};

namespace {

std::string Reason() { return std::strerror(errno); }

}  // namespace

std::unique_ptr<PartFile> PartFile::Create(const std::string& target, std::string& error) {
    const std::string part = target + ".part";
    // A part file left by an earlier run that was killed is replaced; a link there is not followed.
    unlink(part.c_str());
    // O_EXCL with O_NOFOLLOW makes the open fail rather than reuse a file or follow a link that
    // appears after the unlink; the 0644 mode is still narrowed by the umask.
    const int fd = open(part.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) {
        error = "Cannot create " + part + ": " + Reason() + ".";
        return nullptr;
    }
    auto handle = std::make_unique<Handle>();
    handle->fd = fd;
    return std::unique_ptr<PartFile>(new PartFile(target, std::move(handle)));
}

PartFile::PartFile(std::string target, std::unique_ptr<Handle> handle)
    : target_(std::move(target)), part_(target_ + ".part"), handle_(std::move(handle)) {}

PartFile::~PartFile() {
    Close();
    if (!committed_) unlink(part_.c_str());
}

bool PartFile::WriteAt(std::uint64_t offset, const void* data, std::size_t size) {
    const auto* bytes = static_cast<const char*>(data);
    while (size > 0) {
        if (handle_->fd < 0) return false;
        const ssize_t written = pwrite(handle_->fd, bytes, size, static_cast<off_t>(offset));
        // An interrupted write is retried; a write of zero bytes counts as failure so the loop
        // cannot spin.
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        bytes += written;
        size -= static_cast<std::size_t>(written);
        offset += static_cast<std::uint64_t>(written);
    }
    return true;
}

bool PartFile::CopyModeFrom(const std::string& source) {
    struct stat status{};
    if (handle_->fd < 0 || stat(source.c_str(), &status) != 0) return false;
    // stat follows links, so a linked launcher gives its target's mode; masking with 0777 drops
    // the set-id and sticky bits.
    return fchmod(handle_->fd, status.st_mode & 0777) == 0;
}

bool PartFile::Close() {
    if (handle_->fd < 0) return true;
    // The data is synced before Commit renames the file, so the target name is given only to
    // contents already on disk.
    const bool synced = fsync(handle_->fd) == 0;
    const bool closed = close(handle_->fd) == 0;
    // The descriptor is cleared even when close fails, so the destructor does not close it a
    // second time.
    handle_->fd = -1;
    return synced && closed;
}

bool PartFile::Commit(bool replace, std::string& error) {
    if (!Close()) {
        error = "Cannot write " + part_ + ": " + Reason() + ".";
        return false;
    }
    int renamed = replace ? rename(part_.c_str(), target_.c_str())
                          : renameat2(AT_FDCWD, part_.c_str(), AT_FDCWD, target_.c_str(), RENAME_NOREPLACE);
    // Some systems reject RENAME_NOREPLACE with EINVAL or ENOSYS; only then is the name checked
    // and the plain rename used.
    if (renamed != 0 && !replace && (errno == EINVAL || errno == ENOSYS)) {
        // A file system without the no-replace rename: look first.
        if (NameExists(target_)) errno = EEXIST;
        else renamed = rename(part_.c_str(), target_.c_str());
    }
    if (renamed != 0) {
        error = errno == EEXIST ? target_ + " exists already; give --force to replace it."
                                : "Cannot rename " + part_ + " to " + target_ + ": " + Reason() + ".";
        return false;
    }
    committed_ = true;
    return true;
}

bool NameExists(const std::string& path) {
    struct stat status{};
    // lstat does not follow links, so a dangling link still counts as a name.
    return lstat(path.c_str(), &status) == 0;
}
