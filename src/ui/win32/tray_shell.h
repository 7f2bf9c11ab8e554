#pragma once
// The one call through which the tray hands its icon to the notification area
// (Shell_NotifyIconW), replaceable so a test sees exactly what is handed over.
#include <windows.h>
#include <shellapi.h>

namespace ui::win32 {

using NotifyIconCall = BOOL(WINAPI*)(DWORD message, NOTIFYICONDATAW* data);

// Test seam: every later NIM_ADD / NIM_DELETE of every tray goes to call instead of the shell;
// nullptr restores the shell. Returns the call used before. Not for use while a tray is added
// on another thread.
NotifyIconCall SetNotifyIconCallForTesting(NotifyIconCall call);

}  // namespace ui::win32
