/*
 * Finds the program's own path, the temporary and current folders and shell special folders on
 * Windows, returning UTF-8 text and an empty string on failure.
 */
#include "platform/folders.h"

#include <windows.h>
#include <shlobj.h>

#include <vector>

#include "platform/win32/wide.h"

namespace platform {

std::string ExecutablePath() {
    // Grows past MAX_PATH, so a launcher in a deep folder still finds itself.
    std::vector<wchar_t> buffer(MAX_PATH);
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0) return {};
        // A length equal to the buffer size means the path was cut, so the buffer doubles, up to
        // the 32768-unit long path limit.
        if (length < buffer.size()) return win32::Narrow(std::wstring_view(buffer.data(), length));
        if (buffer.size() >= 32768) return {};
        buffer.resize(buffer.size() * 2);
    }
}

std::string TempFolder() {
    std::vector<wchar_t> buffer(MAX_PATH + 1);
    DWORD length = GetTempPathW(static_cast<DWORD>(buffer.size()), buffer.data());
    // Too small a buffer gets the needed size back, so it is grown once and the call repeated.
    if (length >= buffer.size()) {
        buffer.resize(length + 1);
        length = GetTempPathW(static_cast<DWORD>(buffer.size()), buffer.data());
    }
    if (length == 0 || length >= buffer.size()) return {};
    return win32::Narrow(std::wstring_view(buffer.data(), length));
}

std::string CurrentFolder() {
    // A zero-size call returns the size needed, terminator included.
    const DWORD needed = GetCurrentDirectoryW(0, nullptr);
    if (needed == 0) return {};
    std::vector<wchar_t> buffer(needed + 1);
    const DWORD length = GetCurrentDirectoryW(static_cast<DWORD>(buffer.size()), buffer.data());
    if (length == 0 || length >= buffer.size()) return {};
    std::string folder = win32::Narrow(std::wstring_view(buffer.data(), length));
    // The current folder is always returned with a closing backslash.
    if (folder.back() != '\\') folder += '\\';
    return folder;
}

std::string SpecialFolderPath(int csidl) {
    PIDLIST_ABSOLUTE items = nullptr;
    if (FAILED(SHGetSpecialFolderLocation(nullptr, csidl, &items)) || !items) return {};
    wchar_t path[MAX_PATH] = {};
    const BOOL found = SHGetPathFromIDListW(items, path);
    CoTaskMemFree(items);
    if (!found) return {};
    // Some shells (wine's documents folder) end the path in a backslash; a drive root keeps it.
    std::wstring folder(path);
    if (folder.size() > 3 && folder.back() == L'\\') folder.pop_back();
    return win32::Narrow(folder);
}

}  // namespace platform
