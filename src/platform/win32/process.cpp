/*
 * Lists processes through either the psapi library or the toolhelp functions, both loaded and
 * resolved at run time, and starts, holds, queries and terminates single processes. Each listing
 * fills one ProcessRow per process with id, start time, path, name and, when asked, modules. A
 * failed load, a missing function or a failed enumeration is reported through the list's error and
 * system error code. Start times are creation times in FILETIME units, which tell a process from a
 * later one reusing its id. StartProcess can place children in one job whose closing ends them,
 * and can give them an environment derived from the launcher's own.
 */
#include "platform/process.h"

#include <windows.h>
#include <tlhelp32.h>

#include <algorithm>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/win32/handle.h"
#include "platform/win32/wide.h"

namespace platform {
namespace {

using win32::Handle;

using EnumProcessesFn = BOOL(WINAPI*)(DWORD*, DWORD, DWORD*);
using EnumProcessModulesFn = BOOL(WINAPI*)(HANDLE, HMODULE*, DWORD, DWORD*);
using GetModuleFileNameExFn = DWORD(WINAPI*)(HANDLE, HMODULE, wchar_t*, DWORD);
// Laid out as GetModuleInformation fills it: base, image size and entry point; only the base is
// read.
struct ModuleInfo {
    void* base;
    DWORD size;
    void* entry;
};
using GetModuleInformationFn = BOOL(WINAPI*)(HANDLE, HMODULE, ModuleInfo*, DWORD);
using CreateSnapshotFn = HANDLE(WINAPI*)(DWORD, DWORD);
using Process32Fn = BOOL(WINAPI*)(HANDLE, PROCESSENTRY32W*);
using Module32Fn = BOOL(WINAPI*)(HANDLE, MODULEENTRY32W*);

// ReadPsapiProcess needs both rights to enumerate modules and read their file names.
constexpr DWORD kQueryAndRead = PROCESS_QUERY_INFORMATION | PROCESS_VM_READ;
constexpr DWORD kQueryLimited = 0x1000;  // PROCESS_QUERY_LIMITED_INFORMATION

// Joins the two 32-bit halves into one count of 100 ns units since 1601; high 1 and low 2 give
// 4294967298.
std::optional<std::uint64_t> CreationTime(HANDLE process) {
    FILETIME creation{}, exit{}, kernel{}, user{};
    if (!GetProcessTimes(process, &creation, &exit, &kernel, &user)) return std::nullopt;
    return (static_cast<std::uint64_t>(creation.dwHighDateTime) << 32) | creation.dwLowDateTime;
}

// Opens a process to read its times; the older right where the limited one is unknown.
HANDLE OpenToQuery(ProcessId id, DWORD extraRights = 0) {
    HANDLE process = OpenProcess(kQueryLimited | extraRights, FALSE, id);
    // Null when both opens fail; callers check Valid.
    if (!process) process = OpenProcess(PROCESS_QUERY_INFORMATION | extraRights, FALSE, id);
    return process;
}

// Id 0 is never queried; a failed open or time query also gives no value.
std::optional<std::uint64_t> StartTimeOf(ProcessId id) {
    if (id == 0) return std::nullopt;
    const Handle process(OpenToQuery(id));
    if (!process.Valid()) return std::nullopt;
    return CreationTime(process.Get());
}

// A missing export yields a null pointer, which the Complete checks catch.
template <typename Fn>
Fn Resolve(HMODULE library, const char* name) {
    return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(library, name)));
}

