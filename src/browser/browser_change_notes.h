#pragma once
// Hears of each change a browser starter makes that would outlive the launcher, before it is
// made: the run's record keeps them, and the shutdown (or, after a kill, the next launcher) undoes
// them from there. A starter that is told of a change leaves its undoing to the record; one that
// has nobody to tell undoes its changes itself. The undoing of a change a starter could not make
// is told too.
#include <string>

#include "browser/firefox_folder_state.h"

// The folder in the run folder where a browser of the run keeps its profile.
inline constexpr char kBrowserProfileFolder[] = "browser-profile";
// Where a browser run as another account than the launcher's keeps it: beside the run folder
// (whose name it extends), since that account may not pass the run folder.
inline constexpr char kBrowserProfileBeside[] = ".browser-profile";

class BrowserChangeNotes {
public:
    virtual ~BrowserChangeNotes() = default;
    // host is about to join the user's proxy exceptions where they outlive the launcher.
    virtual void ProxyExceptionAdding(const std::string& host) = 0;
    virtual void ProxyExceptionRemoved() = 0;
    // Firefox's folder as it was, read before the run's profile is made.
    virtual void FirefoxFolderKept(const FirefoxFolderState& state) = 0;
    virtual void FirefoxFolderRestored() = 0;
    // The browser's profile folder of the run was made, with that identity
    // (platform::FolderIdentity).
    virtual void ProfileFolderMade(const std::string& folder, const std::string& identity) = 0;
};
