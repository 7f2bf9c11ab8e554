#include "platform/thread_priority.h"

#include <windows.h>

namespace platform {
namespace {

class ThreadHandle {
public:
    ThreadHandle(SystemThreadId thread, DWORD access)
        : handle_(OpenThread(access, FALSE, static_cast<DWORD>(thread))) {}
    ~ThreadHandle() {
        if (handle_) CloseHandle(handle_);
    }
    ThreadHandle(const ThreadHandle&) = delete;
    ThreadHandle& operator=(const ThreadHandle&) = delete;
    HANDLE get() const { return handle_; }

private:
    HANDLE handle_;
};

}  // namespace

SystemThreadId CurrentSystemThreadId() { return static_cast<SystemThreadId>(GetCurrentThreadId()); }

bool SetThreadPriority(SystemThreadId thread, int priority) {
    ThreadHandle handle(thread, THREAD_SET_INFORMATION | THREAD_QUERY_INFORMATION);
    return handle.get() && ::SetThreadPriority(handle.get(), priority) != FALSE;
}

std::optional<int> GetThreadPriority(SystemThreadId thread) {
    ThreadHandle handle(thread, THREAD_QUERY_INFORMATION);
    if (!handle.get()) return std::nullopt;
    const int priority = ::GetThreadPriority(handle.get());
    if (priority == THREAD_PRIORITY_ERROR_RETURN) return std::nullopt;
    return priority;
}

}  // namespace platform
