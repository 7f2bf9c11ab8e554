#include "platform/run_state.h"

#include <windows.h>

#include "platform/environment.h"
#include "platform/folders.h"
#include "platform/win32/wide.h"

namespace platform {
namespace {

constexpr int kLocalAppDataFolder = 0x1C;  // CSIDL_LOCAL_APPDATA

// A real folder: a junction or symbolic link in the name is not used.
bool MakeFolder(const std::string& path) {
    const std::wstring wide = win32::Widen(path);
    if (!CreateDirectoryW(wide.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) return false;
    const DWORD attributes = GetFileAttributesW(wide.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
           (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
}

}  // namespace

std::string RunRecordFolder() {
    std::string base;
    if (auto local = GetEnvironmentValue("LOCALAPPDATA"); local && !local->empty())
        base = *local;
    else
        base = SpecialFolderPath(kLocalAppDataFolder);
    if (base.empty()) return {};
    while (base.size() > 3 && (base.back() == '\\' || base.back() == '/')) base.pop_back();
    MakeFolder(base);  // normally there already
    const std::string tarnel = base + "\\Tarnel";
    const std::string runs = tarnel + "\\runs";
    if (!MakeFolder(tarnel) || !MakeFolder(runs)) return {};
    return runs + "\\";
}

void TellUser(const std::string&) {}

namespace {

class OpenClaim : public RecordClaim {
public:
    explicit OpenClaim(HANDLE handle) : handle_(handle) {}
    ~OpenClaim() override { CloseHandle(handle_); }
    OpenClaim(const OpenClaim&) = delete;
    OpenClaim& operator=(const OpenClaim&) = delete;

private:
    HANDLE handle_;
};

}  // namespace

// Shared with nobody and deleted on close: the system closes it for a process that was ended, so
// no claim outlives its holder.
std::unique_ptr<RecordClaim> RecordClaim::Take(const std::string& recordPath) {
    const std::wstring path = win32::Widen(recordPath + ".claim");
    const HANDLE handle = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                                      FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE | FILE_FLAG_OPEN_REPARSE_POINT,
                                      nullptr);
    if (handle == INVALID_HANDLE_VALUE) return nullptr;
    return std::make_unique<OpenClaim>(handle);
}

}  // namespace platform
