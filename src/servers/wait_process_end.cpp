/*
 * Polls the process list for one id, on a worker thread or, when no worker can start, on the
 * caller's thread. The worker loops until the process is missing, a stop is requested, or OnKill
 * sets gone_. WaitForProcessEnd starts the worker, lowers its priority, waits at most limitMs and
 * then kills it before the waiter leaves scope.
 */
#include "servers/wait_process_end.h"

#include "platform/thread_priority.h"
#include "servers/process_enumeration.h"

namespace {

struct Search {
    std::uint32_t id;
    bool found;
};

bool StopAtId(std::uint32_t id, const char*, void* parameter) {
    auto* search = static_cast<Search*>(parameter);
    // Returning false stops the enumeration as soon as the id is seen.
    if (id != search->id) return true;
    search->found = true;
    return false;
}

}  // namespace

CWaitProcessEnd::CWaitProcessEnd(void* owner, std::uint32_t processId, platform::Clock& clock)
    : CThread(owner, processId), processId_(processId), clock_(clock) {}

CWaitProcessEnd::~CWaitProcessEnd() {
    // The handler uses this object's members: stop it while they still exist.
    Kill(0, true);
}

bool CWaitProcessEnd::IsProcessListed(std::uint32_t processId) {
    Search search{processId, false};
    // A list that cannot be read lists nothing, which ends a wait.
    EnumerateProcesses(StopAtId, &search);
    return search.found;
}

std::uint32_t CWaitProcessEnd::ThreadHandler() {
    // gone_ is checked first, so a kill that comes before a pass ends the loop without another
    // lookup.
    while (!gone_ && !StopRequested()) {
        if (!IsProcessListed(processId_)) {
            gone_ = true;
            break;
        }
        SleepUnlessStopped(clock_, kPollMs);
    }
    return 0;
}

void CWaitProcessEnd::OnKill() {
    gone_ = true;
    CThread::OnKill();
}

bool WaitForProcessEnd(std::uint32_t processId, std::uint64_t limitMs, platform::Clock& clock,
                       void* owner) {
    CWaitProcessEnd waiter(owner, processId, clock);
    try {
        waiter.Start();
    } catch (const CThreadException&) {
        // No thread to wait with: poll on the caller's thread instead.
        const std::uint64_t start = clock.NowMs();
        // With kNoLimit, elapsed time can hardly reach the limit, so this loop ends when the
        // process disappears.
        while (CWaitProcessEnd::IsProcessListed(processId)) {
            if (clock.NowMs() - start >= limitMs) return false;
            clock.SleepMs(CWaitProcessEnd::kPollMs);
        }
        return true;
    }
    waiter.SetPriority(platform::kThreadPriorityLowest);
    const bool ended = waiter.WaitForEnd(clock, limitMs);
    // This stops a worker that is still polling after a time-out before the destructor runs.
    waiter.Kill(0, true);
    return ended;
}
