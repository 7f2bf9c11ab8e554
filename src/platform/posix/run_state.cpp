#include "platform/run_state.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/environment.h"

namespace platform {
namespace {

// A real folder of this user: anything else in the name is not used.
bool IsOwnFolder(const std::string& path) {
    struct stat info{};
    return lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == geteuid();
}

bool MakeFolder(const std::string& path, mode_t mode) {
    if (mkdir(path.c_str(), mode) != 0 && errno != EEXIST) return false;
    return true;
}

}  // namespace

std::string RunRecordFolder() {
    std::string state;
    if (auto xdg = GetEnvironmentValue("XDG_STATE_HOME"); xdg && !xdg->empty() && xdg->front() == '/') {
        state = *xdg;
    } else {
        const auto home = GetEnvironmentValue("HOME");
        if (!home || home->empty()) return {};
        state = *home + "/.local";
        MakeFolder(state, 0700);
        state += "/state";
    }
    while (state.size() > 1 && state.back() == '/') state.pop_back();
    if (!MakeFolder(state, 0700)) return {};
    const std::string tarnel = state + "/tarnel";
    const std::string runs = tarnel + "/runs";
    if (!MakeFolder(tarnel, 0700) || !IsOwnFolder(tarnel)) return {};
    if (!MakeFolder(runs, 0700) || !IsOwnFolder(runs)) return {};
    return runs + "/";
}

void TellUser(const std::string& line) {
    std::fprintf(stderr, "%s\n", line.c_str());
    std::fflush(stderr);
}

namespace {

class LockedClaim : public RecordClaim {
public:
    LockedClaim(int descriptor, std::string path) : descriptor_(descriptor), path_(std::move(path)) {}
    // Removed while still locked: a launcher that opened the name meanwhile finds its file gone
    // once it has the lock, and tries the name again.
    ~LockedClaim() override {
        unlink(path_.c_str());
        close(descriptor_);
    }
    LockedClaim(const LockedClaim&) = delete;
    LockedClaim& operator=(const LockedClaim&) = delete;

private:
    int descriptor_;
    std::string path_;
};

bool StillNamed(int descriptor, const std::string& path) {
    struct stat held{}, named{};
    return fstat(descriptor, &held) == 0 && lstat(path.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
           held.st_ino == named.st_ino;
}

}  // namespace

std::unique_ptr<RecordClaim> RecordClaim::Take(const std::string& recordPath) {
    const std::string path = recordPath + ".claim";
    for (int attempt = 0; attempt < 3; ++attempt) {
        const int descriptor = open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (descriptor < 0) return nullptr;
        if (flock(descriptor, LOCK_EX | LOCK_NB) != 0) {
            close(descriptor);
            return nullptr;
        }
        if (StillNamed(descriptor, path)) return std::make_unique<LockedClaim>(descriptor, path);
        close(descriptor);
    }
    return nullptr;
}

}  // namespace platform
