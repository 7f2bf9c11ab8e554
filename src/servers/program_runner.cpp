#include "servers/program_runner.h"

#include <algorithm>

#include "platform/message_box.h"
#include "platform/process.h"
#include "platform/system_error.h"
#include "servers/process_info.h"
#include "servers/process_tree.h"
#include "servers/program_runner_rules.h"
#include "servers/wait_process_end.h"

std::atomic<platform::WindowHandle> CProgramRunner::foundWindow_{0};

namespace {

std::vector<platform::WindowHandle> WindowHandles() {
    std::vector<platform::WindowHandle> handles;
    for (const auto& window : platform::ListTopLevelWindows()) handles.push_back(window.handle);
    return handles;
}

}  // namespace

CProgramRunner::CProgramRunner(platform::Clock& clock, void* owner)
    : clock_(clock), owner_(owner) {}

bool CProgramRunner::Run(const std::string& program, const std::string& arguments, int waitMode,
                         bool show, int findWindow, const std::optional<std::string>& sizeText,
                         const std::optional<std::string>& exeName) {
    {
        std::lock_guard guard(startedLock_);
        if (closed_) return false;
    }
    killRequested_ = false;
    {
        std::lock_guard guard(runEndLock_);
        runEnd_ = {};
    }
    const std::string commandLine = program + " " + arguments;
    const WindowRequest window = WindowRequestFor(show, sizeText);
    const std::string expectedName =
        ExpectedExecutableName(commandLine, exeName, platform::LongPathName);
    std::vector<platform::WindowHandle> before;
    if (findWindow == kFindByComparison) before = WindowHandles();

    platform::ProcessStartRequest request;
    request.commandLine = commandLine;
    request.show = window.show;
    request.useSize = window.useSize;
    request.width = window.width;
    request.height = window.height;
    request.outputFile = outputFile_;
    request.endWithLauncher = endWithLauncher_;
    if (startInProgramFolder_) request.workingFolder = ProgramFolder(commandLine);
    request.environment = environment_;
    request.account = account_;
    platform::StartedProcess started;
    int error = 0;
    if (!platform::StartProcess(request, started, error)) {
        platform::ShowMessageBox("Error", platform::SystemErrorText(error),
                                 platform::MessageBoxIcon::Information);
        return false;
    }

    // The started process stands until a recognised window names another.
    const std::uint64_t startedAtMs = clock_.NowMs();
    const std::uint32_t startedId = started.Id();
    {
        std::lock_guard guard(runEndLock_);
        runEnd_.started = true;
    }
    const std::uint32_t mainThreadId = started.MainThreadId();
    bool closedMeanwhile = false;
    {
        std::lock_guard guard(startedLock_);
        processId_ = started.Id();
        started_ = std::move(started);
        closedMeanwhile = closed_;
    }
    if (closedMeanwhile) {
        KillProcessTree();
        return false;
    }
    platform::WindowHandle found = 0;
    if (findWindow == kFindByComparison) {
        platform::StartedProcess owner;
        watchedProcess_ = startedId;
        watchedSinceMs_ = startedAtMs;
        found = FindByComparison(before, expectedName, owner);
        watchedProcess_ = 0;
        if (found) {
            // From now on the runner speaks for the window's process, held as the started one
            // was, so its id cannot pass to another program before the runner ends it.
            std::lock_guard guard(startedLock_);
            processId_ = owner.Id();
            started_ = std::move(owner);
        }
    } else {
        found = PickThreadWindow(platform::ListTopLevelWindows(), mainThreadId);
    }
    if (found) {
        foundWindow_ = found;
        platform::BringWindowToFront(found, mainThreadId);
        if (window.MovesWindow())
            platform::MoveWindowTo(found, {0, 0, window.width, window.height});
    }

    if (waitMode == kWaitForEnd) {
        WaitForProcessEnd(processId_, kNoLimit, clock_, owner_);
        std::lock_guard guard(runEndLock_);
        runEnd_.windowFound = found != 0 && processId_ != startedId;
        runEnd_.killed = killRequested_;
        if (!runEnd_.ranMs && processId_ == startedId) runEnd_.ranMs = clock_.NowMs() - startedAtMs;
    } else if (waitMode != kReturnAtOnce) {
        WaitUntilIdleOrKilled();
    }
    return true;
}

