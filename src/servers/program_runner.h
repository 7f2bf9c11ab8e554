#pragma once
// CProgramRunner starts an external program (the servers, their tools, the browsers, the
// user's start-up and shutdown commands): it builds the command line, chooses the window
// state, starts the process, finds the program's main window, brings it to the front and
// sizes it, and optionally waits until the program is idle or has ended. Later it ends the
// program together with every process the program started.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/process.h"
#include "platform/window.h"

class CProgramRunner {
public:
    // waitMode of Run
    static constexpr int kReturnAtOnce = 0;
    static constexpr int kWaitForEnd = 1;
    static constexpr int kWaitForIdle = 2;  // any other value does the same
    // findWindow of Run
    static constexpr int kFindByComparison = 1;
    static constexpr int kFindThroughThread = 0;  // any other value does the same
    // The comparison search looks at the windows again after these two waits.
    static constexpr std::uint32_t kComparisonWaitMs = 25000;
    static constexpr std::uint32_t kComparisonExtraWaitMs = 1000;
    // The wait for an idle program gives up after this long.
    static constexpr std::uint32_t kIdleLimitMs = 30000;
    static constexpr std::uint32_t kIdleStepMs = 100;

    explicit CProgramRunner(platform::Clock& clock = platform::SystemClock(),
                            void* owner = nullptr);

    // Starts "program arguments" (program alone is a whole command line when arguments is
    // empty). show: the program's window is shown, else hidden. sizeText: none, "MAXIMIZE",
    // or "<width>x<height>". exeName: the executable's file name that identifies the program's
    // windows in the comparison search (else taken from the command line). A program that
    // cannot start shows the system's error text in a box captioned "Error" and gives false.
    bool Run(const std::string& program, const std::string& arguments, int waitMode, bool show,
             int findWindow, const std::optional<std::string>& sizeText = std::nullopt,
             const std::optional<std::string>& exeName = std::nullopt);

    // Where the programs of later Runs write their standard output and error (see
    // platform::ProcessStartRequest::outputFile); empty: where the launcher's go.
    void SetOutputFile(std::string path) { outputFile_ = std::move(path); }
    // The programs of later Runs may not outlive the launcher (see
    // platform::ProcessStartRequest::endWithLauncher).
    void SetEndWithLauncher(bool end) { endWithLauncher_ = end; }
    // The programs of later Runs get these environment entries and run as this account (see
    // platform::ProcessStartRequest::environment and ::account).
    void SetEnvironment(std::vector<std::string> entries) { environment_ = std::move(entries); }
    void SetAccount(std::optional<platform::ProcessStartRequest::Account> account) { account_ = std::move(account); }
    // The programs of later Runs start in their own program's folder (when the command line
    // names it with a full path) instead of the launcher's current folder, which depends on how
    // the launcher was started.
    void SetStartInProgramFolder(bool start) { startInProgramFolder_ = start; }

    // Ends the process of the last Run and all its descendants; failures are ignored. May be
    // called from another thread while Run waits (that ends the wait).
    void KillProcessTree();

    // KillProcessTree, and from now on no program of this runner may stay: a Run that comes
    // later starts nothing, and one that was starting its program meanwhile ends it at once.
    // For a runner whose owner is being closed (a browser must not open after the launcher's close).
    void Close();

    // The process of the last Run: the started one, or the owner of the window the comparison
    // search recognised. 0 before any Run.
    std::uint32_t GetProcessId() const { return processId_.load(); }

    // How the last Run that waited for its program's end went.
    struct RunEnd {
        bool started = false;      // the program started
        bool windowFound = false;  // a window of the program was found and the wait was for its process
        bool killed = false;       // KillProcessTree ended the wait
        // How long the started program ran, where the runner saw it end.
        std::optional<std::uint64_t> ranMs;
    };
    RunEnd LastRunEnd() const {
        std::lock_guard guard(runEndLock_);
        return runEnd_;
    }

    // The window the last Run of any runner found (one per process); 0 when none.
    static platform::WindowHandle FoundWindow() { return foundWindow_.load(); }

private:
    // The first new window of a process with the expected name; owner then holds that process.
    // Sleeps ms on the clock in short steps; false as soon as KillProcessTree was called.
    bool SleepUnlessKilled(std::uint32_t ms);
    // Notes the started program's end once it is seen (see RunEnd::ranMs).
    void NoteStartedProgramEnd(std::uint32_t processId, std::uint64_t startedAtMs);
    void WaitUntilIdleOrKilled();
    platform::WindowHandle FindByComparison(const std::vector<platform::WindowHandle>& before,
                                            const std::string& expectedName,
                                            platform::StartedProcess& owner);

    platform::Clock& clock_;
    void* const owner_;
    std::string outputFile_;
    bool endWithLauncher_ = false;
    bool startInProgramFolder_ = false;
    std::vector<std::string> environment_;
    std::optional<platform::ProcessStartRequest::Account> account_;
    mutable std::mutex runEndLock_;
    RunEnd runEnd_;
    // The comparison search looks whether the started program has ended once in this many steps.
    std::uint32_t watchedProcess_ = 0;
    std::uint64_t watchedSinceMs_ = 0;
    std::atomic<std::uint32_t> processId_{0};
    // Set by KillProcessTree: a comparison search still waiting gives up.
    std::atomic<bool> killRequested_{false};
    bool closed_ = false;  // under startedLock_
    // The process of processId_ (the started one, or the recognised window's), held until the
    // next Run or the end of the runner so that its id cannot pass to another program in the
    // meantime.
    std::mutex startedLock_;
    platform::StartedProcess started_;
    static std::atomic<platform::WindowHandle> foundWindow_;
};

// Ends a process and all its descendants (each process after its own descendants) with exit
// code 1. Id 0 ends nothing. startTime is the process's start time as its holder read it (see
// ProcessTreeEndOrder): when the id names a process of another start time, nothing is ended.
void KillProcessTreeOf(std::uint32_t processId, std::optional<std::uint64_t> startTime);
