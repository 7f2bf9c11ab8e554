#pragma once
// A program started by a test and ended by its process id. Standard error can be kept in a
// file (Linux; the Windows launcher is a GUI program without a console).
#include <optional>
#include <string>
#include <vector>

class ChildProcess {
public:
    ChildProcess() = default;
    ~ChildProcess();  // ends the program if it still runs
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Starts program with the arguments; extraEnvironment entries are "NAME=value".
    bool Start(const std::string& program, const std::vector<std::string>& arguments,
               const std::string& stderrFile = {}, const std::vector<std::string>& extraEnvironment = {});
    // The exit code once the program has ended within timeoutMs, else nullopt.
    std::optional<int> WaitForExit(int timeoutMs);
    bool Running();
    void Kill();
    unsigned long Id() const { return id_; }

private:
    unsigned long id_ = 0;
    void* handle_ = nullptr;  // process handle on Windows
    std::optional<int> exitCode_;
};

// Reads a whole file; empty text when it does not exist.
std::string ReadTextFile(const std::string& path);

// Polls condition every 20 ms until it holds or timeoutMs passed.
template <typename Condition>
bool WaitUntil(Condition condition, int timeoutMs);

#include <chrono>
#include <thread>

template <typename Condition>
bool WaitUntil(Condition condition, int timeoutMs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}
