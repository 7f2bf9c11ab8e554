/*
 * Stands in for a main window on POSIX. There is no window, only a loop that waits for SIGINT,
 * SIGTERM or SIGHUP through a signalfd, or for a PostClose write to an eventfd, and then runs the
 * close handler. While it lives, the window keeps a locked entry file "window-<pid>" holding its
 * title in the runtime folder. RequestCloseOfOtherLauncher scans these entries oldest first,
 * removes those whose lock is free, and sends SIGTERM to the first live one whose title matches
 * regardless of case.
 */
#include "platform/main_window.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <strings.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include "platform/posix/runtime_folder.h"

namespace platform {
namespace {

constexpr const char* kEntryPrefix = "window-";

// The signals that ask the launcher to close.
sigset_t CloseSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGHUP);
    return set;
}

// The launcher's entry in the runtime folder: a file named after the process, holding the
// window title, locked for as long as the launcher lives. Written under a temporary name and
// renamed once locked, so nobody ever sees it unlocked and takes it for stale.
class RuntimeEntry {
public:
    explicit RuntimeEntry(const std::string& title) {
        const std::string folder = posix::RuntimeFolder();
        if (folder.empty()) return;
        // The pid in the name lets ListOtherEntries know which process to signal.
        const std::string name = kEntryPrefix + std::to_string(getpid());
        const std::string temporary = folder + "." + name;
        fd_ = open(temporary.c_str(), O_CREAT | O_TRUNC | O_RDWR | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd_ < 0) return;
        // If the lock, the write or the rename fails, the temporary file is removed and the entry
        // stays absent; Valid does not depend on it.
        if (flock(fd_, LOCK_EX | LOCK_NB) != 0 || write(fd_, title.data(), title.size()) < 0 ||
            rename(temporary.c_str(), (folder + name).c_str()) != 0) {
            unlink(temporary.c_str());
            close(fd_);
            fd_ = -1;
            return;
        }
        path_ = folder + name;
    }
    ~RuntimeEntry() {
        if (fd_ < 0) return;
        // Unlinked before the descriptor closes, so the file is never seen unlocked under its
        // final name.
        unlink(path_.c_str());
        close(fd_);
    }
    RuntimeEntry(const RuntimeEntry&) = delete;
    RuntimeEntry& operator=(const RuntimeEntry&) = delete;

private:
    int fd_ = -1;
    std::string path_;
};

class PosixMainWindow final : public MainWindow {
public:
    PosixMainWindow(const std::string& title, CloseHandler onClose)
        : onClose_(std::move(onClose)), entry_(title) {
        const sigset_t signals = CloseSignals();
        // The signals are blocked in this thread so they queue for the signalfd instead of taking
        // their default action; the old mask is restored by the destructor.
        pthread_sigmask(SIG_BLOCK, &signals, &previousMask_);
        signalFd_ = signalfd(-1, &signals, SFD_CLOEXEC | SFD_NONBLOCK);
        closeFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    }
    ~PosixMainWindow() override {
        if (signalFd_ >= 0) {
            // A close signal that came after the loop had ended is answered by this end; left
            // pending it would kill the process the moment the mask is restored below.
            DrainSignals();
            close(signalFd_);
        }
        if (closeFd_ >= 0) close(closeFd_);
        pthread_sigmask(SIG_SETMASK, &previousMask_, nullptr);
    }

    bool Valid() const { return signalFd_ >= 0 && closeFd_ >= 0; }
    // The process id serves as the handle, since no real window exists.
    WindowHandle Handle() const override { return static_cast<WindowHandle>(getpid()); }
    void Hide() override {}

    int RunEventLoop() override {
        while (!destroyed_) {
            pollfd fds[2] = {{signalFd_, POLLIN, 0}, {closeFd_, POLLIN, 0}};
            // Waits with no timeout; any poll error other than EINTR ends the loop.
            if (poll(fds, 2, -1) < 0) {
                if (errno == EINTR) continue;
                break;
            }
            Drain();
            onClose_();
            // Destroy sets destroyed_, so the loop ends after the first wakeup.
            Destroy();
        }
        return 0;
    }

