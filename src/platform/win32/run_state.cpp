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

}  // namespace platform
