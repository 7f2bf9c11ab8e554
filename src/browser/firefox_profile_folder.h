#pragma once
// Firefox's folder as the launcher's run leaves it: before the browser runs, its profile lists
// ("profiles.ini", "installs.ini") are read and backed up beside them ("<name>.kvr", kept on the
// disk in case the launcher is ended before it can put them back); afterwards the run's profile
// (every "*.<profile name>" folder), its cache and its profile-group database (also one that no
// profile names yet: Firefox makes it before it saves its id) are deleted, and the run is taken
// out of the lists (see FirefoxListWithoutTheRun): a list the user did not change meanwhile gets
// back exactly the bytes it held, or is removed when there was none; a profile or default the
// user set meanwhile stays. The folders
// Firefox makes beside its profiles on a first start ("Crash Reports", "Pending Pings",
// "Profile Groups") go when the run made them, and so do Firefox's folder and its caches
// folder when the run made them and they are empty.
#include <functional>
#include <string>

#include "browser/firefox_folder_state.h"
#include "platform/browsers.h"

class FirefoxProfileFolder {
public:
    // Told what Keep read, before it writes anything: the state to record should the launcher
    // be killed while the browser runs.
    using KeptNote = std::function<void(const FirefoxFolderState&)>;

    explicit FirefoxProfileFolder(platform::MozillaFolders folders);
    // The folder as a killed run left it, from that run's record: Restore puts it back.
    static FirefoxProfileFolder FromRecord(const FirefoxFolderState& state);

    // Reads and backs up the lists. False, with nothing kept, when a list exists but cannot be
    // read or its backup cannot be written: the run could not be undone.
    bool Keep(const KeptNote& note = {});
    // Deletes the profile named profileName and puts back what Keep read. Does nothing before
    // Keep and after a first call that finished. True when nothing is left to put back.
    bool Restore(const std::string& profileName);

    static constexpr const char* kBackupSuffix = ".kvr";

private:
    FirefoxProfileFolder() = default;
    void DeleteProfile(const std::string& profileName) const;
    void DeleteProfileGroup(const std::string& profileFolder) const;
    void DeleteUnclaimedGroups() const;
    bool RestoreList(const FirefoxFolderState::List& list, const std::string& profileName) const;
    void RemoveWhatTheRunMade() const;
    void RemoveSideFoldersTheRunMade() const;
    bool KeepFailed(const std::string& path);

    FirefoxFolderState state_;
    std::vector<std::string> sideFolders_;
    bool kept_ = false;
};
