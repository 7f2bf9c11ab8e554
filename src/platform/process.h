#pragma once
// Processes of the machine: the system's version, listing running processes, ending one, and
// starting a program from a command line.
//
// Windows: processes are listed through one of two system interfaces, each loaded at run time
// so the program starts where one is missing: the process-status library (PSAPI, the Windows
// NT family) and the Toolhelp functions of kernel32 (the Windows 95 family). Programs start
// with CreateProcessW and inherit the process environment, changed by the request's entries
// (names compared without regard to case, as Windows compares them).
//
// Linux: both interfaces read /proc, and the system reports itself as a current NT system
// (platform 2, major 10). A process's name is the file name of its executable (else of its
// first argument), its path the executable's full path when readable. Ended processes that
// were not yet reaped (zombies) are not listed: they have ended. Termination is SIGKILL.
// Programs start with posix_spawn, their command line split the way Windows programs split
// theirs, with the launcher's environment (EnvironmentBlock) handed over explicitly, in a
// process group of their own (a Ctrl+C meant for the launcher does not reach the servers),
// with default signal handling, standard input from /dev/null and no other descriptor of the
// launcher beyond standard output and error. Every started child is reaped by a thread of its
// own that waits for exactly that child, so no exit status of another child is taken away.
//
// A StartedProcess keeps its program's id from being reused while it exists: Windows holds the
// process handle, Linux reaps the ended child only once the StartedProcess has let it go. So a
// holder may end the program (and its tree) by id even after the program itself has ended.
// A running process the launcher did not start (the owner of a recognised window) is held
// with HoldProcess: Windows holds a handle on it the same way; Linux cannot keep another
// process's id from reuse, so the holder keeps its start time, and a tree kill that finds
// another start time under the id ends nothing.
//
// Linux, when not run as root: processes of other users that the launcher may not signal are
// listed without name and path, as Windows lists processes it cannot open.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace platform {

using ProcessId = std::uint32_t;

// What GetVersionEx reports.
struct OsVersion {
    std::uint32_t platformId = 0;  // 1: the Windows 95 family, 2: the Windows NT family
    std::uint32_t major = 0;
    std::uint32_t minor = 0;
};
// nullopt when the system does not tell.
std::optional<OsVersion> ReadOsVersion();

// True when process names carry the ".exe" extension (Windows). Linux names do not, so names
// compare there without it.
bool ProcessNamesCarryExeExtension();

enum class ProcessInterface { Psapi, Toolhelp };

enum class ProcessListError {
    None,
    LibraryMissing,   // the interface's library could not be loaded
    FunctionMissing,  // one of its functions is missing
    ListFailed,       // the process list (or snapshot) could not be taken
};

struct ProcessModule {
    std::string name;  // file name without folders
    std::string path;
    std::uintptr_t base = 0;
};

struct ProcessRow {
    ProcessId id = 0;
    ProcessId parentId = 0;  // 0 when the interface does not tell (PSAPI)
    std::string name;        // file name without folders; empty when the process cannot be read
    std::string path;        // full path as the interface reports it; may be empty
    std::vector<ProcessModule> modules;  // only when asked for; the executable first
    // When the process started (see ProcessStartTime); nullopt when it cannot be read.
    std::optional<std::uint64_t> startTime;
};

struct ProcessListRequest {
    ProcessInterface through = ProcessInterface::Psapi;
    bool withModules = false;
    // PSAPI only: when "psapi.dll" cannot be loaded, try "dlls\psapi.dll" below the current
    // folder (a copy shipped on the medium).
    bool mediumLibraryFallback = false;
};

struct ProcessList {
    ProcessListError error = ProcessListError::None;
    int systemError = 0;  // the system's error code when error is not None
    std::vector<ProcessRow> rows;  // in the system's list order
};

// One fresh list of the running processes.
ProcessList ListProcesses(const ProcessListRequest& request);

// When a process started, on the system's own scale: Windows, its creation time
// (GetProcessTimes, 100 ns units); Linux, clock ticks after boot (/proc/<id>/stat). Only
// comparisons between processes of one machine mean anything: a process started after another
// has the same or a later time. nullopt when the process is gone or cannot be read. Linux reads
// an ended child that is not reaped yet as well.
std::optional<std::uint64_t> ProcessStartTime(ProcessId id);

// The full path of the process's executable as the system reports it now (Windows
// QueryFullProcessImageNameW; Linux /proc/<id>/exe); empty when the process cannot be read or
// has ended, also while a holder keeps it from being reaped or closed. A program started through
// a link reports the link's target on Linux.
std::string ProcessExecutablePath(ProcessId id);

// Linux: ends every process of the process group `group` whose executable is `executable`, that
// started no earlier than startedNotBefore and runs as one of `owners` (see ProcessOwner): the
// workers a server left behind when it ended before them (the group keeps the server's id, which
// no new process can take while the group has members). Another account's processes are never
// ended, nor any process when a process that started at another time than startedNotBefore has
// the group's id (it took the id once the group was empty, and the group is its own). Windows: nothing (the job of a contained server ends its workers with it).
void TerminateGroupMembers(ProcessId group, const std::string& executable, std::uint64_t startedNotBefore,
                           const std::vector<std::string>& owners);

// Sets the calling thread's last system error (SetLastError; errno on Linux), for functions
// that report failure as the system does.
void SetLastSystemError(int code);
// The system's codes for "not implemented" (ERROR_CALL_NOT_IMPLEMENTED; ENOSYS) and for an
// empty list (ERROR_NO_MORE_FILES; ENOENT).
int NotImplementedError();
int NoMoreEntriesError();

