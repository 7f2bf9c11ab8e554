#pragma once
// Hears of each change a browser starter makes that would outlive a killed launcher, before it
// is made, and of its undoing once done: the run's record keeps them, so the next launcher can
// undo what a killed one could not.
#include <string>

#include "browser/firefox_folder_state.h"

class BrowserChangeNotes {
public:
    virtual ~BrowserChangeNotes() = default;
    // host is about to join the user's proxy exceptions where they outlive the launcher.
    virtual void ProxyExceptionAdding(const std::string& host) = 0;
    virtual void ProxyExceptionRemoved() = 0;
    // Firefox's folder as it was, read before the run's profile is made.
    virtual void FirefoxFolderKept(const FirefoxFolderState& state) = 0;
    virtual void FirefoxFolderRestored() = 0;
};
