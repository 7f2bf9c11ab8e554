#include "platform/resources.h"

#include <windows.h>

#include "platform/win32/wide.h"

namespace platform {

std::string LoadResourceString(unsigned id) {
    const wchar_t* text = nullptr;
    // With a zero buffer size LoadStringW hands out a pointer into the resource itself.
    const int length = LoadStringW(GetModuleHandleW(nullptr), id, reinterpret_cast<wchar_t*>(&text), 0);
    if (length <= 0 || text == nullptr) return {};
    return win32::Narrow(std::wstring_view(text, static_cast<size_t>(length)));
}

}  // namespace platform
