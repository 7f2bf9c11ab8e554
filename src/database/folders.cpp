/*
 * Path helpers that make separators native and add or strip the closing one, then drive platform
 * calls to test, create, delete and copy folders. Creation recurses up to the first existing
 * parent and back down. Deletion and copying recurse by entry kind over one ListFolder of each
 * folder, treating links as links. The public functions make their path native first. Most then
 * strip closing separators and refuse empty text, and the removing ones refuse roots.
 */
#include "database/folders.h"

#include <algorithm>
#include <cctype>
#include <vector>

namespace {

using platform::EntryKind;

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

// "/", "C:", "C:\": the top of a file system (or of a drive), which has no parent to create and
// must never be deleted.
bool IsRoot(const std::string& path) {
    // Examples: "/", "//", "C:" and "C:\" are roots, while "" is not. "/a" and "C:x" are not
    // roots, since a non-separator follows the start.
    size_t start = 0;
    if (path.size() >= 2 && path[1] == ':' && std::isalpha(static_cast<unsigned char>(path[0]))) start = 2;
    if (start == 0 && path.empty()) return false;
    return std::all_of(path.begin() + static_cast<std::ptrdiff_t>(start), path.end(), IsSeparator);
}

std::string Join(const std::string& folder, const std::string& name) {
    return folder + platform::FolderSeparator() + name;
}

bool IsFolderLike(EntryKind kind) { return kind == EntryKind::Folder || kind == EntryKind::Link; }

// On ParentMissing the parent is made first, recursively up to the first level that exists, and
// the folder is tried once more. Example: for "/a/b/c" with only "/a" present, "/a/b" is created,
// then "/a/b/c".
bool CreateLevels(const std::string& folder, bool hidden) {
    auto result = platform::CreateFolder(folder);
    if (result == platform::CreateFolderResult::ParentMissing) {
        const size_t cut = folder.find_last_of(platform::FolderSeparator());
        // A path with no separator, or only a leading one, has no parent to make, so the failure
        // stands.
        if (cut == std::string::npos || cut == 0) return false;
        const std::string parent = folder.substr(0, cut);
        // The climb stops at a root, which cannot be created.
        if (IsRoot(parent) || !CreateLevels(WithoutTrailingSeparators(parent), hidden)) return false;
        result = platform::CreateFolder(folder);
    }
    if (result != platform::CreateFolderResult::Created && result != platform::CreateFolderResult::AlreadyExists)
        return false;
    platform::SetFolderHidden(folder, hidden);
    // The result is judged by what is there at the end, so a link in that place also counts.
    return IsFolderLike(platform::GetEntryKind(folder));
}

// The folder is made changeable first so that read-only entries can be removed. Single failures
// are not reported; DeleteFolderTree looks at the outcome afterwards.
void DeleteContents(const std::string& folder) {
    platform::MakeFolderChangeable(folder);
    std::vector<platform::FolderEntry> entries;
    if (!platform::ListFolder(folder, entries)) return;
    for (const auto& entry : entries) {
        const std::string path = Join(folder, entry.name);
        switch (entry.kind) {
            // Links are removed themselves and never walked into, so nothing they point to is
            // touched.
            case EntryKind::Link: platform::RemoveLink(path); break;
            case EntryKind::Folder:
                DeleteContents(path);
                platform::RemoveEmptyFolder(path);
                break;
            default: platform::RemoveFile(path); break;
        }
    }
}

bool CopyTree(const std::string& source, const std::string& target) {
    // The result is ignored, so an existing target is accepted; a target that could not be made
    // shows only when a copy into it fails.
    platform::CreateFolder(target);
    std::vector<platform::FolderEntry> entries;
    if (!platform::ListFolder(source, entries)) return false;
    // A fixed order makes a stopped folder copy the same files every time.
    std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
    for (const auto& entry : entries) {
        const std::string from = Join(source, entry.name);
        const std::string to = Join(target, entry.name);
        switch (entry.kind) {
            case EntryKind::File:
                if (!platform::CopyFileReplacing(from, to)) return false;
                break;
            case EntryKind::Link:
                if (!platform::CopyLink(from, to)) return false;
                break;
            // A sub-folder's result is dropped, so its failure neither stops this folder nor
            // changes the result.
            case EntryKind::Folder: CopyTree(from, to); break;
            default: break;  // devices, pipes and sockets are no data to mirror
        }
    }
    return true;
}

}  // namespace

