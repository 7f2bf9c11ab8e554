#pragma once
// Looking at the machine's running processes: walking the list with a callback, and ending
// the first process of a given executable name.
#include <cstdint>
#include <string>

#include "platform/process.h"

// Result codes of TerminateProcessByName.
enum TerminateByNameResult : std::int32_t {
    kTerminated = 0,
    kTerminateFailed = 602,
    kNoProcessFound = 603,
    kOpenForTerminateFailed = 604,
    kProcessLibraryMissing = 605,
    kVersionUnknown = 606,
    kPlatformUnknown = 607,
    kNameInvalid = 632,
    kProcessFunctionMissing = 700,
    kProcessListFailed = 701,
    kKernelLibraryMissing = 702,
    kSnapshotFunctionMissing = 703,
    kSnapshotFailed = 704,
};

// Names longer than this are refused.
inline constexpr std::size_t kMaxProcessNameLength = 260;

// Ends the first running process (in the system's list order) whose executable file name is
// name, compared without regard to case (and on Linux without ".exe"). A second process of
// that name keeps running. Returns one of the codes above.
std::int32_t TerminateProcessByName(const std::string& name);

// True when a process name the system reports matches a wanted name: case is ignored, and
// where the system's names carry no ".exe" (Linux) it is ignored on both sides.
bool ProcessNameMatches(const std::string& reported, const std::string& wanted);

// Called once per running process with its id, its executable name without folders (nullptr
// when it cannot be read) and the caller's parameter; returns true to go on, false to stop.
using ProcessCallback = bool (*)(std::uint32_t id, const char* name, void* parameter);

// Walks the running processes. True when the walk was carried out (also when the callback
// stopped it); false when the process list could not be read or was empty, with the system's
// last error set. Id 0 is named "Idle" and the system's own process "System".
bool EnumerateProcesses(ProcessCallback callback, void* parameter);

// The same walk over the list listProcesses takes, for a caller that supplies its own.
using ProcessLister = platform::ProcessList (*)(const platform::ProcessListRequest&);
bool EnumerateProcesses(ProcessCallback callback, void* parameter, ProcessLister listProcesses);