// Splits at the last slash of either kind: "C:\Tools\app.exe" gives "app.exe", and a text without
// a slash comes back whole.
std::string FileNameOf(const std::string& path) {
    const auto slash = path.find_last_of("\\/");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Frees a loaded library when the walk is over.
class Library {
public:
    explicit Library(HMODULE module) : module_(module) {}
    ~Library() {
        if (module_) FreeLibrary(module_);
    }
    // Copying is deleted so each load is freed exactly once.
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;
    HMODULE Get() const { return module_; }

private:
    HMODULE module_;
};

struct PsapiFunctions {
    EnumProcessesFn enumProcesses = nullptr;
    EnumProcessModulesFn enumModules = nullptr;
    GetModuleFileNameExFn fileName = nullptr;
    GetModuleInformationFn information = nullptr;
    // A library missing any of the four exports is rejected as a whole.
    bool Complete() const { return enumProcesses && enumModules && fileName && information; }
};

PsapiFunctions ResolvePsapi(HMODULE library) {
    PsapiFunctions functions;
    functions.enumProcesses = Resolve<EnumProcessesFn>(library, "EnumProcesses");
    functions.enumModules = Resolve<EnumProcessModulesFn>(library, "EnumProcessModules");
    functions.fileName = Resolve<GetModuleFileNameExFn>(library, "GetModuleFileNameExW");
    functions.information = Resolve<GetModuleInformationFn>(library, "GetModuleInformation");
    return functions;
}

// MAX_PATH is passed although the buffer holds one more, so the text stays terminated; a failed
// call, length 0, gives an empty path.
std::string ModulePath(const PsapiFunctions& psapi, HANDLE process, HMODULE module) {
    wchar_t path[MAX_PATH + 1] = {};
    const DWORD length = psapi.fileName(process, module, path, MAX_PATH);
    return length ? win32::Narrow(std::wstring_view(path, length)) : std::string();
}

// A process that cannot be opened keeps only its id and start time. The first call, with room for
// one handle, yields the first module, the executable, and the byte count all modules need.
void ReadPsapiProcess(const PsapiFunctions& psapi, ProcessRow& row, bool withModules) {
    Handle process(OpenProcess(kQueryAndRead, FALSE, row.id));
    if (!process.Valid()) return;
    HMODULE first = nullptr;
    DWORD needed = 0;
    if (!psapi.enumModules(process.Get(), &first, sizeof first, &needed)) return;
    row.path = ModulePath(psapi, process.Get(), first);
    row.name = FileNameOf(row.path);
    if (!withModules || needed == 0) return;
    // On a 64-bit build 96 needed bytes give room for 12 handles.
    std::vector<HMODULE> modules(needed / sizeof(HMODULE));
    if (!psapi.enumModules(process.Get(), modules.data(),
                           static_cast<DWORD>(modules.size() * sizeof(HMODULE)), &needed))
        return;
    // The module list can change between the two calls: if it shrank, only filled slots are kept;
    // if it grew, the extra modules are left out.
    modules.resize(std::min<std::size_t>(modules.size(), needed / sizeof(HMODULE)));
    for (HMODULE module : modules) {
        ProcessModule entry;
        entry.path = ModulePath(psapi, process.Get(), module);
        entry.name = FileNameOf(entry.path);
        ModuleInfo info{};
        if (psapi.information(process.Get(), module, &info, sizeof info))
            entry.base = reinterpret_cast<std::uintptr_t>(info.base);
        row.modules.push_back(std::move(entry));
    }
}

ProcessList ListThroughPsapi(const ProcessListRequest& request) {
    ProcessList list;
    HMODULE module = LoadLibraryW(L"psapi.dll");
    // The folder path is tried only when the request allows it.
    if (!module && request.mediumLibraryFallback) module = LoadLibraryW(L"dlls\\psapi.dll");
    if (!module) {
        list.error = ProcessListError::LibraryMissing;
        list.systemError = static_cast<int>(GetLastError());
        return list;
    }
    Library library(module);
    const PsapiFunctions psapi = ResolvePsapi(library.Get());
    if (!psapi.Complete()) {
        list.error = ProcessListError::FunctionMissing;
        list.systemError = ERROR_PROC_NOT_FOUND;
        return list;
    }
    // The list fills the buffer exactly when it may hold more: double it and ask again.
    std::vector<DWORD> ids(64);
    // With 64 ids the buffer is 256 bytes; a reply of 256 bytes may be cut, so the loop retries
    // with 128 ids, then 256, until the reply is smaller than the buffer.
    DWORD bytes = 0;
    for (;;) {
        const DWORD size = static_cast<DWORD>(ids.size() * sizeof(DWORD));
        if (!psapi.enumProcesses(ids.data(), size, &bytes)) {
            list.error = ProcessListError::ListFailed;
            list.systemError = static_cast<int>(GetLastError());
            return list;
        }
        if (bytes < size) break;
        ids.resize(ids.size() * 2);
    }
    // Keeps only the ids the last call wrote.
    ids.resize(bytes / sizeof(DWORD));
    for (const DWORD id : ids) {
        ProcessRow row;
        row.id = id;
        row.startTime = StartTimeOf(id);
        ReadPsapiProcess(psapi, row, request.withModules);
        list.rows.push_back(std::move(row));
    }
    return list;
}

struct ToolhelpFunctions {
    CreateSnapshotFn snapshot = nullptr;
    Process32Fn processFirst = nullptr;
    Process32Fn processNext = nullptr;
    Module32Fn moduleFirst = nullptr;
    Module32Fn moduleNext = nullptr;
    bool Complete() const {
        return snapshot && processFirst && processNext && moduleFirst && moduleNext;
    }
};

ToolhelpFunctions ResolveToolhelp(HMODULE library) {
    ToolhelpFunctions functions;
    functions.snapshot = Resolve<CreateSnapshotFn>(library, "CreateToolhelp32Snapshot");
    functions.processFirst = Resolve<Process32Fn>(library, "Process32FirstW");
    functions.processNext = Resolve<Process32Fn>(library, "Process32NextW");
    functions.moduleFirst = Resolve<Module32Fn>(library, "Module32FirstW");
    functions.moduleNext = Resolve<Module32Fn>(library, "Module32NextW");
    return functions;
}

// A snapshot that cannot be taken leaves the row without modules. dwSize must be set before the
// first call or the walk fails.
void ReadToolhelpModules(const ToolhelpFunctions& toolhelp, ProcessRow& row) {
    Handle snapshot(toolhelp.snapshot(TH32CS_SNAPMODULE, row.id));
    if (!snapshot.Valid()) return;
    MODULEENTRY32W entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = toolhelp.moduleFirst(snapshot.Get(), &entry); more;
         more = toolhelp.moduleNext(snapshot.Get(), &entry)) {
        ProcessModule module;
        module.name = win32::Narrow(entry.szModule);
        module.path = win32::Narrow(entry.szExePath);
        module.base = reinterpret_cast<std::uintptr_t>(entry.modBaseAddr);
        row.modules.push_back(std::move(module));
    }
}

