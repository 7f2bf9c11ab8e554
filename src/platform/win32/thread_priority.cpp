/*
 * Reads and sets the scheduling priority of a thread named by its system id. Each call opens a
 * handle with the access it needs, and win32::Handle closes it when the call returns. A thread
 * that cannot be opened or queried shows up as false or nullopt.
 */
#include "platform/thread_priority.h"

#include <windows.h>

#include "platform/win32/handle.h"

namespace platform {
namespace {

// The thread's handle with the access asked for; invalid when it cannot be opened.
win32::Handle OpenThreadHandle(SystemThreadId thread, DWORD access) {
    // FALSE keeps the handle from being inherited by child processes.
    return win32::Handle(OpenThread(access, FALSE, static_cast<DWORD>(thread)));
}

}  // namespace

SystemThreadId CurrentSystemThreadId() { return static_cast<SystemThreadId>(GetCurrentThreadId()); }

bool SetThreadPriority(SystemThreadId thread, int priority) {
    const win32::Handle handle = OpenThreadHandle(thread, THREAD_SET_INFORMATION | THREAD_QUERY_INFORMATION);
    // Fails without touching the thread when the handle could not be opened.
    return handle.Valid() && ::SetThreadPriority(handle.Get(), priority) != FALSE;
}

std::optional<int> GetThreadPriority(SystemThreadId thread) {
    const win32::Handle handle = OpenThreadHandle(thread, THREAD_QUERY_INFORMATION);
    if (!handle.Valid()) return std::nullopt;
    const int priority = ::GetThreadPriority(handle.Get());
    // GetThreadPriority uses THREAD_PRIORITY_ERROR_RETURN for failure, so that value is never
    // passed on as a priority.
    if (priority == THREAD_PRIORITY_ERROR_RETURN) return std::nullopt;
    return priority;
}

}  // namespace platform
