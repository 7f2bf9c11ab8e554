#pragma once
// The one check every fault scenario ends with: each process a launcher ran has ended (by id),
// each run folder is gone, the medium's additional file holds its bytes again with no backup
// beside it, the medium's data folder is wholly its owner's again, and no run record is left.
#include <string>
#include <vector>

#include "e2e/stack_run.h"

namespace e2e {

// What the check compares for one launcher: the processes it ran, the folder it made.
struct RunTrace {
    std::vector<LauncherWatch::Process> processes;
    std::string runFolder;
};

// Stops the watch and keeps what it saw.
RunTrace Ended(LauncherWatch& watch, const std::string& runFolder);
RunTrace Ended(StackRun& run);

void ExpectMachineAsBefore(const StackRun& run, const std::vector<RunTrace>& runs);

}  // namespace e2e
