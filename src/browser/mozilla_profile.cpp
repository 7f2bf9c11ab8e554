/*
 * Finds and deletes the Mozilla profile folders a run made. MozillaProfileFolders lists the
 * entries named exactly after the profile or ending in a dot and its name. KeepMozillaProfiles
 * records that list before the run, and DeleteMozillaProfile later deletes only the matches that
 * are not in the record.
 */
#include "browser/mozilla_profile.h"

#include <algorithm>

#include "platform/filesystem.h"
#include "support/folders.h"
#include "support/trace.h"

// Rejects names that would step outside profilesFolder when appended to it, such as ".." or "a/b".
bool IsMozillaProfileName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find_first_of("/\\") == std::string::npos;
}

std::vector<std::string> MozillaProfileFolders(const std::string& profilesFolder, const std::string& name) {
    std::vector<std::string> found;
    std::vector<platform::FolderEntry> entries;
    // A bad name or an unreadable folder gives an empty list, so nothing is recorded and nothing
    // is deleted.
    if (!IsMozillaProfileName(name) || !platform::ListFolder(profilesFolder, entries)) return found;
    const std::string dotted = "." + name;
    for (const auto& entry : entries) {
        // The size check leaves out the bare dotted name: for name "run", ".run" is not taken but
        // "x1y2.run" is.
        const bool prefixed = entry.name.size() > dotted.size() && entry.name.ends_with(dotted);
        if (entry.name == name || prefixed) found.push_back(entry.name);
    }
    return found;
}

MozillaProfileState KeepMozillaProfiles(const std::string& profilesFolder, const std::string& name) {
    return {name, MozillaProfileFolders(profilesFolder, name)};
}

bool DeleteMozillaProfile(const std::string& profilesFolder, const MozillaProfileState& state) {
    if (!IsMozillaProfileName(state.name)) {
        WriteLog(kTraceFile, "\"%s\" is not a profile name, nothing deleted\n", state.name.c_str());
        return true;
    }
    bool allGone = true;
    for (const std::string& folder : MozillaProfileFolders(profilesFolder, state.name)) {
        const auto& before = state.foldersBefore;
        if (std::find(before.begin(), before.end(), folder) != before.end()) continue;
        // Each folder is tried even after one fails; allGone turns false on any failure.
        allGone = DeleteFolderTree(profilesFolder + folder) && allGone;
    }
    return allGone;
}
