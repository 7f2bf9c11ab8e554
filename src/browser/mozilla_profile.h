#pragma once
// The profile the Mozilla suite makes for a run: the suite names its folder after the profile,
// or (newer versions) after a random prefix, a dot and the profile's name. What the profiles
// folder held of that shape before the run is kept, so that only the folders the run made go:
// a profile of the user's that happens to share the name stays.
#include <string>
#include <vector>

struct MozillaProfileState {
    std::string name;                       // the run's profile; empty: none made
    std::vector<std::string> foldersBefore;  // the profile folders of that name before the run
    bool operator==(const MozillaProfileState&) const = default;
};

// True when name can be a profile of the run: not empty, no separator, not "." or "..".
bool IsMozillaProfileName(const std::string& name);
// The entries of profilesFolder (ends in a separator) that are the profile name's folders.
std::vector<std::string> MozillaProfileFolders(const std::string& profilesFolder, const std::string& name);
// The state before the run makes the profile name in profilesFolder.
MozillaProfileState KeepMozillaProfiles(const std::string& profilesFolder, const std::string& name);
// Deletes the profile's folders that were not there before the run; true when none is left.
bool DeleteMozillaProfile(const std::string& profilesFolder, const MozillaProfileState& state);
