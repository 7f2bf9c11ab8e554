// Windows: paths reach the wide file functions in their long form, which has no 260-character
// limit (wine has none at all, so this is where the conversion itself is checked).
#ifdef _WIN32
#include <string>

#include <gtest/gtest.h>

#include "platform/win32/wide.h"

namespace {

using platform::win32::WidePath;

TEST(WidePath, FullPathsTakeTheLongForm) {
    const std::string deep = "C:\\base\\" + std::string(300, 'x') + "\\file.txt";
    struct Case {
        std::string path;
        std::wstring wide;
    } cases[] = {
        {"C:\\data\\db", L"\\\\?\\C:\\data\\db"},
        {"C:/data/./sub/../db/", L"\\\\?\\C:\\data\\db\\"},
        {"\\\\server\\share\\mirror", L"\\\\?\\UNC\\server\\share\\mirror"},
        {"\\\\?\\C:\\already", L"\\\\?\\C:\\already"},
        {"\\\\.\\pipe\\name", L"\\\\.\\pipe\\name"},
        {deep, L"\\\\?\\" + platform::win32::Widen(deep)},
        {"", L""},
    };
    for (const auto& c : cases) EXPECT_EQ(WidePath(c.path), c.wide) << c.path;
}

}  // namespace
#endif
