#pragma once
// A clock for tests: time stands still until someone sleeps on it or advances it, so waits of
// seconds run in microseconds. Safe to share between threads; every sleeper moves the same time.
#include <atomic>
#include <cstdint>
#include <thread>

#include "platform/clock.h"

namespace tarnel::test {

class FakeClock final : public platform::Clock {
public:
    explicit FakeClock(std::uint64_t startMs = 0) : now_(startMs) {}

    std::uint64_t NowMs() const override { return now_.load(); }

    void SleepMs(std::uint32_t ms) override {
        now_ += ms;
        sleeps_ += 1;
        // Give the other threads a turn, as a real sleep would.
        std::this_thread::yield();
    }

    void Advance(std::uint64_t ms) { now_ += ms; }
    std::uint64_t SleepCount() const { return sleeps_.load(); }

private:
    std::atomic<std::uint64_t> now_;
    std::atomic<std::uint64_t> sleeps_{0};
};

}  // namespace tarnel::test