    void PostClose() override {
        const uint64_t one = 1;
        // Adds one to the eventfd counter, which wakes the poll; a failed write is ignored.
        [[maybe_unused]] const ssize_t written = write(closeFd_, &one, sizeof one);
    }

    void Destroy() override {
        // destroyed_ turns any later call into a no-op.
        if (destroyed_) return;
        destroyed_ = true;
        onClose_();
    }

private:
    void Drain() {
        DrainSignals();
        uint64_t count = 0;
        // Reading the eventfd resets its counter; because it is non-blocking, an empty counter
        // fails the read instead of waiting.
        [[maybe_unused]] const ssize_t got = read(closeFd_, &count, sizeof count);
    }

    void DrainSignals() {
        signalfd_siginfo info{};
        // The signalfd is non-blocking, so the loop ends once no signal is pending.
        while (read(signalFd_, &info, sizeof info) > 0) {}
    }

    CloseHandler onClose_;
    RuntimeEntry entry_;
    sigset_t previousMask_{};
    int signalFd_ = -1;
    int closeFd_ = -1;
    bool destroyed_ = false;
};

// started is the entry's modification time, used to order candidates oldest first.
struct Candidate {
    std::string path;
    pid_t pid;
    time_t started;
};

std::vector<Candidate> ListOtherEntries(const std::string& folder) {
    std::vector<Candidate> found;
    DIR* dir = opendir(folder.c_str());
    if (!dir) return found;
    const std::string prefix = kEntryPrefix;
    while (const dirent* item = readdir(dir)) {
        const std::string name = item->d_name;
        if (name.rfind(prefix, 0) != 0) continue;
        // atol stops at the first non-digit, so a name with no number gives 0 and is skipped;
        // temporary entries start with "." and never match the prefix.
        const pid_t pid = static_cast<pid_t>(std::atol(name.c_str() + prefix.size()));
        struct stat info{};
        // lstat rather than stat, so a link in the folder is not followed.
        if (pid <= 0 || pid == getpid() || lstat((folder + name).c_str(), &info) != 0) continue;
        found.push_back({folder + name, pid, info.st_mtime});
    }
    closedir(dir);
    std::sort(found.begin(), found.end(),
              [](const Candidate& a, const Candidate& b) { return a.started < b.started; });
    return found;
}

// The title of a live launcher's entry; nullopt-like empty pair when the entry is stale (its
// lock is free: the launcher has ended), in which case the entry is removed.
bool ReadLiveTitle(const Candidate& candidate, std::string& title) {
    const int fd = open(candidate.path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return false;
    // A shared lock that succeeds proves no launcher holds the exclusive one, so the entry is
    // stale and is removed.
    if (flock(fd, LOCK_SH | LOCK_NB) == 0) {
        unlink(candidate.path.c_str());
        close(fd);
        return false;
    }
    char buffer[512];
    // At most 512 bytes are read, so a longer title is compared only by its start.
    const ssize_t size = read(fd, buffer, sizeof buffer);
    close(fd);
    title.assign(buffer, size > 0 ? static_cast<size_t>(size) : 0);
    return true;
}

}  // namespace

std::unique_ptr<MainWindow> MainWindow::Create(const std::string& title, CloseHandler onClose) {
    auto window = std::make_unique<PosixMainWindow>(title, std::move(onClose));
    // Creation fails when the signalfd or the eventfd could not be made.
    if (!window->Valid()) return nullptr;
    return window;
}

bool RequestCloseOfOtherLauncher(const std::string& title) {
    const std::string folder = posix::RuntimeFolder();
    if (folder.empty()) return false;
    for (const Candidate& candidate : ListOtherEntries(folder)) {
        std::string liveTitle;
        if (!ReadLiveTitle(candidate, liveTitle)) continue;
        if (strcasecmp(liveTitle.c_str(), title.c_str()) != 0) continue;
        // Stops at the first matching live entry and reports whether the signal was sent.
        return kill(candidate.pid, SIGTERM) == 0;
    }
    return false;
}

}  // namespace platform