// True when the interface's library and functions are there.
bool ProcessInterfaceAvailable(ProcessInterface through);

enum class TerminateResult { Terminated, OpenFailed, TerminateFailed };
// Ends one process at once (TerminateProcess with exitCode; SIGKILL on Linux, where exitCode
// is not used). An id that no longer exists gives OpenFailed.
TerminateResult TerminateProcessById(ProcessId id, std::uint32_t exitCode);

// The long form of a path (GetLongPathNameW); the path unchanged when that fails, and always
// on Linux.
std::string LongPathName(const std::string& path);

// Splits a command line into arguments by the rules Windows programs use
// (CommandLineToArgvW): the first argument ends at the next quote when it starts with one,
// else at the first blank or tab; in the others blanks and tabs separate outside quotes,
// 2n backslashes before a quote give n backslashes and the quote opens or closes a quoted
// part, 2n+1 give n backslashes and a literal quote, a quote right after a closing quote is a
// literal quote, and other backslashes are kept. An empty line gives no argument.
std::vector<std::string> SplitCommandLine(const std::string& commandLine);

// SplitCommandLine with the program looked up the way CreateProcess looks it up: an unquoted
// program path may hold blanks ("/media/USB DISK/server/Apache/bin/Apache -f x"). When the
// first word names no program (programExists), ever longer beginnings of the line, each ending
// before a blank, are tried; the first that names one is the program and the arguments are
// split from the rest of the line. When none does, the plain split.
std::vector<std::string> SplitCommandLineFindingProgram(
    const std::string& commandLine, const std::function<bool(const std::string&)>& programExists);

enum class WindowShow { Hide, Show, ShowMaximized };

struct ProcessStartRequest {
    std::string commandLine;
    WindowShow show = WindowShow::Show;
    bool useSize = false;  // ask the program for a first window of width x height
    int width = 0;
    int height = 0;
    // Linux: the program's standard output and error are appended to this file (made mode 0600,
    // never through a link), so a server's messages stay readable after the run. Empty: they
    // go where the launcher's go. Windows: not used (the servers there write their own logs).
    std::string outputFile;
    // The program may not outlive the launcher. Linux: the kernel sends it SIGKILL when the
    // thread that started it ends (PR_SET_PDEATHSIG; the launcher starts such programs on a
    // thread that lives as long as they should), so the child is made with fork and exec.
    // Windows: it is put in a job object of the launcher that ends every process in it when the
    // launcher's last handle to the job goes, which happens when the launcher ends in any way.
    // Descendants of the program stay in the job (Windows) or in its process group (Linux).
    bool endWithLauncher = false;
    // The program's current folder; empty: the launcher's.
    std::string workingFolder;
    // "NAME=value" entries the program gets in place of the launcher's values of those names (and
    // in addition to the launcher's others); "NAME" alone takes the name out of its environment.
    std::vector<std::string> environment;
    // Linux: the program runs as this account (its user and group ids and the account's other
    // groups), which only a launcher run as root can ask; nullopt: as the launcher. Windows: not
    // used (a program runs as the launcher's user).
    struct Account {
        std::uint32_t userId = 0;
        std::uint32_t groupId = 0;
        std::string name;  // the account's name, for its other groups
    };
    std::optional<Account> account;
};

// A started program. Holds the system's handles (Windows), or the unreaped child (Linux),
// until destroyed; the program keeps running.
class StartedProcess {
public:
    StartedProcess() = default;
    ~StartedProcess();
    StartedProcess(StartedProcess&& other) noexcept;
    StartedProcess& operator=(StartedProcess&& other) noexcept;
    StartedProcess(const StartedProcess&) = delete;
    StartedProcess& operator=(const StartedProcess&) = delete;

    ProcessId Id() const { return id_; }
    // When the process started (see ProcessStartTime), read while it was held.
    std::optional<std::uint64_t> StartTime() const { return startTime_; }
    // The id of the program's first thread (Windows); the process id on Linux.
    std::uint32_t MainThreadId() const { return mainThreadId_; }
    // Waits at most limitMs until the program waits for input (WaitForInputIdle). True when it
    // does, has ended, or has no window loop (and always on Linux); false when the time ran out.
    bool WaitUntilIdle(std::uint32_t limitMs) const;
    // Linux: ends every process of the program's process group at once. The program leads a
    // group of its own and its descendants stay in it unless they leave, so this reaches those
    // whose parent has already ended (they were handed to init, out of reach of a walk by
    // parent id) and those forked while a tree was being ended. Windows: nothing (descendants
    // keep their parent's id there, which the held handle keeps from reuse).
    void TerminateGroup() const;

private:
    friend bool StartProcess(const ProcessStartRequest&, StartedProcess&, int&);
    friend bool HoldProcess(ProcessId, StartedProcess&);
    void Release();

    ProcessId id_ = 0;
    std::optional<std::uint64_t> startTime_;
    std::uint32_t mainThreadId_ = 0;
    void* process_ = nullptr;  // Windows: the handles; Linux: the child's record
    void* thread_ = nullptr;
};

// Starts the program of the command line with the launcher's environment, in the request's
// working folder (else the launcher's current folder).
// Linux: a program "X.exe" that does not exist is started as "X"; a program without a folder
// is looked up in the launcher's "PATH". On failure returns false with the system's error code.
bool StartProcess(const ProcessStartRequest& request, StartedProcess& started, int& systemError);

// Holds a running process the launcher did not start (see above). False when it is gone or
// cannot be held (Windows: opened to wait on, end and query it); then held is left alone.
bool HoldProcess(ProcessId id, StartedProcess& held);

}  // namespace platform
