#include "platform/process.h"

#include "platform/ownership.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "platform/environment.h"
#include "platform/posix/child_watch.h"
#include "platform/this_system.h"

namespace platform {
namespace {

std::string FileNameOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string ReadFileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string ExecutablePath(ProcessId id) {
    char buffer[4096];
    const std::string link = "/proc/" + std::to_string(id) + "/exe";
    const ssize_t length = readlink(link.c_str(), buffer, sizeof buffer - 1);
    if (length <= 0) return {};
    std::string path(buffer, static_cast<std::size_t>(length));
    const std::string deleted = " (deleted)";
    if (path.size() > deleted.size() &&
        path.compare(path.size() - deleted.size(), deleted.size(), deleted) == 0)
        path.resize(path.size() - deleted.size());
    return path;
}

struct Stat {
    ProcessId parent = 0;
    long group = 0;
    char state = '?';
    std::string command;
    std::uint64_t startTime = 0;  // clock ticks after boot
};

// /proc/<id>/stat; nullopt when the process is gone.
std::optional<Stat> ReadStat(ProcessId id) {
    const std::string text = ReadFileText("/proc/" + std::to_string(id) + "/stat");
    const auto open = text.find('(');
    const auto close = text.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close < open) return std::nullopt;
    Stat stat;
    stat.command = text.substr(open + 1, close - open - 1);
    std::istringstream rest(text.substr(close + 1));
    long parentValue = 0;
    if (!(rest >> stat.state >> parentValue >> stat.group)) return std::nullopt;
    stat.parent = static_cast<ProcessId>(parentValue);
    // The start time is the 22nd field; the state was the 3rd, the parent the 4th, the group the 5th.
    std::string skipped;
    for (int field = 6; field < 22; ++field)
        if (!(rest >> skipped)) return std::nullopt;
    if (!(rest >> stat.startTime)) return std::nullopt;
    return stat;
}

// The real and saved user ids of a process (the "Uid:" line of its status).
std::optional<std::pair<uid_t, uid_t>> RealAndSavedUser(ProcessId id) {
    std::ifstream status("/proc/" + std::to_string(id) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("Uid:", 0) != 0) continue;
        std::istringstream ids(line.substr(4));
        unsigned long real = 0, effective = 0, saved = 0;
        if (ids >> real >> effective >> saved)
            return std::make_pair(static_cast<uid_t>(real), static_cast<uid_t>(saved));
        return std::nullopt;
    }
    return std::nullopt;
}

// Whether this process may signal the other, by the kernel's rule for users: root may signal
// every process; any other user only those whose real or saved user is its real or effective
// user.
bool MaySignal(ProcessId id) {
    const uid_t effective = geteuid();
    if (effective == 0) return true;
    const auto users = RealAndSavedUser(id);
    if (!users) return false;
    const uid_t real = getuid();
    return users->first == real || users->first == effective || users->second == real ||
           users->second == effective;
}

std::vector<ProcessModule> ReadModules(ProcessId id, const std::string& executable) {
    std::vector<ProcessModule> modules;
    std::map<std::string, std::uintptr_t> seen;
    std::ifstream maps("/proc/" + std::to_string(id) + "/maps");
    std::string line;
    while (std::getline(maps, line)) {
        const auto slash = line.find('/');
        if (slash == std::string::npos) continue;
        const std::string path = line.substr(slash);
        if (seen.count(path)) continue;
        const auto base = static_cast<std::uintptr_t>(std::strtoull(line.c_str(), nullptr, 16));
        seen.emplace(path, base);
        ProcessModule module{FileNameOf(path), path, base};
        if (path == executable)
            modules.insert(modules.begin(), module);
        else
            modules.push_back(module);
    }
    return modules;
}

bool StartsWith(const std::string& text, const std::string& prefix) {
    return !prefix.empty() && text.compare(0, prefix.size(), prefix) == 0;
}

std::string FirstArgumentName(ProcessId id) {
    const std::string arguments = ReadFileText("/proc/" + std::to_string(id) + "/cmdline");
    return FileNameOf(arguments.substr(0, arguments.find('\0')));
}

// The name a process was started by. The kernel keeps it (cut to 15 characters) as the
// process's command name: the executable's own name, or the name of the link it was started
// through ("mysqld" for a link to mariadbd), which is what callers look for. The full name is
// the executable's or the first argument's, whichever the command name begins.
std::string StartedName(ProcessId id, const std::string& command, const std::string& executable) {
    if (StartsWith(executable, command)) return executable;
    // Another user's process: its executable link is closed, its arguments are not.
    const std::string firstArgument = FirstArgumentName(id);
    if (StartsWith(firstArgument, command)) return firstArgument;
    if (!executable.empty()) return executable;
    if (!firstArgument.empty()) return firstArgument;
    return command;
}

