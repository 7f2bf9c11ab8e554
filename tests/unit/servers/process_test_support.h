#pragma once
// Helper programs and process lists for the tests that start real processes.
#include <chrono>
#include <set>
#include <string>
#include <thread>

#include "platform/process.h"
#include "support/test_paths.h"
#include "support/wait_until.h"

namespace tarnel::test {

// A helper program's command-line path, quoted. The name carries ".exe", which the Linux
// build drops when no such file exists.
inline std::string HelperProgram(const std::string& name) {
    return "\"" + testing_support::HelperDir() + name + ".exe\"";
}

inline std::set<platform::ProcessId> ListedIds() {
    std::set<platform::ProcessId> ids;
    for (const auto& row : platform::ListProcesses({platform::ProcessInterface::Toolhelp}).rows)
        ids.insert(row.id);
    return ids;
}

inline bool IsListed(platform::ProcessId id) { return ListedIds().count(id) != 0; }

inline long long ElapsedMs(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                 since)
        .count();
}

// An id no process has: Windows ids are multiples of 4 and Linux ids stay far below this.
inline constexpr platform::ProcessId kNeverUsedId = 4000000001u;

}  // namespace tarnel::test
