#pragma once
// CThread: base class of the launcher's worker threads. A subclass supplies the work in
// ThreadHandler; the base class starts the thread, records the handler's result, reports
// whether it still runs, sets its priority and stops it.
//
// Threads are never terminated by force: Kill asks the handler to stop and waits until it has
// returned. Every handler therefore checks StopRequested() at least every kStopPollMs, which
// SleepUnlessStopped does for it while it waits. A handler that blocks elsewhere overrides
// OnStopRequest to wake itself.
//
// One process-wide lock guards the bookkeeping of all CThread objects; it is never held while
// a handler runs.
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <thread>

#include "platform/clock.h"
#include "platform/message_box.h"
#include "platform/thread_priority.h"

class CThread;

// Thrown by value (catch by reference): code 1 the thread could not be created, 2 the thread
// already runs, 3 the thread could not be stopped (Kill was called from the thread's own
// handler, which cannot wait for itself to return).
class CThreadException : public std::exception {
public:
    static constexpr int kCreateFailed = 1;
    static constexpr int kAlreadyStarted = 2;
    static constexpr int kKillFailed = 3;

    CThreadException(int code, std::string message, const CThread* thread);

    int Code() const { return code_; }
    const std::string& Message() const { return message_; }
    const CThread* Thread() const { return thread_; }
    const char* what() const noexcept override { return message_.c_str(); }
    // Shows the message text in a message box captioned with the application's title.
    void ReportError(platform::MessageBoxIcon icon = platform::MessageBoxIcon::None) const;

private:
    int code_;
    std::string message_;
    const CThread* thread_;
};

namespace thread_detail {
// Shared by a thread's run and every handle taken of it.
struct RunState {
    std::atomic<bool> ended{false};
    platform::SystemThreadId systemId = 0;
    std::thread::id threadId;
    // Set (under the bookkeeping lock) when the object was destroyed by its own handler: the
    // run then must not touch the object once the handler returns.
    bool orphaned = false;
};
}  // namespace thread_detail

// A handle on one run of a CThread. It stays usable after the run ended (waits then return at
// once), so a caller may wait on it while the thread finishes. Empty when no thread existed.
class CThreadHandle {
public:
    CThreadHandle() = default;

    explicit operator bool() const { return run_ != nullptr; }
    bool HasEnded() const { return !run_ || run_->ended.load(); }
    // Waits on the clock until the handler has returned; true when it has, false when limitMs
    // passed first. An empty handle counts as ended.
    bool Wait(platform::Clock& clock, std::uint64_t limitMs) const;
    platform::SystemThreadId SystemId() const { return run_ ? run_->systemId : 0; }

private:
    friend class CThread;
    explicit CThreadHandle(std::shared_ptr<const thread_detail::RunState> run)
        : run_(std::move(run)) {}
    std::shared_ptr<const thread_detail::RunState> run_;
};

class CThread {
public:
    // A handler sees a stop request within this many milliseconds while it sleeps through
    // SleepUnlessStopped; handle waits poll at the same step.
    static constexpr std::uint32_t kStopPollMs = 50;

    CThread(void* owner, std::uint32_t parameter);
    // Stops a running thread (Kill with exit code 0, silent). A subclass whose handler uses
    // the subclass's own members must stop the thread in its own destructor, because those
    // members are gone by the time this destructor runs.
    virtual ~CThread();
    CThread(const CThread&) = delete;
    CThread& operator=(const CThread&) = delete;

    // Creates the thread and returns once it exists. Throws CThreadException 2 when the thread
    // already runs (it is not disturbed), 1 when the system cannot create one.
    void Start();
    // True from Start until the handler has returned or Kill has stopped the thread.
    bool IsRunning() const;
    // The handle of the current run; empty before Start and once the handler has returned.
    CThreadHandle GetHandle() const;
    // Applies a priority (platform::kThreadPriority*) to the running thread; false when no
    // thread runs or the system refuses.
    bool SetPriority(int priority);
    // Asks the handler to stop, waits until it has returned, records exitCode as the thread's
    // result and calls OnKill. Without a thread it does nothing and OnKill is not called.
    // Called from the thread's own handler it only sets the stop request: then it throws
    // code 3 unless silent (silent: OnKill is called, the thread ends when its handler returns).
    // A Kill called while another thread's Kill is under way returns once that one has
    // finished (OnKill included); OnKill is called once.
    void Kill(std::uint32_t exitCode = 0, bool silent = false);
    // Waits for the current run on the clock: true when no thread runs any more.
    bool WaitForEnd(platform::Clock& clock, std::uint64_t limitMs) const;

    bool StopRequested() const { return stopRequested_.load(); }
    // The result of the last run: the handler's return value, or Kill's exit code.
    std::uint32_t GetExitCode() const;
    void* GetOwner() const { return owner_; }
    std::uint32_t GetParameter() const { return parameter_; }

protected:
    // The work; runs on the new thread. Must not throw.
    virtual std::uint32_t ThreadHandler() = 0;
    // Called by Kill once the thread has ended (on the caller's thread). Subclasses set their
    // own stop state and then call this version.
    virtual void OnKill() {}
    // Called by Kill on the caller's thread right after the stop request was set, before it
    // waits: a handler blocked in something other than SleepUnlessStopped is woken here.
    virtual void OnStopRequest() {}
    // Sleeps ms on the clock; false as soon as a stop is requested (seen at once on the
    // machine's clock, within kStopPollMs on any other).
    bool SleepUnlessStopped(platform::Clock& clock, std::uint32_t ms) const;

private:
    void WakeSleeper() const;
    void Run(std::shared_ptr<thread_detail::RunState> run);
    bool IsRunningLocked() const;

    void* const owner_;
    const std::uint32_t parameter_;
    std::thread thread_;
    std::shared_ptr<thread_detail::RunState> run_;  // set while a thread runs
    std::uint32_t exitCode_ = 0;
    std::atomic<bool> stopRequested_{false};
    bool killing_ = false;  // a Kill is stopping the thread (under the bookkeeping lock)
    // Wakes a SleepUnlessStopped on the machine's clock when a stop is requested.
    mutable std::mutex sleepLock_;
    mutable std::condition_variable sleepWake_;
};