std::optional<ProcessRow> ReadProcess(ProcessId id, bool withModules) {
    const std::optional<Stat> stat = ReadStat(id);
    if (!stat) return std::nullopt;
    if (stat->state == 'Z' || stat->state == 'X') return std::nullopt;  // ended, only not reaped yet
    ProcessRow row;
    row.id = id;
    row.parentId = stat->parent;
    row.startTime = stat->startTime;
    // A process the launcher may not end is no process of its own, whatever its name: listed
    // unnamed, a search by name passes it by instead of stopping there.
    if (!MaySignal(id)) return row;
    row.path = ExecutablePath(id);
    row.name = StartedName(id, stat->command, FileNameOf(row.path));
    if (withModules) row.modules = ReadModules(id, row.path);
    return row;
}

bool EndsWithExe(const std::string& text) {
    if (text.size() < 4) return false;
    std::string tail = text.substr(text.size() - 4);
    for (char& c : tail) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return tail == ".exe";
}

bool IsFileNotFolder(const std::string& path) {
    struct stat info{};
    return stat(path.c_str(), &info) == 0 && !S_ISDIR(info.st_mode);
}

bool IsExecutableFile(const std::string& path) {
    struct stat info{};
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && access(path.c_str(), X_OK) == 0;
}

// The file to execute for a program name: a name with a folder as it is; a bare name from the
// launcher's search list.
std::optional<std::string> Locate(const std::string& program) {
    if (program.find('/') != std::string::npos) {
        if (IsFileNotFolder(program)) return program;
        return std::nullopt;
    }
    const std::string list = GetEnvironmentValue("PATH").value_or("/usr/local/bin:/usr/bin:/bin");
    std::size_t start = 0;
    while (start <= list.size()) {
        const auto end = list.find(SearchPathSeparator(), start);
        std::string folder = list.substr(start, end == std::string::npos ? std::string::npos
                                                                         : end - start);
        if (folder.empty()) folder = ".";
        const std::string candidate = folder + "/" + program;
        if (IsExecutableFile(candidate)) return candidate;
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return std::nullopt;
}

// The program of a command line as written, or without ".exe" when only that exists or when
// the ".exe" is no program for this system (a Windows copy beside the Linux one).
std::optional<std::string> ResolveProgram(std::string& program) {
    for (char& c : program)
        if (c == '\\') c = '/';
    std::optional<std::string> found = Locate(program);
    if (!EndsWithExe(program) || (found && IsProgramForThisSystem(*found))) return found;
    const std::string bare = program.substr(0, program.size() - 4);
    if (auto bareFound = Locate(bare)) {
        program = bare;
        return bareFound;
    }
    return found;
}

// One started child. Its id stays reserved until the child is reaped, and it is reaped only
// once it has ended and its StartedProcess has let go of it: so an id the launcher still holds
// never names another program, even long after the child ended.
struct Child {
    explicit Child(pid_t id) : pid(id) {}
    const pid_t pid;
    std::mutex lock;
    bool watched = true;  // a thread waits for its end
    bool ended = false;
    bool released = false;
};

bool StartDetachedThread(void (*body)(void*), void* argument) {
    try {
        std::thread(body, argument).detach();
        return true;
    } catch (const std::system_error&) {
        return false;
    }
}

std::atomic<posix::ThreadStarter> watcherStarter{StartDetachedThread};

// Let-go children that ended without a thread to reap them and were still running when let
// go: reaped by the next sweep (every start, let-go and process list).
std::mutex unwatchedLock;
std::vector<pid_t> unwatched;

void SweepUnwatched() {
    std::lock_guard guard(unwatchedLock);
    std::erase_if(unwatched, [](pid_t pid) {
        int status = 0;
        return waitpid(pid, &status, WNOHANG) != 0;  // reaped, or no child of ours any more
    });
}

void Reap(Child* child) {
    int status = 0;
    while (waitpid(child->pid, &status, 0) < 0 && errno == EINTR) {
    }
    delete child;
}

// Marks the child ended once it has (without reaping it yet); reaps it when it was already
// let go.
void WatchForEnd(void* argument) {
    auto* child = static_cast<Child*>(argument);
    siginfo_t info{};
    while (waitid(P_PID, static_cast<id_t>(child->pid), &info, WEXITED | WNOWAIT) < 0 &&
           errno == EINTR) {
    }
    bool last = false;
    {
        std::lock_guard guard(child->lock);
        child->ended = true;
        last = child->released;
    }
    if (last) Reap(child);
}

void ReapWhenEnded(void* argument) { Reap(static_cast<Child*>(argument)); }

// A child without a watcher: reaped at once when it has ended, else by a thread made now, else
// by a later sweep. It must not stay a zombie for the rest of the run.
void LetGoUnwatched(Child* child) {
    int status = 0;
    if (waitpid(child->pid, &status, WNOHANG) != 0) {
        delete child;
        return;
    }
    if (watcherStarter.load()(ReapWhenEnded, child)) return;
    {
        std::lock_guard guard(unwatchedLock);
        unwatched.push_back(child->pid);
    }
    delete child;
}

void LetGo(Child* child) {
    if (!child->watched) {
        LetGoUnwatched(child);
        SweepUnwatched();
        return;
    }
    bool last = false;
    {
        std::lock_guard guard(child->lock);
        child->released = true;
        last = child->ended;
    }
    if (last) Reap(child);
}


constexpr int kDefaultSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGCHLD, SIGQUIT};