void CProgramRunner::WaitUntilIdleOrKilled() {
    // In short steps, so that ending the program (the launcher's close) ends the wait, and within
    // a limit, so that a program that never reaches its message loop cannot hold the caller.
    // Only Run replaces the held process, so it is read here without the lock.
    for (std::uint32_t waited = 0; waited < kIdleLimitMs && !killRequested_; waited += kIdleStepMs)
        if (started_.WaitUntilIdle(kIdleStepMs)) return;
}

platform::WindowHandle CProgramRunner::FindByComparison(
    const std::vector<platform::WindowHandle>& before, const std::string& expectedName,
    platform::StartedProcess& owner) {
    if (!platform::HasWindowSystem()) return 0;
    // A launcher closed meanwhile ends the program at once: there is no window to wait for.
    if (!SleepUnlessKilled(kComparisonWaitMs) || !SleepUnlessKilled(kComparisonExtraWaitMs)) return 0;
    CProcessInfo processes;
    processes.Init(false);
    for (const platform::WindowHandle window : ChangedWindows(before, WindowHandles())) {
        if (!platform::IsLiveWindow(window)) continue;
        const std::uint32_t ownerId = platform::WindowProcessId(window);
        std::string name;
        std::string path;
        if (!processes.FindProcessById(name, path, ownerId)) continue;
        // A process that has ended since, or that cannot be held, is not one to end later.
        if (IsExpectedExecutable(name, expectedName) && platform::HoldProcess(ownerId, owner))
            return window;
    }
    return 0;
}

bool CProgramRunner::SleepUnlessKilled(std::uint32_t ms) {
    constexpr std::uint32_t kStepMs = 50;
    constexpr std::uint32_t kStepsBetweenLooks = 10;
    std::uint32_t step = 0;
    for (std::uint32_t slept = 0; slept < ms; slept += kStepMs) {
        if (killRequested_) return false;
        if (watchedProcess_ != 0 && ++step % kStepsBetweenLooks == 0) NoteStartedProgramEnd(watchedProcess_, watchedSinceMs_);
        clock_.SleepMs(std::min(kStepMs, ms - slept));
    }
    return !killRequested_;
}

void CProgramRunner::NoteStartedProgramEnd(std::uint32_t processId, std::uint64_t startedAtMs) {
    std::lock_guard guard(runEndLock_);
    if (runEnd_.ranMs || CWaitProcessEnd::IsProcessListed(processId)) return;
    runEnd_.ranMs = clock_.NowMs() - startedAtMs;
}

void CProgramRunner::Close() {
    {
        std::lock_guard guard(startedLock_);
        closed_ = true;
    }
    KillProcessTree();
}

void CProgramRunner::KillProcessTree() {
    killRequested_ = true;
    std::lock_guard guard(startedLock_);
    const std::uint32_t processId = processId_;
    const bool held = processId != 0 && started_.Id() == processId;
    KillProcessTreeOf(processId, held ? started_.StartTime() : std::nullopt);
    // Processes of the started program's group that the walk could not reach: orphans of an
    // ended parent, and workers forked while the tree was being ended.
    if (held) started_.TerminateGroup();
}

void KillProcessTreeOf(std::uint32_t processId, std::optional<std::uint64_t> startTime) {
    if (processId == 0) return;
    const platform::ProcessList list =
        platform::ListProcesses({platform::ProcessInterface::Toolhelp});
    std::vector<ProcessLink> links;
    for (const auto& row : list.rows) links.push_back({row.id, row.parentId, row.startTime});
    for (const std::uint32_t id : ProcessTreeEndOrder(links, processId, startTime))
        platform::TerminateProcessById(id, 1);
}
