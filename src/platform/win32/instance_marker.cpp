#include "platform/instance_marker.h"

#include <windows.h>

#include <cstdint>
#include <cwchar>
#include <string_view>
#include <mutex>
#include <vector>

#include "platform/win32/handle.h"
#include "platform/win32/wide.h"

namespace platform {
namespace {

constexpr DWORD kMappingSize = sizeof(std::uint32_t);

// Object names may not hold "\" (it separates the object namespace's folders) and are limited
// in length. Escaping "\" and the escape characters "%" and "~" keeps different names apart;
// a name still too long keeps its start and gets a hash of the whole name after "~", which no
// escaped name holds. Names without those characters stay as they always were.
constexpr std::size_t kReadableLength = 180;  // UTF-16 units, leaving room for the suffix
constexpr std::size_t kPrefixLength = 150;

std::uint64_t Fnv1a64(std::wstring_view text) {
    std::uint64_t hash = 14695981039346656037ull;
    for (const wchar_t unit : text) {
        hash ^= static_cast<std::uint16_t>(unit);
        hash *= 1099511628211ull;
    }
    return hash;
}

std::wstring ObjectName(const std::string& name) {
    std::wstring escaped;
    for (const wchar_t unit : win32::Widen(name)) {
        if (unit == L'\\') escaped += L"%5C";
        else if (unit == L'%') escaped += L"%25";
        else if (unit == L'~') escaped += L"%7E";
        else escaped += unit;
    }
    if (escaped.size() <= kReadableLength) return escaped;
    std::size_t cut = kPrefixLength;
    // Never cut an escape or a surrogate pair in two.
    if (escaped[cut - 1] == L'%') cut -= 1;
    else if (escaped[cut - 2] == L'%') cut -= 2;
    if (escaped[cut - 1] >= 0xD800 && escaped[cut - 1] < 0xDC00) cut -= 1;
    wchar_t hash[17];
    swprintf(hash, 17, L"%016llx", static_cast<unsigned long long>(Fnv1a64(escaped)));
    return escaped.substr(0, cut) + L"~" + hash;
}

// Mappings that mark this process as the first launcher; open until the process ends.
void KeepUntilExit(HANDLE mapping) {
    static std::mutex lock;
    static std::vector<HANDLE> held;
    std::lock_guard guard(lock);
    held.push_back(mapping);
}

class Win32InstanceMarker final : public InstanceMarker {
public:
    explicit Win32InstanceMarker(const std::string& name)
        : mappingName_(ObjectName(name) + L"_CInstanceChecker_MMF"),
          // Nothing waits on the named mutex; it marks the name for other tools, as it always has.
          mutex_(CreateMutexW(nullptr, FALSE, ObjectName(name).c_str())) {
    }

    // Creating the mapping is the check: the system tells in the same call whether it existed.
    InstanceClaim Claim(int& error) override {
        error = 0;
        if (mapping_) return InstanceClaim::First;
        SetLastError(ERROR_SUCCESS);
        HANDLE mapping = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, kMappingSize,
                                            mappingName_.c_str());
        const DWORD result = GetLastError();
        if (!mapping) {
            error = static_cast<int>(result);
            return InstanceClaim::Failed;
        }
        if (result == ERROR_ALREADY_EXISTS) {
            CloseHandle(mapping);
            return InstanceClaim::AnotherRunning;
        }
        KeepUntilExit(mapping);
        mapping_ = mapping;
        return InstanceClaim::First;
    }

    bool RecordMainWindow(WindowHandle mainWindow) override {
        if (!mapping_) return false;
        void* view = MapViewOfFile(mapping_, FILE_MAP_WRITE, 0, 0, kMappingSize);
        if (!view) return false;
        // Window handles fit in 32 bits, also in 64-bit processes.
        *static_cast<std::uint32_t*>(view) = static_cast<std::uint32_t>(mainWindow);
        UnmapViewOfFile(view);
        return true;
    }

    // Until the first launcher has stored its window the block holds 0, and nothing is activated.
    void ActivatePreviousInstance() override {
        const win32::Handle mapping(OpenFileMappingW(FILE_MAP_ALL_ACCESS, FALSE, mappingName_.c_str()));
        if (!mapping.Valid()) return;
        if (void* view = MapViewOfFile(mapping.Get(), FILE_MAP_READ, 0, 0, kMappingSize)) {
            HWND window = reinterpret_cast<HWND>(
                static_cast<std::uintptr_t>(*static_cast<const std::uint32_t*>(view)));
            UnmapViewOfFile(view);
            if (window && IsWindow(window)) {
                if (IsIconic(window)) ShowWindow(window, SW_RESTORE);
                SetForegroundWindow(GetLastActivePopup(window));
            }
        }
    }

private:
    std::wstring mappingName_;
    win32::Handle mutex_;
    HANDLE mapping_ = nullptr;  // the claimed mapping, owned by KeepUntilExit
};

}  // namespace

std::unique_ptr<InstanceMarker> InstanceMarker::Create(const std::string& name) {
    return std::make_unique<Win32InstanceMarker>(name);
}

}  // namespace platform