// posix_spawn in a process group of the child's own; 0 or the error.
int Spawn(pid_t& child, const char* file, char* const* argv, char* const* envp, int output, const char* folder) {
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigemptyset(&none);
    sigset_t defaults;
    sigemptyset(&defaults);
    for (int signal : kDefaultSignals) sigaddset(&defaults, signal);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF |
                                              POSIX_SPAWN_SETPGROUP);
    // Outside the terminal's foreground group a read from the terminal would stop the child
    // for good; it reads nothing instead.
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    if (output >= 0) {
        posix_spawn_file_actions_adddup2(&files, output, STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&files, output, STDERR_FILENO);
    }
    // Descriptors another thread opened without close-on-exec (file streams, the process
    // list, libraries) would otherwise live on in the child, a server for the whole run.
    posix_spawn_file_actions_addclosefrom_np(&files, STDERR_FILENO + 1);
    if (folder) posix_spawn_file_actions_addchdir_np(&files, folder);
    const int result = posix_spawn(&child, file, &files, &attributes, argv, envp);
    posix_spawn_file_actions_destroy(&files);
    posix_spawnattr_destroy(&attributes);
    return result;
}

// Closes every descriptor from 3 on except keep; async-signal-safe.
void CloseDescriptorsExcept(int keep) {
    if (close_range(3, static_cast<unsigned>(keep) - 1, 0) == 0 &&
        close_range(static_cast<unsigned>(keep) + 1, ~0U, 0) == 0)
        return;
    for (int fd = 3; fd < 65536; ++fd)
        if (fd != keep) close(fd);
}

// The account a forked child takes before its exec: looked up before the fork, since the
// child may only make async-signal-safe calls.
struct ChildAccount {
    uid_t user = 0;
    gid_t group = 0;
    std::vector<gid_t> groups;
};

std::optional<ChildAccount> ChildAccountOf(const std::optional<ProcessStartRequest::Account>& account) {
    if (!account) return std::nullopt;
    ChildAccount child{static_cast<uid_t>(account->userId), static_cast<gid_t>(account->groupId), {}};
    int count = 64;
    for (int tries = 0; tries < 4 && !account->name.empty(); ++tries) {
        child.groups.resize(static_cast<size_t>(count));
        const int wanted = count;
        if (getgrouplist(account->name.c_str(), child.group, child.groups.data(), &count) >= 0) {
            child.groups.resize(static_cast<size_t>(count));
            return child;
        }
        if (count <= wanted) count = wanted * 2;
    }
    child.groups.assign(1, child.group);  // the account's own group only
    return child;
}

[[noreturn]] void ReportAndExit(int report) {
    const int error = errno;
    [[maybe_unused]] const ssize_t written = write(report, &error, sizeof error);
    _exit(127);
}

// The child side of StartForked: only async-signal-safe calls, since other threads of the
// launcher may have held locks at the fork.
[[noreturn]] void ExecForked(pid_t parent, bool endWithParent, const ChildAccount* account, const char* file,
                             char* const* argv, char* const* envp, int output, int report, const char* folder) {
    setpgid(0, 0);
    // The account first: a change of account clears the parent-death signal.
    if (account && (setgroups(account->groups.size(), account->groups.data()) != 0 || setgid(account->group) != 0 ||
                    setuid(account->user) != 0))
        ReportAndExit(report);
    if (endWithParent) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent) _exit(127);  // the launcher's thread already ended
    }
    struct sigaction defaults{};
    defaults.sa_handler = SIG_DFL;
    for (int signal : kDefaultSignals) sigaction(signal, &defaults, nullptr);
    const int input = open("/dev/null", O_RDONLY);
    if (input >= 0) dup2(input, STDIN_FILENO);
    if (output >= 0) {
        dup2(output, STDOUT_FILENO);
        dup2(output, STDERR_FILENO);
    }
    CloseDescriptorsExcept(report);
    if (folder && chdir(folder) != 0) ReportAndExit(report);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    execve(file, argv, envp);
    ReportAndExit(report);
}

