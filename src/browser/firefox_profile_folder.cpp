#include "browser/firefox_profile_folder.h"

#include <algorithm>
#include <cctype>
#include <fstream>

#include "database/folders.h"
#include "platform/file_replace.h"
#include "platform/filesystem.h"
#include "support/file_rewrite.h"
#include "support/trace.h"

namespace {

constexpr const char* kListNames[] = {"profiles.ini", "installs.ini"};
constexpr const char* kProfileGroups = "Profile Groups";
// What Firefox makes beside its profiles on its first start.
constexpr const char* kFirstStartFolders[] = {"Crash Reports", "Pending Pings", kProfileGroups};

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

bool FirefoxProfileFolder::Keep() {
    lists_.clear();
    madeByTheRun_.clear();
    folderExisted_ = platform::GetEntryKind(WithoutTrailingSeparators(folders_.firefox)) == platform::EntryKind::Folder;
    profilesFolderExisted_ =
        platform::GetEntryKind(WithoutTrailingSeparators(folders_.firefoxProfiles)) == platform::EntryKind::Folder;
    for (const char* folder : kFirstStartFolders)
        if (platform::GetEntryKind(folders_.firefox + folder) == platform::EntryKind::None) madeByTheRun_.push_back(folder);
    groupsBefore_.clear();
    for (const auto& entry : Entries(folders_.firefox + kProfileGroups)) groupsBefore_.push_back(entry.name);
    for (const char* name : kListNames) {
        const std::string path = folders_.firefox + name;
        KeptList list{name, std::nullopt};
        if (platform::GetEntryKind(path) != platform::EntryKind::None) {
            std::string contents;
            const std::string backup = path + kBackupSuffix;
            RemoveFileIfThere(backup);
            if (!ReadWholeFile(path, contents) || !platform::WriteNewFile(backup, contents)) {
                WriteLog(kTraceFile, "Firefox's %s cannot be kept: no browser is opened\n", path.c_str());
                for (const auto& kept : lists_)
                    if (kept.contents) RemoveFileIfThere(folders_.firefox + kept.name + kBackupSuffix);
                lists_.clear();
                return false;
            }
            list.contents = std::move(contents);
        }
        lists_.push_back(std::move(list));
    }
    kept_ = true;
    return true;
}

void FirefoxProfileFolder::Restore(const std::string& profileName) {
    if (!kept_) return;
    DeleteProfile(profileName);
    bool restored = true;
    for (const auto& list : lists_) restored = RestoreList(list) && restored;
    RemoveWhatTheRunMade();
    kept_ = !restored;  // a list that could not be put back is tried again by a second call
}

void FirefoxProfileFolder::DeleteProfile(const std::string& profileName) const {
    for (const auto& profile : ProfileEntries(folders_.firefoxProfiles, profileName)) {
        DeleteProfileGroup(profile);
        DeleteFolderTree(profile);
    }
    for (const auto& cache : ProfileEntries(folders_.firefoxCaches, profileName)) DeleteFolderTree(cache);
    DeleteUnclaimedGroups();
}

// Firefox makes a profile's group database a moment before the id reaches the profile's
// preferences: a browser closed within that moment leaves a database no profile names. One that
// appeared during the run and that no remaining profile claims is the run's.
void FirefoxProfileFolder::DeleteUnclaimedGroups() const {
    const std::string groups = folders_.firefox + kProfileGroups + platform::FolderSeparator();
    std::vector<std::string> claimed;
    for (const auto& entry : Entries(folders_.firefoxProfiles))
        if (entry.kind == platform::EntryKind::Folder)
            if (std::string id = StoreId(folders_.firefoxProfiles + entry.name); !id.empty()) claimed.push_back(id);
    for (const auto& entry : Entries(WithoutTrailingSeparators(groups))) {
        if (entry.kind != platform::EntryKind::File) continue;
        if (std::find(groupsBefore_.begin(), groupsBefore_.end(), entry.name) != groupsBefore_.end()) continue;
        const std::string id = entry.name.substr(0, entry.name.find('.'));
        const bool database = entry.name.compare(id.size(), 7, ".sqlite") == 0;
        if (database && std::find(claimed.begin(), claimed.end(), id) == claimed.end()) RemoveFileIfThere(groups + entry.name);
    }
}

void FirefoxProfileFolder::DeleteProfileGroup(const std::string& profileFolder) const {
    const std::string id = StoreId(profileFolder);
    if (id.empty()) return;
    const std::string group = folders_.firefox + kProfileGroups + platform::FolderSeparator() + id + ".sqlite";
    for (const char* suffix : {"", "-shm", "-wal", "-journal"}) RemoveFileIfThere(group + suffix);
}

bool FirefoxProfileFolder::RestoreList(const KeptList& list) const {
    const std::string path = folders_.firefox + list.name;
    if (!list.contents) {
        RemoveFileIfThere(path);
        return platform::GetEntryKind(path) == platform::EntryKind::None;
    }
    if (platform::ReplaceFileContents(path, *list.contents, /*createMissing=*/true) != platform::ReplaceResult::Replaced) {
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
    for (const auto& folder : madeByTheRun_) {
        if (folder == kProfileGroups)
            RemoveFolderIfEmpty(folders_.firefox + folder);
        else
            DeleteFolderTree(folders_.firefox + folder);
    }
    if (!profilesFolderExisted_) RemoveFolderIfEmpty(WithoutTrailingSeparators(folders_.firefoxProfiles));
    if (!folderExisted_) RemoveFolderIfEmpty(WithoutTrailingSeparators(folders_.firefox));
}
