/*
 * Opens a regular file read-only and reads it at any offset through pread. Reads share no file
 * position, so concurrent const reads need no locking. The size is taken once, at open.
 */
#include "platform/random_access_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/posix/file_descriptor.h"

namespace platform {
namespace {

class PosixRandomAccessFile : public RandomAccessFile {
public:
    PosixRandomAccessFile(int fd, std::uint64_t size) : RandomAccessFile(size), fd_(fd) {}

    long long ReadAt(std::uint64_t offset, void* data, std::size_t size) const override {
        for (;;) {
            // pread leaves the descriptor's offset alone. A read cut short by a signal is retried;
            // any other error gives -1, and end of file gives 0.
            const ssize_t got = pread(fd_.get(), data, size, static_cast<off_t>(offset));
            if (got >= 0) return got;
            if (errno != EINTR) return -1;
        }
    }

private:
    posix::FileDescriptor fd_;
};

}  // namespace

std::unique_ptr<RandomAccessFile> RandomAccessFile::Open(const std::string& path) {
    // O_NONBLOCK keeps the open from waiting on a FIFO or device, and fstat then rejects anything
    // that is not a regular file.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return nullptr;
    struct stat status{};
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        close(fd);
        return nullptr;
    }
    return std::make_unique<PosixRandomAccessFile>(fd, static_cast<std::uint64_t>(status.st_size));
}

}  // namespace platform
