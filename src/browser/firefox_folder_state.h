#pragma once
// Firefox's folder as it was before a run made its profile there: what is needed to put it back,
// by the launcher that made the profile or, from that run's record, by the next launcher when
// the first was killed. Plain values only.
#include <optional>
#include <string>
#include <vector>

struct FirefoxFolderState {
    struct List {
        std::string name;                     // "profiles.ini", "installs.ini"
        std::optional<std::string> contents;  // the exact bytes; nullopt: the list did not exist
        bool operator==(const List&) const = default;
    };

    // The run's profile in Firefox's own profiles folder, as runs made it before they kept their
    // profile in the run folder; empty: nothing of the run is listed there.
    std::string profileName;
    std::string folder;          // holds the lists (ends in a separator); empty: not the run's concern
    std::string profilesFolder;  // holds the profile folders (ends in a separator)
    std::string cachesFolder;    // holds the profiles' caches (ends in a separator)
    std::vector<List> lists;
    bool folderExisted = false;
    bool profilesFolderExisted = false;
    bool cachesFolderExisted = false;
    std::vector<std::string> madeByTheRun;  // first-start folders missing before the run
    std::vector<std::string> groupsBefore;  // entries of "Profile Groups" before the run
    std::vector<std::string> sideFoldersMade;  // the family's side folders missing before the run

    bool operator==(const FirefoxFolderState&) const = default;
};
