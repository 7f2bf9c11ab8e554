/*
 * Answers questions about accounts, privilege and identity on this platform. Process owners come
 * from the user recorded in a process's access token, as SID text. The boot identity is the boot
 * time read from ntdll at run time, rounded to whole seconds. A folder's identity joins its volume
 * serial number, file index and owner, so the same folder gives the same text under any path that
 * reaches it.
 */
#include "platform/ownership.h"

#include <windows.h>

#include <cstdio>

#include "platform/win32/handle.h"
#include "platform/win32/security.h"
#include "platform/win32/wide.h"

namespace platform {
namespace {

// Empty when the token cannot be opened or its user information cannot be read.
std::string TokenUserText(HANDLE process) {
    HANDLE raw = nullptr;
    if (!OpenProcessToken(process, TOKEN_QUERY, &raw)) return {};
    win32::Handle token(raw);
    std::string buffer = win32::TokenInformation(token.Get(), TokenUser);
    if (buffer.empty()) return {};
    return win32::SidText(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid);
}

// The system's start as NtQuerySystemInformation reports it (100 ns units since 1601).
struct TimeOfDay {
    // The only field read; the rest fix the layout the system writes into.
    LARGE_INTEGER bootTime;
    LARGE_INTEGER currentTime;
    LARGE_INTEGER timeZoneBias;
    ULONG timeZoneId;
    ULONG reserved;
    ULONGLONG bootTimeBias;
    ULONGLONG sleepTimeBias;
};
constexpr int kSystemTimeOfDayInformation = 3;
using QuerySystemInformation = LONG(WINAPI*)(int, void*, ULONG, ULONG*);

}  // namespace

// Two readings that straddle a half second may still differ: a bootTime of 24,999,999 gives
// (24,999,999 + 5,000,000) / 10,000,000 = 2, and 25,000,000 gives 3.
std::string BootIdentity() {
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    const auto query = ntdll ? reinterpret_cast<QuerySystemInformation>(
                                   reinterpret_cast<void*>(GetProcAddress(ntdll, "NtQuerySystemInformation")))
                             : nullptr;
    TimeOfDay time{};
    ULONG size = 0;
    // A negative status is a failure, and a zero boot time counts as unknown; both give an empty
    // identity.
    if (!query || query(kSystemTimeOfDayInformation, &time, sizeof time, &size) < 0 || time.bootTime.QuadPart == 0)
        return {};
    // To the second: the value is computed from the clock and may move by a tick.
    char text[32];
    std::snprintf(text, sizeof text, "%lld", static_cast<long long>((time.bootTime.QuadPart + 5000000) / 10000000));
    return text;
}

// Id 0 is never opened; a process that cannot be opened with the limited query right also gives an
// empty owner.
std::string ProcessOwner(std::uint32_t processId) {
    if (processId == 0) return {};
    win32::Handle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId));
    if (!process.Valid()) return {};
    return TokenUserText(process.Get());
}

std::string CurrentAccount() { return TokenUserText(GetCurrentProcess()); }

// False when the integrity level cannot be read; medium level itself does not count as privileged.
bool RunsPrivileged() {
    const auto level = win32::OwnIntegrityLevel();
    return level && *level > win32::kMediumIntegrity;
}

// Gives an empty result for any name on this platform.
std::string AccountNamed(const std::string&) { return {}; }

// Backup semantics are needed to open a folder as a file, and opening the reparse point itself
// keeps a link from being followed. Links and non-folders are then rejected. File index high 1 and
// low 2 give 4294967298, so a volume serial 305419896 yields "305419896:4294967298:" followed by
// the owner text.
std::string FolderIdentity(const std::string& path) {
    win32::Handle folder(CreateFileW(win32::WidePath(path).c_str(), READ_CONTROL | FILE_READ_ATTRIBUTES,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                     FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    BY_HANDLE_FILE_INFORMATION info{};
    if (!folder.Valid() || !GetFileInformationByHandle(folder.Get(), &info)) return {};
    if (!(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) || (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))
        return {};
    const std::string ownerText = win32::OwnerText(folder.Get());
    // Without an owner the folder has no identity.
    if (ownerText.empty()) return {};
    const unsigned long long index =
        (static_cast<unsigned long long>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    return std::to_string(info.dwVolumeSerialNumber) + ":" + std::to_string(index) + ":" + ownerText;
}

}  // namespace platform
