/*
 * Locates the hosts file under the system folder and gives the line ending for text files on
 * Windows.
 */
#include "platform/hosts.h"

#include <windows.h>

#include "platform/win32/wide.h"

namespace platform {

std::string SystemHostsFilePath() {
    wchar_t folder[MAX_PATH] = {};
    const UINT length = GetSystemDirectoryW(folder, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return {};
    return win32::Narrow(std::wstring_view(folder, length)) + "\\drivers\\etc\\hosts";
}

const char* TextLineEnd() { return "\r\n"; }

}  // namespace platform
