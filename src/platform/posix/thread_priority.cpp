#include "platform/thread_priority.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <iterator>

namespace platform {
namespace {

struct Step {
    int priority;
    int nice;
};

// Ordered from the lowest priority (highest nice value) to the highest.
constexpr Step kSteps[] = {
    {kThreadPriorityIdle, 19},      {kThreadPriorityLowest, 10},  {kThreadPriorityBelowNormal, 5},
    {kThreadPriorityNormal, 0},     {kThreadPriorityAboveNormal, -5},
    {kThreadPriorityHighest, -10},  {kThreadPriorityTimeCritical, -20},
};

int NiceFor(int priority) {
    for (const Step& step : kSteps)
        if (priority <= step.priority) return step.nice;
    return std::prev(std::end(kSteps))->nice;
}

int PriorityFor(int nice) {
    for (const Step& step : kSteps)
        if (nice >= step.nice) return step.priority;
    return std::prev(std::end(kSteps))->priority;
}

}  // namespace

SystemThreadId CurrentSystemThreadId() { return static_cast<SystemThreadId>(syscall(SYS_gettid)); }

bool SetThreadPriority(SystemThreadId thread, int priority) {
    // With PRIO_PROCESS and a task id, Linux changes the nice value of that thread alone.
    return setpriority(PRIO_PROCESS, static_cast<id_t>(thread), NiceFor(priority)) == 0;
}

std::optional<int> GetThreadPriority(SystemThreadId thread) {
    errno = 0;
    const int nice = getpriority(PRIO_PROCESS, static_cast<id_t>(thread));
    if (nice == -1 && errno != 0) return std::nullopt;
    return PriorityFor(nice);
}

}  // namespace platform
