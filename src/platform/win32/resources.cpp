#include "platform/resources.h"

#include <windows.h>

#include <algorithm>

#include "platform/win32/wide.h"
#include "resource_ids.h"

namespace platform {

std::string LoadResourceString(unsigned id) {
    const wchar_t* text = nullptr;
    // With a zero buffer size LoadStringW hands out a pointer into the resource itself.
    const int length = LoadStringW(GetModuleHandleW(nullptr), id, reinterpret_cast<wchar_t*>(&text), 0);
    if (length <= 0 || text == nullptr) return {};
    const std::wstring_view view(text, static_cast<size_t>(length));
    // The stored credentials are scrambled bytes, kept one character (U+0000..U+00FF) per byte,
    // since most scrambled texts are not valid UTF-8.
    if ((id == IDS_DB_USER || id == IDS_DB_PASSWORD) &&
        std::all_of(view.begin(), view.end(), [](wchar_t c) { return c <= 0xFF; })) {
        std::string bytes;
        for (const wchar_t c : view) bytes += static_cast<char>(c);
        return bytes;
    }
    return win32::Narrow(view);
}

}  // namespace platform