std::string NativeSeparators(std::string path) {
    const char separator = platform::FolderSeparator();
    std::replace_if(path.begin(), path.end(), IsSeparator, separator);
    return path;
}

std::string WithTrailingSeparator(std::string folder) {
    if (!folder.empty() && !IsSeparator(folder.back())) folder += platform::FolderSeparator();
    return folder;
}

// Examples: "/a/b//" gives "/a/b", "C:\\" gives "C:\", and "//" gives "/".
std::string WithoutTrailingSeparators(std::string folder) {
    while (!folder.empty() && IsSeparator(folder.back()) && !IsRoot(folder)) folder.pop_back();
    // "C:\\" and "//" shrink to their one-separator root.
    while (folder.size() >= 2 && IsSeparator(folder.back()) && IsSeparator(folder[folder.size() - 2]))
        folder.pop_back();
    return folder;
}

bool PathExists(const std::string& path) {
    std::string name = NativeSeparators(path);
    if (name.empty()) return false;
    // One closing separator is dropped unless the path is a root, so that "/" stays a name.
    if (IsSeparator(name.back()) && !IsRoot(name)) name.pop_back();
    if (name.empty()) return false;
    return platform::GetEntryKind(name) != EntryKind::None;
}

bool CreateFolderPath(const std::string& path, bool hidden) {
    const std::string folder = WithoutTrailingSeparators(NativeSeparators(path));
    if (folder.empty()) return false;
    // A root is never created; it is only checked for being there.
    if (IsRoot(folder)) return IsFolderLike(platform::GetEntryKind(folder));
    return CreateLevels(folder, hidden);
}

bool DeleteFolderTree(const std::string& path) {
    const std::string folder = WithoutTrailingSeparators(NativeSeparators(path));
    // Empty text and roots are refused before anything is looked at.
    if (folder.empty() || IsRoot(folder)) return false;
    switch (platform::GetEntryKind(folder)) {
        case EntryKind::None: return true;
        // A link in the folder's place is removed as a link, not what it points to.
        case EntryKind::Link: return platform::RemoveLink(folder);
        case EntryKind::Folder: break;
        default: return false;
    }
    DeleteContents(folder);
    platform::RemoveEmptyFolder(folder);
    // Success is decided by looking again, since DeleteContents reports no single failures.
    return platform::GetEntryKind(folder) == EntryKind::None;
}

bool CopyFolderTree(const std::string& source, const std::string& target) {
    const std::string from = WithoutTrailingSeparators(NativeSeparators(source));
    const std::string to = WithoutTrailingSeparators(NativeSeparators(target));
    if (from.empty() || to.empty()) return false;
    return CopyTree(from, to);
}

bool RemoveFolderIfEmpty(const std::string& path) {
    const std::string folder = WithoutTrailingSeparators(NativeSeparators(path));
    if (folder.empty() || IsRoot(folder)) return false;
    return platform::RemoveEmptyFolder(folder) == platform::RemoveFolderResult::Removed;
}

platform::PrivateFolderResult CreateRunTempFolder(const std::string& folder, bool hidden) {
    const std::string path = WithoutTrailingSeparators(NativeSeparators(folder));
    const size_t cut = path.find_last_of(platform::FolderSeparator());
    // A path with no separator has no parent, so it is refused along with empty text and roots.
    if (path.empty() || IsRoot(path) || cut == std::string::npos) return platform::PrivateFolderResult::Failed;
    // The parent is the system's temporary folder; it only has to exist, not to change.
    const std::string parent = path.substr(0, cut + 1);
    if (!PathExists(parent)) CreateFolderPath(parent, false);
    const auto result = platform::CreatePrivateFolder(path);
    // Only a folder created or accepted as private gets the hidden setting.
    if (result == platform::PrivateFolderResult::Created || result == platform::PrivateFolderResult::Existing)
        platform::SetFolderHidden(path, hidden);
    return result;
}
