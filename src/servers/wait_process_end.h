#pragma once
// CWaitProcessEnd: a worker that ends once a process is no longer in the system's process
// list. It looks every kPollMs; users start it, lower its priority and wait for its thread.
#include <atomic>
#include <cstdint>

#include "platform/clock.h"
#include "support/thread.h"

class CWaitProcessEnd : public CThread {
public:
    static constexpr std::uint32_t kPollMs = 500;

    CWaitProcessEnd(void* owner, std::uint32_t processId,
                    platform::Clock& clock = platform::SystemClock());
    ~CWaitProcessEnd() override;

    std::uint32_t ProcessId() const { return processId_; }
    // True once a pass found the process gone, or the waiter was killed.
    bool IsGone() const { return gone_.load(); }

    // True while the process is listed (one pass of the worker).
    static bool IsProcessListed(std::uint32_t processId);

protected:
    std::uint32_t ThreadHandler() override;
    void OnKill() override;

private:
    const std::uint32_t processId_;
    platform::Clock& clock_;
    std::atomic<bool> gone_{false};
};

// Starts a waiter for the process at the lowest priority and waits for it on the clock, at
// most limitMs (kNoLimit: until it ends). True when the process ended in time. The waiter is
// stopped and deleted before returning; without a thread for it the caller's thread polls.
inline constexpr std::uint64_t kNoLimit = UINT64_MAX;
bool WaitForProcessEnd(std::uint32_t processId, std::uint64_t limitMs, platform::Clock& clock,
                       void* owner = nullptr);
