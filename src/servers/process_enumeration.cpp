/*
 * Reads the running system's version to pick a process interface, then either ends the first
 * process whose executable name matches or walks every listed process through a caller's callback.
 * On the NT family, TerminateProcessByName matches each row's own name with ProcessNameMatches; on
 * the Windows 95 family, it matches the capitalised name against each row's module names. The
 * first match goes to Terminate. EnumerateProcesses builds a list request for the platform,
 * reports failures through the system's last error, and names the NT idle and system processes.
 */
#include "servers/process_enumeration.h"

#include <algorithm>
#include <cctype>

#include "platform/process.h"
#include "servers/system_version.h"

namespace {

// Each character goes to toupper as an unsigned char, so bytes above 127 pass a valid value; the
// copy taken by value is changed and returned.
std::string UpperCase(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}

// The input must already be in capitals, since ".EXE" is compared exactly: "MYSQLD.EXE" becomes
// "MYSQLD", ".EXE" becomes empty, and names under four characters stay as they are.
std::string WithoutExe(std::string name) {
    if (name.size() >= 4 && name.compare(name.size() - 4, 4, ".EXE") == 0)
        name.resize(name.size() - 4);
    return name;
}

// The ended process gets exit code 0; failing to open it and failing to end it give separate
// codes.
std::int32_t Terminate(platform::ProcessId id) {
    switch (platform::TerminateProcessById(id, 0)) {
        case platform::TerminateResult::Terminated: return kTerminated;
        case platform::TerminateResult::OpenFailed: return kOpenForTerminateFailed;
        case platform::TerminateResult::TerminateFailed: break;
    }
    return kTerminateFailed;
}

// The NT family: each process by the name of its executable; "Unknown" when it cannot be read.
std::int32_t TerminateFromProcessList(const std::string& name) {
    const platform::ProcessList list = platform::ListProcesses({platform::ProcessInterface::Psapi});
    // Each list error maps to its own code, so a caller can tell a missing library from a missing
    // function and from a failed listing.
    switch (list.error) {
        case platform::ProcessListError::None: break;
        case platform::ProcessListError::LibraryMissing: return kProcessLibraryMissing;
        case platform::ProcessListError::FunctionMissing: return kProcessFunctionMissing;
        case platform::ProcessListError::ListFailed: return kProcessListFailed;
    }
    for (const platform::ProcessRow& row : list.rows) {
        // A row with no readable name is compared as "Unknown", so a wanted name "Unknown" matches
        // such rows.
        const std::string reported = row.name.empty() ? "Unknown" : row.name;
        if (ProcessNameMatches(reported, name)) return Terminate(row.id);
    }
    return kNoProcessFound;
}

// The Windows 95 family: a process matches when one of its modules has the name, as the system
// reports it (in capitals there).
std::int32_t TerminateFromSnapshot(const std::string& name) {
    const platform::ProcessList list =
        platform::ListProcesses({platform::ProcessInterface::Toolhelp, true});
    switch (list.error) {
        case platform::ProcessListError::None: break;
        case platform::ProcessListError::LibraryMissing: return kKernelLibraryMissing;
        case platform::ProcessListError::FunctionMissing: return kSnapshotFunctionMissing;
        case platform::ProcessListError::ListFailed: return kSnapshotFailed;
    }
    // Module names are compared exactly with the capitalised wanted name, with no ".exe" removed:
    // "mysqld.exe" matches a module "MYSQLD.EXE", but "mysqld" does not.
    const std::string wanted = UpperCase(name);
    for (const platform::ProcessRow& row : list.rows) {
        for (const platform::ProcessModule& module : row.modules)
            if (module.name == wanted) return Terminate(row.id);
    }
    return kNoProcessFound;
}

}  // namespace

bool ProcessNameMatches(const std::string& reported, const std::string& wanted) {
    // Where names carry ".exe", "mysqld.exe" matches "MYSQLD.EXE" but not "mysqld"; elsewhere both
    // sides lose a trailing ".EXE" after capitalising, so "mysqld" matches "mysqld.exe".
    if (platform::ProcessNamesCarryExeExtension()) return UpperCase(reported) == UpperCase(wanted);
    return WithoutExe(UpperCase(reported)) == WithoutExe(UpperCase(wanted));
}

std::int32_t TerminateProcessByName(const std::string& name) {
    // The name is refused before the version is read; a name of exactly 260 characters still
    // passes.
    if (name.empty() || name.size() > kMaxProcessNameLength) return kNameInvalid;
    const auto version = platform::ReadOsVersion();
    if (!version) return kVersionUnknown;
    if (version->platformId == CSystemVersion::kPlatformNt) return TerminateFromProcessList(name);
    if (version->platformId == CSystemVersion::kPlatformWindows) return TerminateFromSnapshot(name);
    return kPlatformUnknown;
}

bool EnumerateProcesses(ProcessCallback callback, void* parameter) {
    return EnumerateProcesses(callback, parameter, platform::ListProcesses);
}

bool EnumerateProcesses(ProcessCallback callback, void* parameter, ProcessLister listProcesses) {
    const auto version = platform::ReadOsVersion();
    if (!version) return false;  // the system's version call has set the error
    platform::ProcessListRequest request;
    // NT lists through the process-status library with the fallback flag set, the Windows 95
    // family through Toolhelp, and any other platform fails with a not-implemented error.
    if (version->platformId == CSystemVersion::kPlatformNt) {
        request.through = platform::ProcessInterface::Psapi;
        request.mediumLibraryFallback = true;
    } else if (version->platformId == CSystemVersion::kPlatformWindows) {
        request.through = platform::ProcessInterface::Toolhelp;
    } else {
        platform::SetLastSystemError(platform::NotImplementedError());
        return false;
    }
    const platform::ProcessList list = listProcesses(request);
    // The list's own system error becomes the last error, so a caller reading it after false
    // learns why the listing failed.
    if (list.error != platform::ProcessListError::None) {
        platform::SetLastSystemError(list.systemError);
        return false;
    }
    // An empty list fails with a no-more-entries error, so a true result means the callback ran at
    // least once.
    if (list.rows.empty()) {
        platform::SetLastSystemError(platform::NoMoreEntriesError());
        return false;
    }

    // The NT family's idle and system processes cannot be opened to read a name; they have
    // fixed ids (the system's changed between versions).
    const bool nt = version->platformId == CSystemVersion::kPlatformNt;
    // Examples: version 4.x gives 8, 5.0 gives 2 and 5.1 gives 4; the value is computed on every
    // platform but used only on NT.
    const platform::ProcessId systemId = version->major <= 4 ? 8 : version->minor == 0 ? 2 : 4;
    for (const platform::ProcessRow& row : list.rows) {
        // The pointer goes into the local list's row, so it stays valid only until this walk
        // returns.
        const char* name = row.name.empty() ? nullptr : row.name.c_str();
        // Only rows without a readable name get these fallback names.
        if (nt && !name && row.id == 0) name = "Idle";
        if (nt && !name && row.id == systemId) name = "System";
        // A callback returning false stops the walk, and the result is still true.
        if (!callback(row.id, name, parameter)) break;
    }
    return true;
}
