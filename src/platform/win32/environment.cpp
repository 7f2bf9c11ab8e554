/*
 * Reads and changes this process's environment through the wide Windows calls, converting names
 * and values to and from narrow text. A missing variable is told apart from an empty one, and the
 * listed block leaves out the per-drive folder entries.
 */
#include "platform/environment.h"

#include <windows.h>

#include "platform/win32/wide.h"

namespace platform {

bool SetEnvironmentValue(const std::string& name, const std::optional<std::string>& value) {
    if (name.empty() || name.find('=') != std::string::npos) return false;
    const std::wstring wideName = win32::Widen(name);
    // Removing a variable that is not set counts as success.
    if (!value) return SetEnvironmentVariableW(wideName.c_str(), nullptr) || GetLastError() == ERROR_ENVVAR_NOT_FOUND;
    return SetEnvironmentVariableW(wideName.c_str(), win32::Widen(*value).c_str()) != 0;
}

std::optional<std::string> GetEnvironmentValue(const std::string& name) {
    const std::wstring wideName = win32::Widen(name);
    // The error is cleared first so that a zero size counts as missing only when the call reports
    // ERROR_ENVVAR_NOT_FOUND; any other zero gives empty text.
    SetLastError(ERROR_SUCCESS);
    DWORD size = GetEnvironmentVariableW(wideName.c_str(), nullptr, 0);
    if (size == 0) {
        if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
        return std::string();
    }
    std::wstring buffer(size, L'\0');
    size = GetEnvironmentVariableW(wideName.c_str(), buffer.data(), size);
    buffer.resize(size);
    return win32::Narrow(buffer);
}

std::vector<std::string> EnvironmentBlock() {
    std::vector<std::string> block;
    wchar_t* strings = GetEnvironmentStringsW();
    if (!strings) return block;
    for (const wchar_t* entry = strings; *entry; entry += wcslen(entry) + 1) {
        // Entries such as "=C:=C:\\" hold the per-drive folders; they are no variables.
        if (entry[0] != L'=') block.push_back(win32::Narrow(entry));
    }
    FreeEnvironmentStringsW(strings);
    return block;
}

char SearchPathSeparator() { return ';'; }

}  // namespace platform
