/*
 * Windows start-up helpers: common controls, OLE, and the process's command line, option prefixes
 * and id.
 */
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

// This is also true for S_FALSE, which comes when OLE was already started on this thread.
bool InitializeOle() { return SUCCEEDED(OleInitialize(nullptr)); }

std::string ProcessCommandLine() { return win32::Narrow(GetCommandLineW()); }

const char* CommandLineOptionCharacters() { return "-/"; }

unsigned long CurrentProcessId() { return GetCurrentProcessId(); }

}  // namespace platform

