/*
 * Checks a launcher process from outside. On Windows it enumerates top-level windows for one owned
 * by the process with an exact title; on Linux it looks for a per-process file in the runtime
 * folder. TakeMessageBox uses the same window search, reads the box's text and then closes the
 * box.
 */
#include "support/launcher_probe.h"

#include "support/child_process.h"

#ifdef _WIN32
#include <windows.h>

#include "platform/win32/wide.h"

namespace {

struct WindowSearch {
    DWORD processId;
    std::wstring title;
    HWND found;
};

// Called by EnumWindows for each top-level window; returning FALSE at the first match stops the
// enumeration. Titles longer than 255 characters are cut before the comparison.
BOOL CALLBACK MatchWindow(HWND window, LPARAM parameter) {
    auto* search = reinterpret_cast<WindowSearch*>(parameter);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    if (owner != search->processId) return TRUE;
    wchar_t text[256] = {};
    GetWindowTextW(window, text, 256);
    if (search->title != text) return TRUE;
    search->found = window;
    return FALSE;
}

HWND FindProcessWindow(unsigned long processId, const std::string& title) {
    WindowSearch search{static_cast<DWORD>(processId), platform::win32::Widen(title), nullptr};
    EnumWindows(&MatchWindow, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

}  // namespace

bool LauncherFrameExists(unsigned long processId, const std::string&) {
    return FindProcessWindow(processId, "Untitled - Tarnel") != nullptr;
}

std::optional<std::string> TakeMessageBox(unsigned long processId, const std::string& caption, int timeoutMs) {
    HWND box = nullptr;
    if (!WaitUntil([&] { return (box = FindProcessWindow(processId, caption)) != nullptr; }, timeoutMs))
        return std::nullopt;
    constexpr int kMessageTextId = 0xFFFF;  // the static text of a message box
    std::string text;
    // Reading repeats until the text is non-empty or timeoutMs passes. The box is dismissed with
    // IDOK either way, so an empty string can be returned.
    WaitUntil([&] {
        // The whole text, however long (a check's report runs past a thousand characters).
        std::wstring buffer(static_cast<std::size_t>(GetWindowTextLengthW(GetDlgItem(box, kMessageTextId))) + 1, L'\0');
        buffer.resize(static_cast<std::size_t>(
            GetDlgItemTextW(box, kMessageTextId, buffer.data(), static_cast<int>(buffer.size()))));
        text = platform::win32::Narrow(buffer);
        return !text.empty();
    }, timeoutMs);
    PostMessageW(box, WM_COMMAND, IDOK, 0);
    return text;
}

#else
#include <unistd.h>

bool LauncherFrameExists(unsigned long processId, const std::string& runtimeFolder) {
    // runtimeFolder must end in a separator; for process 42 the name checked is runtimeFolder
    // followed by window-42.
    return access((runtimeFolder + "window-" + std::to_string(processId)).c_str(), F_OK) == 0;
}

std::optional<std::string> TakeMessageBox(unsigned long, const std::string&, int) { return std::nullopt; }

#endif