ProcessList ListThroughToolhelp(const ProcessListRequest& request) {
    ProcessList list;
    // The library is already loaded in every process; loading only adds a reference, which Library
    // drops again.
    HMODULE module = LoadLibraryW(L"kernel32.dll");
    if (!module) {
        list.error = ProcessListError::LibraryMissing;
        list.systemError = static_cast<int>(GetLastError());
        return list;
    }
    Library library(module);
    const ToolhelpFunctions toolhelp = ResolveToolhelp(library.Get());
    if (!toolhelp.Complete()) {
        list.error = ProcessListError::FunctionMissing;
        list.systemError = ERROR_PROC_NOT_FOUND;
        return list;
    }
    Handle snapshot(toolhelp.snapshot(TH32CS_SNAPPROCESS, 0));
    if (!snapshot.Valid()) {
        list.error = ProcessListError::ListFailed;
        list.systemError = static_cast<int>(GetLastError());
        return list;
    }
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = toolhelp.processFirst(snapshot.Get(), &entry); more;
         more = toolhelp.processNext(snapshot.Get(), &entry)) {
        ProcessRow row;
        row.id = entry.th32ProcessID;
        row.parentId = entry.th32ParentProcessID;
        // The snapshot keeps a parent's id after the parent has ended, and ids are reused:
        // the start times tell a child from a process that took over its parent's id.
        row.startTime = StartTimeOf(row.id);
        // FileNameOf strips a folder if the snapshot gives one and leaves a bare name as it is.
        row.path = win32::Narrow(entry.szExeFile);
        row.name = FileNameOf(row.path);
        if (request.withModules) ReadToolhelpModules(toolhelp, row);
        list.rows.push_back(std::move(row));
    }
    return list;
}

}  // namespace

