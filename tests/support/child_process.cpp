/*
 * Starts a program for a test, waits for its exit code and kills it. Windows uses CreateProcessW
 * and keeps a process handle; POSIX uses posix_spawn and waitpid. Start records the process id and
 * clears any cached exit code. WaitForExit caches the code the first time it sees it, so later
 * calls and Running return it without asking the system again. Kill and the destructor both rely
 * on WaitForExit to collect the ended process.
 */
#include "support/child_process.h"

#ifdef _WIN32
#include <windows.h>

#include "platform/win32/wide.h"
#else
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
extern char** environ;
#endif

// Only a process that has not been seen to end is killed; on Windows the handle is closed even
// after a normal exit.
ChildProcess::~ChildProcess() {
    if (Running()) Kill();
#ifdef _WIN32
    if (handle_) CloseHandle(static_cast<HANDLE>(handle_));
#endif
}

#ifdef _WIN32

bool ChildProcess::Start(const std::string& program, const std::vector<std::string>& arguments,
                         const std::string&, const std::vector<std::string>& extraEnvironment) {
    // Only the program path is quoted; arguments are joined with single spaces as given, so an
    // argument containing spaces must carry its own quotes.
    std::wstring line = L"\"" + platform::win32::Widen(program) + L"\"";
    for (const auto& argument : arguments) line += L" " + platform::win32::Widen(argument);
    // Extra variables are set in this test process's own environment. They reach the child by
    // inheritance, since CreateProcessW gets no environment block.
    for (const auto& entry : extraEnvironment) {
        const auto equals = entry.find('=');
        SetEnvironmentVariableW(platform::win32::Widen(entry.substr(0, equals)).c_str(),
                                platform::win32::Widen(entry.substr(equals + 1)).c_str());
    }
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    // Under wine a new process now and then fails to map its first pages when many start at once
    // ("failed to map the shared user data"); a second attempt succeeds. A program that cannot be
    // started at all still fails every attempt.
    bool started = false;
    for (int attempt = 0; attempt < 3 && !started; ++attempt) {
        if (attempt > 0) Sleep(200);
        const std::wstring folder = platform::win32::Widen(workingFolder_);
        started = CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                                 folder.empty() ? nullptr : folder.c_str(), &startup, &info);
    }
    if (!started) return false;
    // The thread handle is not needed; the process handle is kept for waiting and terminating.
    CloseHandle(info.hThread);
    handle_ = info.hProcess;
    id_ = info.dwProcessId;
    exitCode_.reset();
    return true;
}

std::optional<int> ChildProcess::WaitForExit(int timeoutMs) {
    if (exitCode_ || !handle_) return exitCode_;
    // A timeout and a failed wait both give nullopt and leave exitCode_ unset, so a later call can
    // try again.
    if (WaitForSingleObject(static_cast<HANDLE>(handle_), static_cast<DWORD>(timeoutMs)) != WAIT_OBJECT_0)
        return std::nullopt;
    DWORD code = 0;
    GetExitCodeProcess(static_cast<HANDLE>(handle_), &code);
    exitCode_ = static_cast<int>(code);
    return exitCode_;
}

void ChildProcess::Kill() {
    if (!handle_) return;
    // Exit code 99 marks a forced end; the wait that follows collects it into exitCode_.
    TerminateProcess(static_cast<HANDLE>(handle_), 99);
    WaitForExit(10000);
}

#else

bool ChildProcess::Start(const std::string& program, const std::vector<std::string>& arguments,
                         const std::string& stderrFile, const std::vector<std::string>& extraEnvironment) {
    std::vector<std::string> argv{program};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::vector<char*> argPointers;
    for (auto& argument : argv) argPointers.push_back(argument.data());
    argPointers.push_back(nullptr);

    std::vector<std::string> env;
    // The child gets this process's whole environment followed by the extra entries.
    for (char** entry = environ; *entry; ++entry) env.emplace_back(*entry);
    env.insert(env.end(), extraEnvironment.begin(), extraEnvironment.end());
    std::vector<char*> envPointers;
    for (auto& entry : env) envPointers.push_back(entry.data());
    envPointers.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!stderrFile.empty())
        posix_spawn_file_actions_addopen(&actions, 2, stderrFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (!workingFolder_.empty()) posix_spawn_file_actions_addchdir_np(&actions, workingFolder_.c_str());
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // An empty signal mask for the child, so signals blocked in the test process are not blocked
    // in the program.
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, program.c_str(), &actions, &attributes, argPointers.data(), envPointers.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (rc != 0) return false;
    id_ = static_cast<unsigned long>(pid);
    exitCode_.reset();
    return true;
}

std::optional<int> ChildProcess::WaitForExit(int timeoutMs) {
    if (exitCode_ || id_ == 0) return exitCode_;
    // WaitUntil polls every 20 ms, and a timeout of 0 checks once. A death by signal is reported
    // as 128 plus the signal, so SIGKILL (9) gives 137. A waitpid error also stops the wait with
    // no code recorded, so nullopt comes back.
    const bool ended = WaitUntil([&] {
        int status = 0;
        const pid_t done = waitpid(static_cast<pid_t>(id_), &status, WNOHANG);
        if (done == static_cast<pid_t>(id_))
            exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return exitCode_.has_value() || done < 0;
    }, timeoutMs);
    return ended ? exitCode_ : std::nullopt;
}

void ChildProcess::Kill() {
    if (id_ == 0) return;
    kill(static_cast<pid_t>(id_), SIGKILL);
    WaitForExit(10000);
}

#endif

// WaitForExit(0) asks once without waiting and records the exit code if the program has just
// ended.
bool ChildProcess::Running() { return id_ != 0 && !WaitForExit(0).has_value(); }
