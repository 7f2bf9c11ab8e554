#pragma once
// Time for the core: every wait of the launcher (window search, shutdown pause, probe limit,
// process polling) reads and sleeps through a Clock, so tests can run those waits without
// waiting. Production code uses SystemClock().
#include <cstdint>

namespace platform {

class Clock {
public:
    virtual ~Clock() = default;
    // Milliseconds on a monotonic scale; only differences are meaningful.
    virtual std::uint64_t NowMs() const = 0;
    virtual void SleepMs(std::uint32_t ms) = 0;
};

// The real, monotonic clock of the machine. Shared by all threads.
Clock& SystemClock();

}  // namespace platform
