#include "platform/instance_marker.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "platform/posix/runtime_folder.h"

namespace platform {
namespace {

// A file name has at most 255 bytes, and an escaped name grows fast (a letter outside ASCII
// takes six bytes). Up to kReadableLength the escaped name is the file name; a longer one keeps
// its first kPrefixLength bytes, readable, followed by a hash of the whole name.
constexpr std::size_t kReadableLength = 96;
constexpr std::size_t kPrefixLength = 64;

std::uint64_t Fnv1a64(const std::string& text) {
    std::uint64_t hash = 14695981039346656037ull;
    for (unsigned char c : text) {
        hash ^= c;
        hash *= 1099511628211ull;
    }
    return hash;
}

std::string LockFileName(const std::string& name) {
    const std::string escaped = posix::SafeFileName(name);
    if (escaped.size() <= kReadableLength) return "instance-" + escaped;
    std::size_t cut = kPrefixLength;
    // Never cut an escape ("%XX") in two.
    if (escaped[cut - 1] == '%') cut -= 1;
    else if (escaped[cut - 2] == '%') cut -= 2;
    char hash[17];
    std::snprintf(hash, sizeof hash, "%016llx", static_cast<unsigned long long>(Fnv1a64(name)));
    // "~" is always escaped in a name, so a shortened name never equals a whole one.
    return "instance-" + escaped.substr(0, cut) + "~" + hash;
}

// Locks that mark this process as the first launcher; kept open until the process ends.
void KeepUntilExit(int fd) {
    static std::mutex lock;
    static std::vector<int> held;
    std::lock_guard guard(lock);
    held.push_back(fd);
}

int LockWithoutWaiting(int fd) {
    int result;
    while ((result = flock(fd, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
    }
    return result == 0 ? 0 : errno;
}

class PosixInstanceMarker final : public InstanceMarker {
public:
    explicit PosixInstanceMarker(const std::string& name) : fileName_(LockFileName(name)) {}

    InstanceClaim Claim(int& error) override {
        error = 0;
        if (fd_ >= 0) return InstanceClaim::First;
        const std::string folder = posix::RuntimeFolder();
        if (folder.empty()) return InstanceClaim::Failed;
        const int fd = open((folder + fileName_).c_str(), O_CREAT | O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, 0600);
        if (fd < 0) {
            error = errno;
            return InstanceClaim::Failed;
        }
        struct stat info {};
        if (fstat(fd, &info) != 0) error = errno;
        else if (!S_ISREG(info.st_mode)) error = EINVAL;  // a FIFO or a device in its place
        if (error != 0) {
            close(fd);
            return InstanceClaim::Failed;
        }
        const int lockError = LockWithoutWaiting(fd);
        if (lockError != 0) {
            close(fd);
            if (lockError == EWOULDBLOCK) return InstanceClaim::AnotherRunning;
            error = lockError;
            return InstanceClaim::Failed;
        }
        KeepUntilExit(fd);
        fd_ = fd;
        return InstanceClaim::First;
    }

    // The window id is written for people looking at the folder; nothing reads it back.
    bool RecordMainWindow(WindowHandle mainWindow) override {
        if (fd_ < 0) return false;
        const std::string id = std::to_string(mainWindow) + "\n";
        return ftruncate(fd_, 0) == 0 &&
               pwrite(fd_, id.data(), id.size(), 0) == static_cast<ssize_t>(id.size());
    }

    // A launcher on Linux has no window to bring to the front.
    void ActivatePreviousInstance() override {}

private:
    std::string fileName_;
    int fd_ = -1;  // the claimed lock, owned by KeepUntilExit
};

}  // namespace

std::unique_ptr<InstanceMarker> InstanceMarker::Create(const std::string& name) {
    return std::make_unique<PosixInstanceMarker>(name);
}

}  // namespace platform
