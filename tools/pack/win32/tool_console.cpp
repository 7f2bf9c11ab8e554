/*
 * Rebuilds the arguments from the wide command line instead of argv, so characters outside the
 * code page survive; the program name is dropped, and a failed parse gives no arguments.
 */
#include "pack/tool_console.h"

#include <windows.h>
#include <shellapi.h>

#include "platform/win32/wide.h"

std::vector<std::string> ToolArguments(int, char**) {
    int count = 0;
    wchar_t** words = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<std::string> arguments;
    for (int i = 1; words && i < count; ++i) arguments.push_back(platform::win32::Narrow(words[i]));
    if (words) LocalFree(words);
    return arguments;
}

void PrepareConsole() { SetConsoleOutputCP(CP_UTF8); }
