#include "browser/firefox_profile_folder.h"

#include <algorithm>
#include <cctype>
#include <fstream>

#include "browser/firefox_lists.h"
#include "support/folders.h"
#include "platform/file_replace.h"
#include "platform/filesystem.h"
#include "support/file_rewrite.h"
#include "support/trace.h"

namespace {

constexpr const char* kListNames[] = {"profiles.ini", "installs.ini"};
constexpr const char* kProfileGroups = "Profile Groups";
// What Firefox makes beside its profiles on its first start.
constexpr const char* kFirstStartFolders[] = {"Crash Reports", "Pending Pings", kProfileGroups};
// What it makes in its side folders, even for a profile kept elsewhere.
constexpr const char* kSideFolderContents[] = {"Crash Reports", "Pending Pings"};

bool EndsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// The entries of folder whose names end in "." and the profile name: the profile's folders,
// whatever random prefix Firefox gave them.
std::vector<std::string> ProfileEntries(const std::string& folder, const std::string& profileName) {
    std::vector<platform::FolderEntry> entries;
    std::vector<std::string> matches;
    if (profileName.empty() || !platform::ListFolder(folder, entries)) return matches;
    for (const auto& entry : entries)
        if (EndsWith(entry.name, "." + profileName)) matches.push_back(folder + entry.name);
    return matches;
}

// The profile's group id as its preferences name it ("toolkit.profiles.storeID"); empty when
// none, or when it is anything but letters and digits.
std::string StoreId(const std::string& profileFolder) {
    std::ifstream prefs(profileFolder + platform::FolderSeparator() + "prefs.js");
    const std::string key = "\"toolkit.profiles.storeID\"";
    for (std::string line; std::getline(prefs, line);) {
        const auto at = line.find(key);
        if (at == std::string::npos) continue;
        const auto open = line.find('"', at + key.size());
        const auto close = open == std::string::npos ? open : line.find('"', open + 1);
        if (close == std::string::npos) return "";
        const std::string id = line.substr(open + 1, close - open - 1);
        const bool plain = !id.empty() && std::all_of(id.begin(), id.end(), [](unsigned char c) { return std::isalnum(c); });
        return plain ? id : "";
    }
    return "";
}

void RemoveFileIfThere(const std::string& path) {
    if (platform::GetEntryKind(path) == platform::EntryKind::File) platform::RemoveFile(path);
}

std::vector<platform::FolderEntry> Entries(const std::string& folder) {
    std::vector<platform::FolderEntry> entries;
    if (!platform::ListFolder(folder, entries)) entries.clear();
    return entries;
}

}  // namespace

FirefoxProfileFolder::FirefoxProfileFolder(platform::MozillaFolders folders) {
    state_.folder = std::move(folders.firefox);
    state_.profilesFolder = std::move(folders.firefoxProfiles);
    state_.cachesFolder = std::move(folders.firefoxCaches);
    sideFolders_ = std::move(folders.sideFolders);
}

FirefoxProfileFolder FirefoxProfileFolder::FromRecord(const FirefoxFolderState& state) {
    FirefoxProfileFolder folder;
    folder.state_ = state;
    folder.kept_ = true;
    return folder;
}

bool FirefoxProfileFolder::Keep(const KeptNote& note) {
    FirefoxFolderState& s = state_;
    s.lists.clear();
    s.madeByTheRun.clear();
    s.folderExisted = platform::GetEntryKind(WithoutTrailingSeparators(s.folder)) == platform::EntryKind::Folder;
    s.profilesFolderExisted =
        platform::GetEntryKind(WithoutTrailingSeparators(s.profilesFolder)) == platform::EntryKind::Folder;
    s.cachesFolderExisted =
        platform::GetEntryKind(WithoutTrailingSeparators(s.cachesFolder)) == platform::EntryKind::Folder;
    for (const char* folder : kFirstStartFolders)
        if (platform::GetEntryKind(s.folder + folder) == platform::EntryKind::None) s.madeByTheRun.push_back(folder);
    s.groupsBefore.clear();
    for (const auto& entry : Entries(s.folder + kProfileGroups)) s.groupsBefore.push_back(entry.name);
    s.sideFoldersMade.clear();
    for (const auto& side : sideFolders_)
        if (platform::GetEntryKind(WithoutTrailingSeparators(side)) == platform::EntryKind::None)
            s.sideFoldersMade.push_back(side);
    for (const char* name : kListNames) {
        const std::string path = s.folder + name;
        FirefoxFolderState::List list{name, std::nullopt};
        if (platform::GetEntryKind(path) != platform::EntryKind::None) {
            std::string contents;
            if (!ReadWholeFile(path, contents)) return KeepFailed(path);
            list.contents = std::move(contents);
        }
        s.lists.push_back(std::move(list));
    }
    if (note) note(s);
    for (const auto& list : s.lists) {
        if (!list.contents) continue;
        const std::string backup = s.folder + list.name + kBackupSuffix;
        RemoveFileIfThere(backup);
        if (!platform::WriteNewFile(backup, *list.contents)) return KeepFailed(s.folder + list.name);
    }
    kept_ = true;
    return true;
}

