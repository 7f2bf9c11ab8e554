/*
 * Supplies the real Clock: steady_clock milliseconds and thread sleeps, through one function-local
 * instance shared by every caller.
 */
#include "platform/clock.h"

#include <chrono>
#include <thread>

namespace platform {
namespace {

class SteadyClock final : public Clock {
public:
    std::uint64_t NowMs() const override {
        using namespace std::chrono;
        return static_cast<std::uint64_t>(
            duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
    }
    void SleepMs(std::uint32_t ms) override {
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    }
};

}  // namespace

Clock& SystemClock() {
    // Built on the first call, and only once even when threads race, as C++ guarantees for
    // function-local statics.
    static SteadyClock clock;
    return clock;
}

}  // namespace platform
