#pragma once
// UTF-8 inside the program, UTF-16 at the Win32 boundary: the back end calls the wide
// functions so that paths outside the machine's ANSI code page work.
#include <string>
#include <string_view>

namespace platform::win32 {

std::wstring Widen(std::string_view utf8);
std::string Narrow(std::wstring_view utf16);

// A path for the wide file functions in its long form, which has no 260-character limit: the
// full path (relative names, "/", "." and ".." resolved) behind "\\?\" ("\\?\UNC\" for a share).
// A path already in a "\\?\" or "\\.\" form and one that cannot be made full stay as they are.
std::wstring WidePath(std::string_view utf8);

}  // namespace platform::win32