// fork and exec, for what posix_spawn cannot do: a parent-death signal, another account. The
// exec's failure comes back through a pipe that a successful exec closes. 0 on success, else
// the error.
int StartForked(pid_t& child, bool endWithParent, const ChildAccount* account, const char* file, char* const* argv,
                char* const* envp, int output, const char* folder) {
    int pipeEnds[2];
    if (pipe2(pipeEnds, O_CLOEXEC) != 0) return errno;
    const pid_t parent = getpid();
    sigset_t all, previous;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &previous);  // no handler of the launcher runs in the child
    child = fork();
    if (child == 0) ExecForked(parent, endWithParent, account, file, argv, envp, output, pipeEnds[1], folder);
    const int forkError = errno;
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    close(pipeEnds[1]);
    if (child < 0) {
        close(pipeEnds[0]);
        return forkError;
    }
    int execError = 0;
    ssize_t got;
    while ((got = read(pipeEnds[0], &execError, sizeof execError)) < 0 && errno == EINTR) {
    }
    close(pipeEnds[0]);
    if (got != static_cast<ssize_t>(sizeof execError)) return 0;
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return execError != 0 ? execError : ENOEXEC;
}

// The launcher's environment with the request's entries: "NAME=value" replaces or adds, "NAME"
// takes the name out.
std::vector<std::string> EnvironmentWith(const std::vector<std::string>& entries) {
    std::vector<std::string> environment = EnvironmentBlock();
    for (const std::string& entry : entries) {
        const std::string name = entry.substr(0, entry.find('='));
        if (name.empty()) continue;
        std::erase_if(environment, [&](const std::string& present) {
            return present.size() > name.size() && present[name.size()] == '=' && present.compare(0, name.size(), name) == 0;
        });
        if (entry.find('=') != std::string::npos) environment.push_back(entry);
    }
    return environment;
}

}  // namespace

namespace posix {

ThreadStarter ReplaceWatcherThreadStarter(ThreadStarter starter) {
    return watcherStarter.exchange(starter ? starter : StartDetachedThread);
}

}  // namespace posix

std::optional<OsVersion> ReadOsVersion() { return OsVersion{2, 10, 0}; }

bool ProcessNamesCarryExeExtension() { return false; }

ProcessList ListProcesses(const ProcessListRequest& request) {
    SweepUnwatched();
    ProcessList list;
    DIR* folder = opendir("/proc");
    if (!folder) {
        list.error = ProcessListError::ListFailed;
        list.systemError = errno;
        return list;
    }
    std::vector<ProcessId> ids;
    while (const dirent* entry = readdir(folder)) {
        char* end = nullptr;
        const unsigned long id = std::strtoul(entry->d_name, &end, 10);
        if (end == entry->d_name || *end != '\0' || id == 0) continue;
        ids.push_back(static_cast<ProcessId>(id));
    }
    closedir(folder);
    for (const ProcessId id : ids)
        if (auto row = ReadProcess(id, request.withModules)) list.rows.push_back(std::move(*row));
    return list;
}

std::string ProcessExecutablePath(ProcessId id) {
    if (id == 0) return {};
    return ExecutablePath(id);
}

std::optional<std::uint64_t> ProcessStartTime(ProcessId id) {
    if (id == 0) return std::nullopt;
    const std::optional<Stat> stat = ReadStat(id);
    if (!stat) return std::nullopt;
    return stat->startTime;
}

void TerminateGroupMembers(ProcessId group, const std::string& executable, std::uint64_t startedNotBefore,
                           const std::vector<std::string>& owners) {
    if (group == 0 || group > static_cast<ProcessId>(INT32_MAX) || executable.empty()) return;
    // A group keeps its id taken while it has members: a process of that id that started at
    // another time took the id once the server's group was empty, and the group is its own.
    const auto groupIsAnothers = [&] {
        const std::optional<Stat> leader = ReadStat(group);
        return leader && leader->startTime != startedNotBefore;
    };
    if (groupIsAnothers()) return;
    DIR* folder = opendir("/proc");
    if (!folder) return;
    std::vector<ProcessId> ids;
    while (const dirent* entry = readdir(folder)) {
        char* end = nullptr;
        const unsigned long id = std::strtoul(entry->d_name, &end, 10);
        if (end != entry->d_name && *end == '\0' && id != 0) ids.push_back(static_cast<ProcessId>(id));
    }
    closedir(folder);
    for (const ProcessId id : ids) {
        const std::optional<Stat> stat = ReadStat(id);
        if (!stat || stat->group != static_cast<long>(group) || stat->startTime < startedNotBefore) continue;
        if (ExecutablePath(id) != executable) continue;
        const std::string owner = ProcessOwner(id);
        if (owner.empty() || std::find(owners.begin(), owners.end(), owner) == owners.end()) continue;
        if (groupIsAnothers()) return;
        // Signalled by id: checked just before, and a process of this group and program that
        // ended since leaves its id reserved until its parent reaps it.
        kill(static_cast<pid_t>(id), SIGKILL);
    }
}

