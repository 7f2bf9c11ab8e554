#pragma once
// Scheduling priority of one thread of this process.
//
// Priorities use the Windows scale (THREAD_PRIORITY_*): -15 idle, -2 lowest, -1 below normal,
// 0 normal, 1 above normal, 2 highest, 15 time critical.
// Windows: SetThreadPriority / GetThreadPriority on the thread.
// Linux: the nice value of the thread alone (Linux keeps nice per thread), mapped as
// -15 -> 19, -2 -> 10, -1 -> 5, 0 -> 0, 1 -> -5, 2 -> -10, 15 -> -20. Lowering a thread's
// priority always works; raising it again needs the right to lower nice values (CAP_SYS_NICE
// or RLIMIT_NICE), otherwise the call fails.
#include <cstdint>
#include <optional>

namespace platform {

inline constexpr int kThreadPriorityIdle = -15;
inline constexpr int kThreadPriorityLowest = -2;
inline constexpr int kThreadPriorityBelowNormal = -1;
inline constexpr int kThreadPriorityNormal = 0;
inline constexpr int kThreadPriorityAboveNormal = 1;
inline constexpr int kThreadPriorityHighest = 2;
inline constexpr int kThreadPriorityTimeCritical = 15;

// The system's identity of a thread: the thread id on Windows, the kernel task id on Linux.
using SystemThreadId = std::int64_t;

// The identity of the calling thread.
SystemThreadId CurrentSystemThreadId();

// Sets the priority of a live thread of this process; false when the system refuses or the
// thread no longer exists. The caller must know the thread is alive (ids are reused).
bool SetThreadPriority(SystemThreadId thread, int priority);

// The thread's priority on the scale above (on Linux the nearest step of the nice value);
// nullopt when it cannot be read.
std::optional<int> GetThreadPriority(SystemThreadId thread);

}  // namespace platform
