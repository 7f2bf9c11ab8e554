#pragma once
// A program started by a test and ended by its process id. Standard error can be kept in a
// file (Linux; the Windows launcher is a GUI program without a console).
#include <optional>
#include <string>
#include <vector>

#include "support/wait_until.h"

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
    // The folder the next Start runs the program in; empty: this process's current folder.
    void SetWorkingFolder(const std::string& folder) { workingFolder_ = folder; }
    bool Running();
    void Kill();
    unsigned long Id() const { return id_; }

private:
    unsigned long id_ = 0;
    std::string workingFolder_;
    void* handle_ = nullptr;  // process handle on Windows
    std::optional<int> exitCode_;
};