std::optional<OsVersion> ReadOsVersion() {
    OSVERSIONINFOW info{};
    info.dwOSVersionInfoSize = sizeof info;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    if (!GetVersionExW(&info)) return std::nullopt;
#pragma GCC diagnostic pop
    return OsVersion{info.dwPlatformId, info.dwMajorVersion, info.dwMinorVersion};
}

bool ProcessNamesCarryExeExtension() { return true; }

// Any interface other than Psapi goes through toolhelp.
ProcessList ListProcesses(const ProcessListRequest& request) {
    return request.through == ProcessInterface::Psapi ? ListThroughPsapi(request)
                                                      : ListThroughToolhelp(request);
}

// Loads and resolves only to check; the library is freed again on return.
bool ProcessInterfaceAvailable(ProcessInterface through) {
    if (through == ProcessInterface::Psapi) {
        Library library(LoadLibraryW(L"psapi.dll"));
        return library.Get() && ResolvePsapi(library.Get()).Complete();
    }
    Library library(LoadLibraryW(L"kernel32.dll"));
    return library.Get() && ResolveToolhelp(library.Get()).Complete();
}

std::optional<std::uint64_t> ProcessStartTime(ProcessId id) { return StartTimeOf(id); }

std::string ProcessExecutablePath(ProcessId id) {
    if (id == 0) return {};
    const Handle process(OpenToQuery(id));
    if (!process.Valid()) return {};
    // A process that ended stays open to query while anyone holds a handle to it.
    DWORD exitCode = 0;
    // A failed exit-code query or an ended process gives an empty path.
    if (!GetExitCodeProcess(process.Get(), &exitCode) || exitCode != STILL_ACTIVE) return {};
    wchar_t buffer[32768];
    // In and out: the buffer's size in characters going in, the characters written without the
    // terminator coming back.
    DWORD length = sizeof buffer / sizeof buffer[0];
    if (!QueryFullProcessImageNameW(process.Get(), 0, buffer, &length)) return {};
    return win32::Narrow(std::wstring_view(buffer, length));
}

// Does nothing on this platform.
void TerminateGroupMembers(ProcessId, const std::string&, std::uint64_t, const std::vector<std::string>&) {}

// These map the portable error codes to the system's own.
void SetLastSystemError(int code) { SetLastError(static_cast<DWORD>(code)); }
int NotImplementedError() { return ERROR_CALL_NOT_IMPLEMENTED; }
int NoMoreEntriesError() { return ERROR_NO_MORE_FILES; }

// Tells a process that could not be opened from one that refused to end.
TerminateResult TerminateProcessById(ProcessId id, std::uint32_t exitCode) {
    Handle process(OpenProcess(PROCESS_TERMINATE, FALSE, id));
    if (!process.Valid()) return TerminateResult::OpenFailed;
    return TerminateProcess(process.Get(), exitCode) ? TerminateResult::Terminated
                                                     : TerminateResult::TerminateFailed;
}

