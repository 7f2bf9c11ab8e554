#pragma once
// Firefox's folder as the launcher's run leaves it: before the browser runs, its profile lists
// ("profiles.ini", "installs.ini") are read and backed up beside them ("<name>.kvr", kept on the
// disk in case the launcher is ended before it can put them back); afterwards the run's profile
// (every "*.<profile name>" folder), its cache and its profile-group database (also one that no
// profile names yet: Firefox makes it before it saves its id) are deleted and the
// lists get back exactly the bytes they held, or are removed when there were none. The folders
// Firefox makes beside its profiles on a first start ("Crash Reports", "Pending Pings",
// "Profile Groups") go when the run made them, and so does Firefox's folder itself.
#include <optional>
#include <string>
#include <vector>

#include "platform/browsers.h"

class FirefoxProfileFolder {
public:
    explicit FirefoxProfileFolder(platform::MozillaFolders folders) : folders_(std::move(folders)) {}

    // Reads and backs up the lists. False, with nothing kept, when a list exists but cannot be
    // read or its backup cannot be written: the run could not be undone.
    bool Keep();
    // Deletes the profile named profileName and puts back what Keep read. Does nothing before
    // Keep and after a first call that finished.
    void Restore(const std::string& profileName);

    static constexpr const char* kBackupSuffix = ".kvr";

private:
    struct KeptList {
        std::string name;
        std::optional<std::string> contents;  // nullopt: the list did not exist
    };
    void DeleteProfile(const std::string& profileName) const;
    void DeleteProfileGroup(const std::string& profileFolder) const;
    void DeleteUnclaimedGroups() const;
    bool RestoreList(const KeptList& list) const;
    void RemoveWhatTheRunMade() const;

    platform::MozillaFolders folders_;
    std::vector<KeptList> lists_;
    bool kept_ = false;
    bool folderExisted_ = false;
    bool profilesFolderExisted_ = false;  // Windows keeps the profiles in a folder of their own
    std::vector<std::string> madeByTheRun_;  // first-start folders missing before the run
    std::vector<std::string> groupsBefore_;  // entries of "Profile Groups" before the run
};
