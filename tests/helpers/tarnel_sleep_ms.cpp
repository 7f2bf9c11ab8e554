// "tarnel_sleep_ms <milliseconds>" sleeps that long (at most a minute) and ends.
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <thread>

int main(int argc, char** argv) {
    const long ms = std::clamp(argc > 1 ? std::atol(argv[1]) : 1000L, 0L, 60000L);
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    return 0;
}
