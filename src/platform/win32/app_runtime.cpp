#include "platform/app_runtime.h"

#include <windows.h>
#include <commctrl.h>
#include <ole2.h>

#include "platform/win32/wide.h"

namespace platform {

void InitializeCommonControls() {
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_PROGRESS_CLASS | ICC_WIN95_CLASSES};
    InitCommonControlsEx(&controls);
}

bool InitializeOle() { return SUCCEEDED(OleInitialize(nullptr)); }

std::string ProcessCommandLine() { return win32::Narrow(GetCommandLineW()); }

const char* CommandLineOptionCharacters() { return "-/"; }

unsigned long CurrentProcessId() { return GetCurrentProcessId(); }

}  // namespace platform

#include <winsock2.h>

namespace platform {

bool StartSocketLibrary() {
    WSADATA data{};
    if (WSAStartup(MAKEWORD(1, 1), &data) != 0) return false;
    if (data.wVersion != MAKEWORD(1, 1)) {
        WSACleanup();
        return false;
    }
    return true;
}

}  // namespace platform
