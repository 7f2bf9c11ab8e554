/*
 * Finds this account's state folder and reads and claims run records in it. Folders are opened one
 * level at a time with openat and O_NOFOLLOW. Each is accepted only when owned by the effective
 * user and not writable by group or others, so every later step works from a descriptor that has
 * already passed those checks. OwnStateFolder builds <state>/tarnel/<leaf>/ from $XDG_STATE_HOME,
 * $HOME or the password-database home. ReadOwnRecord reads a file under the same checks, and
 * RecordClaim::Take holds an exclusive flock on "<record>.claim". Back-end notes collect in a
 * locked list until TakeBackEndNotes empties it.
 */
#include "platform/run_state.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/environment.h"
#include "platform/posix/paths.h"
#include "platform/posix/runtime_folder.h"

namespace platform {
namespace {

using posix::WithoutTrailingSlashes;

// Test hook that runs after the folder is proven and before the file is opened. It is set by
// SetRecordReadHookForTests.
void (*g_readHook)() = nullptr;

// This account's own folder or file that no other account may write.
bool IsOwnAndPrivate(const struct stat& info) {
    // Read bits are not checked; only write access for group or others disqualifies.
    return info.st_uid == geteuid() && (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// A proven folder: opened without following a link, this account's own, writable by no other.
int OpenOwnFolder(int parent, const char* name) {
    // The checks run on the opened descriptor itself, so what passes is exactly what is returned.
    const int descriptor = openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    struct stat info{};
    if (descriptor >= 0 && fstat(descriptor, &info) == 0 && S_ISDIR(info.st_mode) && IsOwnAndPrivate(info))
        return descriptor;
    if (descriptor >= 0) close(descriptor);
    return -1;
}

// The sub-folder `name` of a proven folder, made for its owner only when missing.
int OpenOrMakeOwnFolder(int parent, const char* name) {
    // An existing entry is accepted here but must still pass OpenOwnFolder, so a folder of another
    // account is refused.
    if (mkdirat(parent, name, 0700) != 0 && errno != EEXIST) return -1;
    return OpenOwnFolder(parent, name);
}

std::string AccountHome() {
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    // Any failure, including a buffer too small for the entry, gives an empty home, which
    // OpenStateBelowHome rejects.
    if (getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found || !found->pw_dir)
        return {};
    return found->pw_dir;
}

// "<home>/.local/state" opened as proven folders all the way from a home of this account's own.
int OpenStateBelowHome(const std::string& home) {
    if (home.empty() || home.front() != '/') return -1;
    const int homeFolder = OpenOwnFolder(AT_FDCWD, WithoutTrailingSlashes(home).c_str());
    if (homeFolder < 0) return -1;
    // Each parent descriptor is closed as soon as the next level is open, and only the last one is
    // returned.
    const int local = OpenOrMakeOwnFolder(homeFolder, ".local");
    close(homeFolder);
    if (local < 0) return -1;
    const int state = OpenOrMakeOwnFolder(local, "state");
    close(local);
    return state;
}

struct StateFolder {
    int descriptor = -1;
    std::string path;
};

StateFolder OpenStateFolder() {
    // Only an absolute $XDG_STATE_HOME is used. mkdir's result is ignored because OpenOwnFolder
    // alone decides.
    if (auto xdg = GetEnvironmentValue("XDG_STATE_HOME"); xdg && !xdg->empty() && xdg->front() == '/') {
        const std::string path = WithoutTrailingSlashes(*xdg);
        mkdir(path.c_str(), 0700);
        if (const int descriptor = OpenOwnFolder(AT_FDCWD, path.c_str()); descriptor >= 0) return {descriptor, path};
    }
    // $HOME is tried first, then the password-database home. An empty value fails
    // OpenStateBelowHome and falls through.
    for (const std::string& home : {GetEnvironmentValue("HOME").value_or(""), AccountHome()}) {
        if (const int descriptor = OpenStateBelowHome(home); descriptor >= 0)
            return {descriptor, WithoutTrailingSlashes(home) + "/.local/state"};
    }
    return {};
}

}  // namespace

namespace posix {

// Returns a path and holds no descriptor. For example, a state folder "/h/.local/state" and leaf
// "runs" give "/h/.local/state/tarnel/runs/".
std::string OwnStateFolder(const char* leaf) {
    const StateFolder state = OpenStateFolder();
    if (state.descriptor < 0) return {};
    const int tarnel = OpenOrMakeOwnFolder(state.descriptor, "tarnel");
    close(state.descriptor);
    if (tarnel < 0) return {};
    const int folder = OpenOrMakeOwnFolder(tarnel, leaf);
    close(tarnel);
    if (folder < 0) return {};
    close(folder);
    // A state folder of "/" gives "/tarnel/<leaf>/" rather than a doubled slash.
    return (state.path == "/" ? std::string() : state.path) + "/tarnel/" + leaf + "/";
}

namespace {
std::mutex g_notesLock;
std::vector<std::string> g_notes;
}  // namespace

void NoteForTrace(const std::string& line) {
    std::lock_guard guard(g_notesLock);
    g_notes.push_back(line);
}

}  // namespace posix

std::string RunRecordFolder() { return posix::OwnStateFolder("runs"); }

std::vector<std::string> TakeBackEndNotes() {
    std::lock_guard guard(posix::g_notesLock);
    // Returns the lines in the order they were added and leaves the list empty.
    return std::exchange(posix::g_notes, {});
}

// problem is set only when std::nullopt is returned.
std::optional<std::string> ReadOwnRecord(const std::string& folder, const std::string& name, std::string& problem) {
    const int folderDescriptor = OpenOwnFolder(AT_FDCWD, WithoutTrailingSlashes(folder).c_str());
    if (folderDescriptor < 0) {
        problem = "the folder is a link, or not this account's alone";
        return std::nullopt;
    }
    if (g_readHook) g_readHook();
    // The file is opened relative to the proven folder's descriptor. O_NOFOLLOW refuses a link,
    // and O_NONBLOCK keeps a FIFO from holding up the open before S_ISREG rejects it.
    const int descriptor = openat(folderDescriptor, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    close(folderDescriptor);
    struct stat info{};
    if (descriptor < 0 || fstat(descriptor, &info) != 0 || !S_ISREG(info.st_mode) || !IsOwnAndPrivate(info)) {
        if (descriptor >= 0) close(descriptor);
        problem = "a link, no file, or not this account's alone";
        return std::nullopt;
    }
    std::string text;
    char buffer[4096];
    ssize_t n = 0;
    while ((n = read(descriptor, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<std::size_t>(n));
    close(descriptor);
    if (n < 0) {
        problem = "cannot be read";
        return std::nullopt;
    }
    return text;
}

void SetRecordReadHookForTests(void (*hook)()) { g_readHook = hook; }

void TellUser(const std::string& line) {
    std::fprintf(stderr, "%s\n", line.c_str());
    // Flushed so the line shows at once, in order with any other output.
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

// Compares device and inode of the locked file with whatever now has that name, without following
// a link.
bool StillNamed(int descriptor, const std::string& path) {
    struct stat held{}, named{};
    return fstat(descriptor, &held) == 0 && lstat(path.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
           held.st_ino == named.st_ino;
}

}  // namespace

// The claim lasts as long as the returned object. A claim held by anyone else gives nullptr at
// once, since the lock does not wait.
std::unique_ptr<RecordClaim> RecordClaim::Take(const std::string& recordPath) {
    const std::string path = recordPath + ".claim";
    for (int attempt = 0; attempt < 3; ++attempt) {
        const int descriptor = open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (descriptor < 0) return nullptr;
        if (flock(descriptor, LOCK_EX | LOCK_NB) != 0) {
            close(descriptor);
            return nullptr;
        }
        // If the holder's destructor unlinked the file between our open and our lock, we hold an
        // orphan. The name is then opened again, for at most three tries in all.
        if (StillNamed(descriptor, path)) return std::make_unique<LockedClaim>(descriptor, path);
        close(descriptor);
    }
    return nullptr;
}

}  // namespace platform