void SetLastSystemError(int code) { errno = code; }
int NotImplementedError() { return ENOSYS; }
int NoMoreEntriesError() { return ENOENT; }

bool ProcessInterfaceAvailable(ProcessInterface) { return access("/proc/self", R_OK) == 0; }

TerminateResult TerminateProcessById(ProcessId id, std::uint32_t) {
    // Ids 0 and above the pid range would address process groups or every process.
    if (id == 0 || id > static_cast<ProcessId>(INT32_MAX)) return TerminateResult::OpenFailed;
    if (kill(static_cast<pid_t>(id), SIGKILL) == 0) return TerminateResult::Terminated;
    return errno == EPERM || errno == ESRCH ? TerminateResult::OpenFailed
                                            : TerminateResult::TerminateFailed;
}

std::string LongPathName(const std::string& path) { return path; }

void StartedProcess::Release() {
    if (process_) LetGo(static_cast<Child*>(process_));
    process_ = nullptr;
    id_ = 0;
    startTime_.reset();
}

void StartedProcess::TerminateGroup() const {
    // The id is still reserved (see Child), so the group is the child's own.
    if (process_) kill(-static_cast<pid_t>(id_), SIGKILL);
}

bool StartedProcess::WaitUntilIdle(std::uint32_t) const { return true; }

bool StartProcess(const ProcessStartRequest& request, StartedProcess& started, int& systemError) {
    SweepUnwatched();
    std::vector<std::string> arguments =
        SplitCommandLineFindingProgram(request.commandLine, [](const std::string& program) {
            std::string candidate = program;
            return ResolveProgram(candidate).has_value();
        });
    if (arguments.empty() || arguments[0].empty()) {
        systemError = ENOENT;
        return false;
    }
    const std::optional<std::string> file = ResolveProgram(arguments[0]);
    if (!file) {
        systemError = ENOENT;
        return false;
    }
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    std::vector<std::string> environment = EnvironmentWith(request.environment);
    std::vector<char*> envp;
    for (std::string& entry : environment) envp.push_back(entry.data());
    envp.push_back(nullptr);

    const int output = request.outputFile.empty()
                           ? -1
                           : open(request.outputFile.c_str(),
                                  O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0600);
    pid_t child = 0;
    std::string workingFolder = request.workingFolder;
    for (char& c : workingFolder)
        if (c == '\\') c = '/';
    const char* folder = workingFolder.empty() ? nullptr : workingFolder.c_str();
    const std::optional<ChildAccount> account = ChildAccountOf(request.account);
    const int result = request.endWithLauncher || account
                           ? StartForked(child, request.endWithLauncher, account ? &*account : nullptr, file->c_str(),
                                         argv.data(), envp.data(), output, folder)
                           : Spawn(child, file->c_str(), argv.data(), envp.data(), output, folder);
    if (output >= 0) close(output);
    if (result != 0) {
        systemError = result;
        return false;
    }
    auto* record = new Child(child);
    if (!watcherStarter.load()(WatchForEnd, record)) record->watched = false;
    started = StartedProcess();
    started.id_ = static_cast<ProcessId>(child);
    started.mainThreadId_ = static_cast<std::uint32_t>(child);
    // The child is not reaped before it is let go, so this reads the child itself.
    started.startTime_ = ProcessStartTime(started.id_);
    started.process_ = record;
    return true;
}

bool HoldProcess(ProcessId id, StartedProcess& held) {
    if (id == 0 || id > static_cast<ProcessId>(INT32_MAX)) return false;
    const std::optional<Stat> stat = ReadStat(id);
    if (!stat || stat->state == 'Z' || stat->state == 'X') return false;
    held = StartedProcess();
    held.id_ = id;
    held.mainThreadId_ = id;
    held.startTime_ = stat->startTime;
    return true;
}

}  // namespace platform