bool FirefoxProfileFolder::KeepFailed(const std::string& path) {
    WriteLog(kTraceFile, "Firefox's %s cannot be kept: no browser is opened\n", path.c_str());
    for (const auto& kept : state_.lists)
        if (kept.contents) RemoveFileIfThere(state_.folder + kept.name + kBackupSuffix);
    state_.lists.clear();
    return false;
}

bool FirefoxProfileFolder::Restore(const std::string& profileName) {
    if (!kept_) return true;
    DeleteProfile(profileName);
    bool restored = true;
    for (const auto& list : state_.lists) restored = RestoreList(list, profileName) && restored;
    RemoveWhatTheRunMade();
    kept_ = !restored;  // a list that could not be put back is tried again by a second call
    return restored;
}

void FirefoxProfileFolder::DeleteProfile(const std::string& profileName) const {
    for (const auto& profile : ProfileEntries(state_.profilesFolder, profileName)) {
        DeleteProfileGroup(profile);
        DeleteFolderTree(profile);
    }
    for (const auto& cache : ProfileEntries(state_.cachesFolder, profileName)) DeleteFolderTree(cache);
    DeleteUnclaimedGroups();
}

// Firefox makes a profile's group database a moment before the id reaches the profile's
// preferences: a browser closed within that moment leaves a database no profile names. One that
// appeared during the run and that no remaining profile claims is the run's.
void FirefoxProfileFolder::DeleteUnclaimedGroups() const {
    const std::string groups = state_.folder + kProfileGroups + platform::FolderSeparator();
    std::vector<std::string> claimed;
    for (const auto& entry : Entries(state_.profilesFolder))
        if (entry.kind == platform::EntryKind::Folder)
            if (std::string id = StoreId(state_.profilesFolder + entry.name); !id.empty()) claimed.push_back(id);
    for (const auto& entry : Entries(WithoutTrailingSeparators(groups))) {
        if (entry.kind != platform::EntryKind::File) continue;
        if (std::find(state_.groupsBefore.begin(), state_.groupsBefore.end(), entry.name) != state_.groupsBefore.end()) continue;
        const std::string id = entry.name.substr(0, entry.name.find('.'));
        const bool database = entry.name.compare(id.size(), 7, ".sqlite") == 0;
        if (database && std::find(claimed.begin(), claimed.end(), id) == claimed.end()) RemoveFileIfThere(groups + entry.name);
    }
}

void FirefoxProfileFolder::DeleteProfileGroup(const std::string& profileFolder) const {
    const std::string id = StoreId(profileFolder);
    if (id.empty()) return;
    const std::string group = state_.folder + kProfileGroups + platform::FolderSeparator() + id + ".sqlite";
    for (const char* suffix : {"", "-shm", "-wal", "-journal"}) RemoveFileIfThere(group + suffix);
}

bool FirefoxProfileFolder::RestoreList(const FirefoxFolderState::List& list, const std::string& profileName) const {
    const std::string path = state_.folder + list.name;
    std::optional<std::string> now;
    if (platform::GetEntryKind(path) != platform::EntryKind::None) {
        std::string text;
        if (!ReadWholeFile(path, text)) {
            WriteLog(kTraceFile, "Firefox's %s cannot be read; its copy stays in %s%s\n", path.c_str(), path.c_str(),
                     kBackupSuffix);
            return false;
        }
        now = std::move(text);
    }
    // A run whose profile lies in the run folder lists nothing: the list stays as it is.
    const std::optional<std::string> result =
        profileName.empty() ? now : FirefoxListWithoutTheRun(list.contents, now, profileName);
    if (!result) {
        RemoveFileIfThere(path);
        return platform::GetEntryKind(path) == platform::EntryKind::None;
    }
    if (result != now &&
        platform::ReplaceFileContents(path, *result, /*createMissing=*/true) != platform::ReplaceResult::Replaced) {
        WriteLog(kTraceFile, "Firefox's %s cannot be put back; its copy stays in %s%s\n", path.c_str(), path.c_str(),
                 kBackupSuffix);
        return false;
    }
    RemoveFileIfThere(path + kBackupSuffix);
    return true;
}

// A profile group of the user's own profiles may have appeared beside the run's: that folder is
// removed only when nothing is left in it.
void FirefoxProfileFolder::RemoveWhatTheRunMade() const {
    for (const auto& folder : state_.madeByTheRun) {
        if (folder == kProfileGroups)
            RemoveFolderIfEmpty(state_.folder + folder);
        else
            DeleteFolderTree(state_.folder + folder);
    }
    if (!state_.profilesFolderExisted) RemoveFolderIfEmpty(WithoutTrailingSeparators(state_.profilesFolder));
    if (!state_.cachesFolderExisted) RemoveFolderIfEmpty(WithoutTrailingSeparators(state_.cachesFolder));
    if (!state_.folderExisted) RemoveFolderIfEmpty(WithoutTrailingSeparators(state_.folder));
    RemoveSideFoldersTheRunMade();
}

// A side folder the run made holds only what the browser made for the run; one that holds
// anything more afterwards (a profile the user made meanwhile) stays.
void FirefoxProfileFolder::RemoveSideFoldersTheRunMade() const {
    for (const auto& side : state_.sideFoldersMade) {
        for (const char* made : kSideFolderContents) DeleteFolderTree(side + made);
        RemoveFolderIfEmpty(WithoutTrailingSeparators(side));
    }
}
