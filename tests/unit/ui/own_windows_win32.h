#pragma once
// Finding this test program's own windows by class, so that windows of launchers that other
// tests run at the same time are never taken for them.
#ifdef _WIN32
#include <windows.h>

#include <string>

struct OwnWindowSearch {
    std::wstring className;
    DWORD processId;
    bool hiddenToo;
    HWND found;
};

inline BOOL CALLBACK MatchOwnWindow(HWND window, LPARAM parameter) {
    auto* search = reinterpret_cast<OwnWindowSearch*>(parameter);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    wchar_t name[128] = {};
    GetClassNameW(window, name, 128);
    if (owner != search->processId || search->className != name) return TRUE;
    if (!search->hiddenToo && !IsWindowVisible(window)) return TRUE;
    search->found = window;
    return FALSE;
}

// The first top-level window of this class that the process owns; only a visible one unless
// hiddenToo is set.
inline HWND FindProcessWindowOfClass(DWORD processId, const std::wstring& className, bool hiddenToo = false) {
    OwnWindowSearch search{className, processId, hiddenToo, nullptr};
    EnumWindows(&MatchOwnWindow, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

inline HWND FindOwnWindow(const std::wstring& className) {
    return FindProcessWindowOfClass(GetCurrentProcessId(), className);
}
#endif
