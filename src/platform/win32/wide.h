#pragma once
// UTF-8 inside the program, UTF-16 at the Win32 boundary: the back end calls the wide
// functions so that paths outside the machine's ANSI code page work.
#include <string>
#include <string_view>

namespace platform::win32 {

std::wstring Widen(std::string_view utf8);
std::string Narrow(std::wstring_view utf16);

}  // namespace platform::win32
