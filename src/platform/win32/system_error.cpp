/*
 * Turns Win32 error codes into text. SystemErrorText asks the system for the message in the
 * default language, converts it from UTF-16 to UTF-8 and trims the trailing line break and blanks.
 */
#include "platform/system_error.h"

#include <windows.h>

#include "platform/win32/wide.h"

namespace platform {

int LastSystemError() { return static_cast<int>(GetLastError()); }

std::string SystemErrorText(int code) {
    wchar_t* buffer = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, static_cast<DWORD>(code), MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT),
        reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    // A code the system has no message for yields an empty string.
    if (length == 0 || buffer == nullptr) return {};
    std::string text = win32::Narrow(std::wstring_view(buffer, length));
    // FormatMessageW allocated the buffer, so it is released with LocalFree once the text has been
    // copied out.
    LocalFree(buffer);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
        text.pop_back();
    return text;
}

}  // namespace platform
