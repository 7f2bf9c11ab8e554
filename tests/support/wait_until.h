#pragma once
// Polling on the real clock, for tests that wait for other processes or threads.
#include <chrono>
#include <functional>
#include <thread>

// Polls condition every 20 ms; true as soon as it holds, false once limitMs have passed.
inline bool WaitUntil(const std::function<bool()>& condition, int limitMs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}
