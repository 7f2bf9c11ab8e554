#include "support/thread.h"

#include <chrono>

#include <algorithm>
#include <condition_variable>
#include <future>
#include <mutex>
#include <system_error>
#include <utility>

#include "platform/resources.h"
#include "resource_ids.h"

namespace {

// The one lock of all CThread bookkeeping. Never held while a handler runs.
std::mutex& BookkeepingLock() {
    static std::mutex lock;
    return lock;
}

// Signalled, with the lock above, whenever a run or a Kill has ended.
std::condition_variable& RunEnded() {
    static std::condition_variable ended;
    return ended;
}

std::string ErrorMessage(const std::system_error& error) {
    std::string text = error.code().message();
    return text.empty() ? error.what() : text;
}

}  // namespace

CThreadException::CThreadException(int code, std::string message, const CThread* thread)
    : code_(code), message_(std::move(message)), thread_(thread) {}

void CThreadException::ReportError(platform::MessageBoxIcon icon) const {
    platform::ShowMessageBox(platform::LoadResourceString(IDS_APP_TITLE), message_, icon);
}

bool CThreadHandle::Wait(platform::Clock& clock, std::uint64_t limitMs) const {
    const std::uint64_t start = clock.NowMs();
    while (!HasEnded()) {
        const std::uint64_t waited = clock.NowMs() - start;
        if (waited >= limitMs) return false;
        clock.SleepMs(static_cast<std::uint32_t>(
            std::min<std::uint64_t>(limitMs - waited, CThread::kStopPollMs)));
    }
    return true;
}

CThread::CThread(void* owner, std::uint32_t parameter) : owner_(owner), parameter_(parameter) {}

CThread::~CThread() {
    try {
        Kill(0, true);
    } catch (...) {
    }
    // Only a handler that deletes its own object leaves a run here: once it returns, that run
    // must not touch the object any more.
    {
        std::lock_guard<std::mutex> guard(BookkeepingLock());
        if (run_) run_->orphaned = true;
    }
    if (thread_.joinable()) thread_.detach();
}

void CThread::Start() {
    std::lock_guard<std::mutex> guard(BookkeepingLock());
    if (IsRunningLocked())
        throw CThreadException(CThreadException::kAlreadyStarted, "Thread is already started!",
                               this);
    // A previous run has returned from its handler; collect its thread.
    if (thread_.joinable()) thread_.join();
    run_.reset();
    stopRequested_ = false;

    auto run = std::make_shared<thread_detail::RunState>();
    std::promise<void> started;
    std::future<void> exists = started.get_future();
    try {
        // The promise lives in the thread, so signalling it never touches this stack frame.
        thread_ = std::thread([this, run, started = std::move(started)]() mutable {
            run->systemId = platform::CurrentSystemThreadId();
            run->threadId = std::this_thread::get_id();
            started.set_value();
            Run(std::move(run));
        });
    } catch (const std::system_error& error) {
        throw CThreadException(CThreadException::kCreateFailed, ErrorMessage(error), this);
    }
    exists.wait();
    run_ = std::move(run);
}

void CThread::Run(std::shared_ptr<thread_detail::RunState> run) {
    const std::uint32_t result = ThreadHandler();
    {
        std::lock_guard<std::mutex> guard(BookkeepingLock());
        if (!run->orphaned) {
            exitCode_ = result;
            if (run_ == run) run_.reset();
        }
        run->ended = true;
    }
    RunEnded().notify_all();
}

bool CThread::IsRunningLocked() const { return run_ && !run_->ended; }

bool CThread::IsRunning() const {
    std::lock_guard<std::mutex> guard(BookkeepingLock());
    return IsRunningLocked();
}

CThreadHandle CThread::GetHandle() const {
    std::lock_guard<std::mutex> guard(BookkeepingLock());
    return CThreadHandle(run_);
}

bool CThread::SetPriority(int priority) {
    std::lock_guard<std::mutex> guard(BookkeepingLock());
    // While the run is not marked ended its thread is alive, so its system id is not reused.
    if (!IsRunningLocked()) return false;
    return platform::SetThreadPriority(run_->systemId, priority);
}

void CThread::Kill(std::uint32_t exitCode, bool silent) {
    std::thread worker;
    std::shared_ptr<thread_detail::RunState> run;
    {
        std::unique_lock<std::mutex> guard(BookkeepingLock());
        const bool fromHandler = run_ && run_->threadId == std::this_thread::get_id();
        if (killing_ && !fromHandler) {
            // Another caller's Kill is stopping this thread: return only once it has finished,
            // its OnKill included, so both callers see the same end.
            RunEnded().wait(guard, [&] { return !killing_; });
            return;
        }
        if (!IsRunningLocked()) {
            run_.reset();
            worker = std::move(thread_);
            guard.unlock();
            if (worker.joinable()) worker.join();
            return;
        }
        stopRequested_ = true;
        WakeSleeper();
        run = run_;
        if (fromHandler) {
            // The handler asked to stop itself: it cannot wait for its own return.
            if (!silent) {
                throw CThreadException(
                    CThreadException::kKillFailed,
                    std::make_error_code(std::errc::resource_deadlock_would_occur).message(),
                    this);
            }
            guard.unlock();
            OnKill();
            return;
        }
        worker = std::move(thread_);
        killing_ = true;
    }
    // Whatever OnKill does, a Kill waiting for this one must be released.
    struct KillDone {
        bool& killing;
        ~KillDone() {
            {
                std::lock_guard<std::mutex> guard(BookkeepingLock());
                killing = false;
            }
            RunEnded().notify_all();
        }
    } done{killing_};
    OnStopRequest();
    if (worker.joinable()) worker.join();
    {
        std::lock_guard<std::mutex> guard(BookkeepingLock());
        exitCode_ = exitCode;
        // A Start from another thread may already have begun a new run.
        if (run_ == run) run_.reset();
    }
    OnKill();
}

bool CThread::WaitForEnd(platform::Clock& clock, std::uint64_t limitMs) const {
    return GetHandle().Wait(clock, limitMs);
}

std::uint32_t CThread::GetExitCode() const {
    std::lock_guard<std::mutex> guard(BookkeepingLock());
    return exitCode_;
}

void CThread::WakeSleeper() const {
    // Taking the lock orders this after a sleeper's last look at the stop request.
    { std::lock_guard<std::mutex> guard(sleepLock_); }
    sleepWake_.notify_all();
}

bool CThread::SleepUnlessStopped(platform::Clock& clock, std::uint32_t ms) const {
    // On the machine's own clock the sleep is one wait that a stop request cuts short, so an
    // idle worker costs nothing; other clocks (tests) are slept in steps.
    if (&clock == &platform::SystemClock()) {
        std::unique_lock<std::mutex> guard(sleepLock_);
        sleepWake_.wait_for(guard, std::chrono::milliseconds(ms), [&] { return StopRequested(); });
        return !StopRequested();
    }
    std::uint32_t remaining = ms;
    while (remaining > 0) {
        if (StopRequested()) return false;
        const std::uint32_t step = std::min(remaining, kStopPollMs);
        clock.SleepMs(step);
        remaining -= step;
    }
    return !StopRequested();
}