std::string LongPathName(const std::string& path) {
    const std::wstring wide = win32::Widen(path);
    wchar_t buffer[32768];
    const DWORD length = GetLongPathNameW(wide.c_str(), buffer, sizeof buffer / sizeof buffer[0]);
    // A length at or above the buffer size is the size the function would need, so that case and
    // failure both return the input unchanged.
    if (length == 0 || length >= sizeof buffer / sizeof buffer[0]) return path;
    return win32::Narrow(std::wstring_view(buffer, length));
}

// Closes the handles without ending the process and clears every field, so a second call does
// nothing.
void StartedProcess::Release() {
    if (process_) CloseHandle(static_cast<HANDLE>(process_));
    if (thread_) CloseHandle(static_cast<HANDLE>(thread_));
    process_ = nullptr;
    thread_ = nullptr;
    id_ = 0;
    startTime_.reset();
}

// Does nothing on this platform.
void StartedProcess::TerminateGroup() const {}

// True when no process is held or the wait ended other than by timeout, so a failed wait counts as
// idle too.
bool StartedProcess::WaitUntilIdle(std::uint32_t limitMs) const {
    return !process_ || WaitForInputIdle(static_cast<HANDLE>(process_), limitMs) != WAIT_TIMEOUT;
}

namespace {

// The launcher's one job for programs that may not outlive it. Its handle is never closed: the
// system closes it when the launcher ends, however it ends, and then ends every process in it.
HANDLE LauncherJob() {
    // Created once; null when creation or setting the limit fails, and StartProcess then starts
    // children outside any job.
    static const HANDLE job = [] {
        HANDLE made = CreateJobObjectW(nullptr, nullptr);
        if (!made) return HANDLE(nullptr);
        JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
        limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
        // A job without the kill-on-close limit is not kept.
        if (!SetInformationJobObject(made, JobObjectExtendedLimitInformation, &limits, sizeof limits)) {
            CloseHandle(made);
            return HANDLE(nullptr);
        }
        return made;
    }();
    return job;
}

// The name of an environment entry: its text up to the first "=" after its first character (the
// system's entries for the drives' current folders, "=C:=C:\Work", start with one).
std::wstring_view EntryName(std::wstring_view entry) {
    // The search starts at index 1: "=C:=C:\Work" gives "=C:", and "PATH", which has no "=", is a
    // name by itself.
    const std::size_t equals = entry.find(L'=', 1);
    return entry.substr(0, equals == std::wstring_view::npos ? entry.size() : equals);
}

// Names compare as the system compares them: ordinal, without regard to case.
int CompareNames(std::wstring_view a, std::wstring_view b) {
    // Returns one of the CSTR_ values, or 0 when the call fails.
    return CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(), static_cast<int>(b.size()), TRUE);
}

std::vector<std::wstring> LauncherEnvironment() {
    std::vector<std::wstring> entries;
    wchar_t* strings = GetEnvironmentStringsW();
    if (!strings) return entries;
    // The block is zero-terminated entries ending in an empty one; the loop stops there, and the
    // copies outlive the freed block.
    for (const wchar_t* entry = strings; *entry; entry += wcslen(entry) + 1) entries.emplace_back(entry);
    FreeEnvironmentStringsW(strings);
    return entries;
}

// The launcher's environment with the request's entries applied ("NAME=value" replaces or adds,
// "NAME" removes), as the block CreateProcessW takes: sorted by name, as the system requires,
// each entry ending in a zero and one more zero at the end.
std::wstring ChildEnvironmentBlock(const std::vector<std::string>& changes) {
    std::vector<std::wstring> entries = LauncherEnvironment();
    for (const std::string& change : changes) {
        std::wstring wide = win32::Widen(change);
        const std::wstring_view name = EntryName(wide);
        // Removes every entry with that name, whatever its case.
        std::erase_if(entries,
                      [&](const std::wstring& entry) { return CompareNames(EntryName(entry), name) == CSTR_EQUAL; });
        // "TEMP=D:\t" is longer than its name and is added; "TEMP" alone only removes; "TEMP="
        // adds an empty value.
        if (wide.size() > name.size()) entries.push_back(std::move(wide));
    }
    // The stable sort keeps entries with equal names in their earlier order.
    std::stable_sort(entries.begin(), entries.end(), [](const std::wstring& a, const std::wstring& b) {
        return CompareNames(EntryName(a), EntryName(b)) == CSTR_LESS_THAN;
    });
    std::wstring block;
    for (const std::wstring& entry : entries) block.append(entry).push_back(L'\0');
    // An empty environment still needs two zeros: one for an empty entry and one to end the block.
    if (block.empty()) block.push_back(L'\0');
    block.push_back(L'\0');
    return block;
}

}  // namespace

