#include "platform/instance_marker.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <mutex>
#include <string>
#include <vector>

#include "platform/posix/runtime_folder.h"

namespace platform {
namespace {

// Locks that mark this process as the first launcher; kept open until the process ends.
void KeepUntilExit(int fd) {
    static std::mutex lock;
    static std::vector<int> held;
    std::lock_guard guard(lock);
    held.push_back(fd);
}

class PosixInstanceMarker final : public InstanceMarker {
public:
    explicit PosixInstanceMarker(const std::string& name) {
        const std::string folder = posix::RuntimeFolder();
        if (!folder.empty()) path_ = folder + "instance-" + posix::SafeFileName(name);
    }

    bool PreviousInstanceRunning() override {
        if (path_.empty()) return false;
        const int fd = open(path_.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0) return false;
        const bool held = flock(fd, LOCK_SH | LOCK_NB) != 0;
        close(fd);
        return held;
    }

    bool RecordFirstInstance(WindowHandle mainWindow) override {
        if (path_.empty() || PreviousInstanceRunning()) return false;
        const int fd = open(path_.c_str(), O_CREAT | O_RDWR | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0) return false;
        if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
            close(fd);
            return false;
        }
        const std::string id = std::to_string(mainWindow) + "\n";
        if (ftruncate(fd, 0) != 0 || pwrite(fd, id.data(), id.size(), 0) < 0) {
            close(fd);
            return false;
        }
        KeepUntilExit(fd);
        return true;
    }

    // A launcher on Linux has no window to bring to the front.
    void ActivatePreviousInstance() override {}

private:
    std::string path_;
};

}  // namespace

std::unique_ptr<InstanceMarker> InstanceMarker::Create(const std::string& name) {
    return std::make_unique<PosixInstanceMarker>(name);
}

}  // namespace platform