bool StartProcess(const ProcessStartRequest& request, StartedProcess& started, int& systemError) {
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    // The flag is always set so the requested show value is applied.
    startup.dwFlags = STARTF_USESHOWWINDOW;
    switch (request.show) {
        case WindowShow::Hide: startup.wShowWindow = SW_HIDE; break;
        case WindowShow::Show: startup.wShowWindow = SW_SHOW; break;
        case WindowShow::ShowMaximized: startup.wShowWindow = SW_SHOWMAXIMIZED; break;
    }
    if (request.useSize) {
        startup.dwFlags |= STARTF_USESIZE;
        startup.dwXSize = static_cast<DWORD>(request.width);
        startup.dwYSize = static_cast<DWORD>(request.height);
    }
    // A mutable copy, since CreateProcessW may write into the command line buffer.
    std::wstring commandLine = win32::Widen(request.commandLine);
    PROCESS_INFORMATION information{};
    // A program for the job starts suspended, so that nothing it starts escapes the job.
    const HANDLE job = request.endWithLauncher ? LauncherJob() : nullptr;
    std::wstring environment;
    // Without requested changes the block stays empty and the child inherits the launcher's
    // environment unchanged.
    if (!request.environment.empty()) environment = ChildEnvironmentBlock(request.environment);
    const DWORD flags = NORMAL_PRIORITY_CLASS | (job ? CREATE_SUSPENDED : 0) |
                        (environment.empty() ? 0 : CREATE_UNICODE_ENVIRONMENT);
    const std::wstring folder = win32::Widen(request.workingFolder);
    // No program name is passed, so the program comes from the command line; no handles are
    // inherited.
    if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, flags,
                        environment.empty() ? nullptr : environment.data(),
                        folder.empty() ? nullptr : folder.c_str(), &startup, &information)) {
        // systemError is written only on failure.
        systemError = static_cast<int>(GetLastError());
        return false;
    }
    if (job) {
        // Outside the job (the system refused it) the program still runs; recovery covers it.
        AssignProcessToJobObject(job, information.hProcess);
        // The thread is resumed whether or not the assignment succeeded.
        ResumeThread(information.hThread);
    }
    // The returned object takes ownership of both handles; its Release closes them.
    started = StartedProcess();
    started.id_ = information.dwProcessId;
    started.mainThreadId_ = information.dwThreadId;
    started.process_ = information.hProcess;
    started.thread_ = information.hThread;
    started.startTime_ = CreationTime(information.hProcess);
    return true;
}

// Rejects id 0 and processes that have already ended. The rights allow waiting on and ending the
// process; no thread handle is held.
bool HoldProcess(ProcessId id, StartedProcess& held) {
    if (id == 0) return false;
    Handle process(OpenToQuery(id, SYNCHRONIZE | PROCESS_TERMINATE));
    if (!process.Valid()) return false;
    DWORD exitCode = 0;
    if (!GetExitCodeProcess(process.Get(), &exitCode) || exitCode != STILL_ACTIVE) return false;
    held = StartedProcess();
    held.id_ = id;
    held.startTime_ = CreationTime(process.Get());
    // Ownership of the handle passes to held.
    held.process_ = process.Release();
    return true;
}

}  // namespace platform
