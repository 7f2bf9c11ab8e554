/*
 * Handles the launcher's folder work: native separators and trailing separators, creating nested
 * folders, copying a tree into an owner-only target, deleting a tree under a guard, and making
 * per-run temporary folders. TakeApart and PutTogether turn a full path into a top plus names,
 * with "." and ".." resolved by text. DeletionGuard compares those normalised, optionally
 * case-folded forms with a list of protected folders. Deletion asks the guard first, then walks
 * open folders through their parents, so a link is removed rather than followed. Copying likewise
 * never writes through a link in the target.
 */
#include "support/folders.h"

#include "platform/folders.h"

#include <algorithm>
#include <cctype>
#include <memory>
#include <random>
#include <utility>
#include <vector>

#include "support/trace.h"

namespace {

using platform::EntryKind;

// Passed to platform::SpecialFolderPath in ForThisMachine, adding that folder to the protected
// ones.
constexpr int kDocumentsFolder = 0x05;

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

// "/", "C:", "C:\": the top of a file system (or of a drive), which has no parent to create and
// must never be deleted.
bool IsRoot(const std::string& path) {
    size_t start = 0;
    // A drive letter prefix is skipped and the rest must be separators only: "C:" leaves an empty
    // rest and counts as a root, "C:\x" does not, and "//" does.
    if (path.size() >= 2 && path[1] == ':' && std::isalpha(static_cast<unsigned char>(path[0]))) start = 2;
    // Needed because all_of over an empty range is true, which would make "" a root.
    if (start == 0 && path.empty()) return false;
    return std::all_of(path.begin() + static_cast<std::ptrdiff_t>(start), path.end(), IsSeparator);
}

std::string Join(const std::string& folder, const std::string& name) {
    return folder + platform::FolderSeparator() + name;
}

bool IsFolderLike(EntryKind kind) { return kind == EntryKind::Folder || kind == EntryKind::Link; }

// Creates the folder, and on ParentMissing builds the parent first by recursion, then tries again.
// The recursion stops with false at a path without a separator, at "/x" (cut 0), or when the
// parent is a root. True only when the path ends up as a folder or link.
bool CreateLevels(const std::string& folder, bool hidden) {
    auto result = platform::CreateFolder(folder);
    if (result == platform::CreateFolderResult::ParentMissing) {
        const size_t cut = folder.find_last_of(platform::FolderSeparator());
        if (cut == std::string::npos || cut == 0) return false;
        const std::string parent = folder.substr(0, cut);
        // A doubled separator such as "a//b" gives the parent "a/", which is stripped before
        // recursing.
        if (IsRoot(parent) || !CreateLevels(WithoutTrailingSeparators(parent), hidden)) return false;
        result = platform::CreateFolder(folder);
    }
    if (result != platform::CreateFolderResult::Created && result != platform::CreateFolderResult::AlreadyExists)
        return false;
    // Applied to every level this call reaches, including ones that already existed.
    platform::SetFolderHidden(folder, hidden);
    return IsFolderLike(platform::GetEntryKind(folder));
}

// One hook for the whole process, replaced by SetDeleteWalkHookForTests. When set, it is called
// with each folder's path after that folder is listed and before its entries are removed.
std::function<void(const std::string&)>& DeleteWalkHook() {
    static std::function<void(const std::string&)> hook;
    return hook;
}

// Every entry is reached through the open folder that holds it, and a sub-folder is opened from
// its parent without following a link: a sub-folder replaced by a link after the listing is
// removed as a link, and the walk never leaves the tree.
void DeleteContents(platform::OpenFolder& folder) {
    folder.MakeChangeable();
    std::vector<platform::FolderEntry> entries;
    // A folder that cannot be listed is left as it is; DeleteFolderTree's final check then reports
    // the tree as not deleted.
    if (!folder.List(entries)) return;
    if (DeleteWalkHook()) DeleteWalkHook()(folder.Path());
    for (const auto& entry : entries) {
        // Only real folders are descended into. Files and links are removed directly as entries,
        // so a link's destination is never emptied.
        if (entry.kind == EntryKind::Folder) {
            std::unique_ptr<platform::OpenFolder> child;
            if (folder.OpenChild(entry.name, child, true) == platform::OpenFolder::Status::Opened)
                DeleteContents(*child);
        }
        // Called for every entry, even when the sub-folder could not be opened or emptied.
        // Failures are not checked here.
        folder.RemoveEntry(entry.name);
    }
}

// The target's sub-folder name as a real folder: created when missing, and a link found in its
// place replaced by a folder, so nothing is written through it.
std::unique_ptr<platform::OpenFolder> OpenTargetFolder(platform::OpenFolder& parent, const std::string& name) {
    using Status = platform::OpenFolder::Status;
    std::unique_ptr<platform::OpenFolder> child;
    // Its result is ignored: an entry that already exists is fine, and OpenChild decides.
    parent.CreateChild(name);
    Status status = parent.OpenChild(name, child);
    // Only one replacement is tried; a link that appears again leaves the caller without a folder.
    if (status == Status::Link && parent.RemoveEntry(name)) {
        parent.CreateChild(name);
        status = parent.OpenChild(name, child);
    }
    if (status != Status::Opened) WriteLog(kTraceFile, "Copy: no folder %s in %s\n", name.c_str(), parent.Path().c_str());
    return status == Status::Opened ? std::move(child) : nullptr;
}

// Copies live in the launcher's own folders (the database mirror): only their owner may use them.
// complete turns false at any failure, also in a sub-folder whose failure the result ignores.
bool CopyTree(const std::string& source, platform::OpenFolder& target, bool& complete) {
    // An unreadable source folder fails this level and marks the copy incomplete.
    std::vector<platform::FolderEntry> entries;
    if (!platform::ListFolder(source, entries)) {
        complete = false;
        return false;
    }
    // A fixed order makes a stopped folder copy the same files every time.
    std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
    for (const auto& entry : entries) {
        const std::string from = Join(source, entry.name);
        switch (entry.kind) {
            case EntryKind::File:
                // The first file that fails stops the rest of this folder. Because the parent
                // ignores this result (see the Folder case), the copy still goes on with the
                // parent's later entries.
                if (!target.CopyFileIn(from, entry.name, platform::CopyAccess::OwnerOnly)) {
                    WriteLog(kTraceFile, "Copy failed: %s\n", from.c_str());
                    complete = false;
                    return false;
                }
                break;
            case EntryKind::Link:
                if (!target.CopyLinkIn(from, entry.name)) {
                    WriteLog(kTraceFile, "Copy of link failed: %s\n", from.c_str());
                    complete = false;
                    return false;
                }
                break;
            case EntryKind::Folder:
                // The sub-folder's return value is dropped; only complete records its failure.
                if (auto child = OpenTargetFolder(target, entry.name))
                    CopyTree(from, *child, complete);
                else
                    complete = false;
                break;
            default: break;  // devices, pipes and sockets are no data to mirror
        }
    }
    return true;
}

// Lower-cases byte by byte with std::tolower, so case folding covers only what the C locale folds.
std::string Folded(std::string text, bool ignoreCase) {
    if (ignoreCase)
        std::transform(text.begin(), text.end(), text.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// A full path taken apart: its top ("/", "C:\", "\\server\share") and its names, with "." and
// ".." resolved. An empty top marks a path that is not a full path.
struct PathParts {
    std::string top;
    std::vector<std::string> names;
};

bool IsDriveStart(const std::string& path) {
    return path.size() >= 2 && path[1] == ':' && std::isalpha(static_cast<unsigned char>(path[0]));
}

// The loop runs up to i == size so the last name is flushed too. ".." drops the previous name and
// is ignored at the top: "/a/./b/../c" gives {a, c}, and "/.." gives {}.
std::vector<std::string> SplitNames(const std::string& path, size_t start) {
    std::vector<std::string> names;
    std::string name;
    for (size_t i = start; i <= path.size(); ++i) {
        if (i == path.size() || IsSeparator(path[i])) {
            if (name == "..") {
                if (!names.empty()) names.pop_back();
            } else if (!name.empty() && name != ".") {
                names.push_back(name);
            }
            name.clear();
        } else {
            name += path[i];
        }
    }
    return names;
}

// On '/' systems, only a path starting with '/' is full. Otherwise a drive start or a double
// separator is needed, else the top stays empty.
PathParts TakeApart(std::string path) {
    const char separator = platform::FolderSeparator();
    path = NativeSeparators(path);
    const std::string sep(1, separator);
    PathParts parts;
    if (separator == '/') {
        if (path.empty() || path[0] != '/') return parts;
        parts.top = sep;
        parts.names = SplitNames(path, 0);
        return parts;
    }
    // The long form "\\?\C:\..." or "\\?\UNC\server\share\..." names the same folders.
    const std::string longForm = sep + sep + "?" + sep;
    if (path.rfind(longForm, 0) == 0) {
        // Example: "\\?\UNC\srv\share\x" becomes "UNC\srv\share\x", then "\" + "\srv\share\x",
        // which is "\\srv\share\x".
        path = path.substr(longForm.size());
        if (Folded(path.substr(0, 4), true) == "unc" + sep) path = sep + path.substr(3);
    }
    if (IsDriveStart(path)) {
        parts.top = path.substr(0, 2) + sep;
        parts.names = SplitNames(path, 2);
    } else if (path.size() >= 2 && IsSeparator(path[0]) && IsSeparator(path[1])) {
        std::vector<std::string> names = SplitNames(path, 2);
        if (names.size() < 2) return parts;  // no share named: not a usable path
        // The server and share form the top, "\\srv\share", with no trailing separator.
        parts.top = sep + sep + names[0] + sep + names[1];
        parts.names.assign(names.begin() + 2, names.end());
    }
    return parts;
}

// A separator is added only when the text so far does not end in one. So "C:\" with {a, b} gives
// "C:\a\b", and "\\srv\share" with {x} gives "\\srv\share\x".
std::string PutTogether(const PathParts& parts) {
    std::string path = parts.top;
    for (const auto& name : parts.names) {
        if (!path.empty() && !IsSeparator(path.back())) path += platform::FolderSeparator();
        path += name;
    }
    return path;
}

}  // namespace

std::string NativeSeparators(std::string path) {
    const char separator = platform::FolderSeparator();
    std::replace_if(path.begin(), path.end(), IsSeparator, separator);
    return path;
}

// An empty folder stays empty and does not become a root.
std::string WithTrailingSeparator(std::string folder) {
    if (!folder.empty() && !IsSeparator(folder.back())) folder += platform::FolderSeparator();
    return folder;
}

// The first loop stops at a root, so "C:\\" survives it. The second loop trims "C:\\" to "C:\",
// while "/a//" was already trimmed to "/a" by the first.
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
    // Only one trailing separator is dropped, and never from a root.
    if (IsSeparator(name.back()) && !IsRoot(name)) name.pop_back();
    if (name.empty()) return false;
    return platform::GetEntryKind(name) != EntryKind::None;
}

bool CreateFolderPath(const std::string& path, bool hidden) {
    const std::string folder = WithoutTrailingSeparators(NativeSeparators(path));
    if (folder.empty()) return false;
    // A root is never created, only checked.
    if (IsRoot(folder)) return IsFolderLike(platform::GetEntryKind(folder));
    return CreateLevels(folder, hidden);
}

// Empty for anything that is not a full path, which callers treat as unusable.
std::string NormalisedFullPath(const std::string& path) { return PutTogether(TakeApart(path)); }

DeletionGuard::DeletionGuard(std::vector<std::string> protectedFolders, bool ignoreCase) : ignoreCase_(ignoreCase) {
    for (const auto& folder : protectedFolders) {
        // Each protected folder is kept in two forms, as written and as
        // platform::ResolvedParentPath gives it. Forms that are not full paths drop out as empty.
        for (const std::string& form : {folder, platform::ResolvedParentPath(NormalisedFullPath(folder))}) {
            const std::string normalised = Folded(NormalisedFullPath(form), ignoreCase_);
            if (!normalised.empty()) protected_.push_back(normalised);
        }
    }
}

DeletionGuard DeletionGuard::ForThisMachine(std::vector<std::string> extra) {
    std::vector<std::string> folders = platform::ProtectedFolders();
    folders.push_back(platform::SpecialFolderPath(kDocumentsFolder));
    folders.push_back(platform::TempFolder());
    // The running launcher's own folder (on a medium, the base folder) and so every folder above it.
    const std::string program = platform::ExecutablePath();
    // A launcher path without a separator adds no folder.
    if (const size_t cut = program.find_last_of("/\\"); cut != std::string::npos) folders.push_back(program.substr(0, cut));
    folders.insert(folders.end(), extra.begin(), extra.end());
    return DeletionGuard(std::move(folders), platform::PathsIgnoreCase());
}

std::string DeletionGuard::RefusalReason(const std::string& path) const {
    const PathParts parts = TakeApart(path);
    if (parts.top.empty()) return "not a full path";
    if (parts.names.empty()) return "the top of a drive, file system or share";
    const std::string resolved = platform::ResolvedParentPath(PutTogether(parts));
    for (const std::string& form : {PutTogether(parts), resolved}) {
        const std::string candidate = Folded(NormalisedFullPath(form), ignoreCase_);
        if (candidate.empty()) continue;
        // A top must be caught here: its "below" text ends in a doubled separator, which no
        // protected entry starts with, so the prefix test would miss it.
        if (TakeApart(candidate).names.empty()) return "the top of a drive, file system or share";
        const std::string below = candidate + platform::FolderSeparator();
        for (const auto& kept : protected_) {
            if (kept == candidate) return "a folder of the system, the user or the launcher: " + kept;
            if (kept.rfind(below, 0) == 0) return "holds a folder of the system, the user or the launcher: " + kept;
        }
    }
    return {};
}

// Builds a fresh machine guard on each call.
bool DeleteFolderTree(const std::string& path) { return DeleteFolderTree(path, DeletionGuard::ForThisMachine()); }

bool DeleteFolderTree(const std::string& path, const DeletionGuard& guard) {
    if (const std::string why = guard.RefusalReason(path); !why.empty()) {
        WriteLog(kTraceFile, "Refused to delete %s: %s\n", path.c_str(), why.c_str());
        return false;
    }
    // The very path the guard judged: "." and ".." taken away by text, as the guard did, never by
    // the system, which would step out of a link's destination.
    const std::string folder = NormalisedFullPath(path);
    std::unique_ptr<platform::OpenFolder> top;
    switch (platform::OpenFolder::Open(folder, top, true)) {
        // Nothing at the path counts as deleted.
        case platform::OpenFolder::Status::Missing: return true;
        // A link at the path is removed itself, never its destination's contents.
        case platform::OpenFolder::Status::Link: return platform::RemoveLink(folder);
        case platform::OpenFolder::Status::Opened: break;
        default: return false;
    }
    DeleteContents(*top);
    // The open top folder is released before its own removal is tried.
    top.reset();
    platform::RemoveEmptyFolder(folder);
    // Success is judged by the folder being gone, so entries that could not be removed make the
    // result false.
    return platform::GetEntryKind(folder) == EntryKind::None;
}

void SetDeleteWalkHookForTests(std::function<void(const std::string& folder)> hook) { DeleteWalkHook() = std::move(hook); }

namespace {

bool CopyWholeTree(const std::string& source, const std::string& target, bool& complete) {
    // Stays false unless the target folder could be opened.
    complete = false;
    const std::string from = WithoutTrailingSeparators(NativeSeparators(source));
    const std::string to = WithoutTrailingSeparators(NativeSeparators(target));
    if (from.empty() || to.empty()) return false;
    // Only this one level is created, and its result is ignored: an existing target is fine, and
    // Open decides.
    platform::CreateFolder(to);
    std::unique_ptr<platform::OpenFolder> folder;
    const auto status = platform::OpenFolder::Open(to, folder);
    if (status != platform::OpenFolder::Status::Opened) {
        // A link in the target's own name is not written through either.
        WriteLog(kTraceFile, "Copy: target %s is no folder\n", to.c_str());
        return false;
    }
    complete = true;
    // False only when the source cannot be listed or a file or link directly in it fails; deeper
    // failures show only in complete.
    return CopyTree(from, *folder, complete);
}

}  // namespace

bool CopyFolderTree(const std::string& source, const std::string& target, bool* complete) {
    bool whole = true;
    const bool result = CopyWholeTree(source, target, whole);
    // complete may be null when the caller needs only the result.
    if (complete) *complete = whole;
    return result;
}

bool RemoveFolderIfEmpty(const std::string& path) {
    const std::string folder = WithoutTrailingSeparators(NativeSeparators(path));
    if (folder.empty() || IsRoot(folder)) return false;
    return platform::RemoveEmptyFolder(folder) == platform::RemoveFolderResult::Removed;
}

// The path needs a separator so it has a parent. The parent keeps its trailing separator and is
// created visible when missing; a failure there is left for CreatePrivateFolder to report.
platform::PrivateFolderResult CreateRunTempFolder(const std::string& folder, bool hidden) {
    const std::string path = WithoutTrailingSeparators(NativeSeparators(folder));
    const size_t cut = path.find_last_of(platform::FolderSeparator());
    if (path.empty() || IsRoot(path) || cut == std::string::npos) return platform::PrivateFolderResult::Failed;
    // The parent is the system's temporary folder; it only has to exist, not to change.
    const std::string parent = path.substr(0, cut + 1);
    if (!PathExists(parent)) CreateFolderPath(parent, false);
    const auto result = platform::CreatePrivateFolder(path);
    if (result == platform::PrivateFolderResult::Created || result == platform::PrivateFolderResult::Existing)
        platform::SetFolderHidden(path, hidden);
    return result;
}

namespace {

std::string RandomSuffix() {
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::random_device random;
    // sizeof counts the terminating NUL, so the 62 letters take indices 0 to sizeof - 2.
    std::uniform_int_distribution<std::size_t> pick(0, sizeof kLetters - 2);
    std::string suffix;
    for (int i = 0; i < 6; ++i) suffix += kLetters[pick(random)];
    return suffix;
}

bool IsAlphanumeric(const std::string& text) {
    return std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isalnum(c) != 0; });
}

bool IsDigits(const std::string& text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c) != 0; });
}

}  // namespace

std::string MakeRunTempFolder(const std::string& folder, bool hidden) {
    const std::string stem = WithoutTrailingSeparators(NativeSeparators(folder));
    const std::string sep(1, platform::FolderSeparator());
    auto result = CreateRunTempFolder(stem, hidden);
    if (result == platform::PrivateFolderResult::Created || result == platform::PrivateFolderResult::Existing)
        return stem + sep;
    if (result == platform::PrivateFolderResult::Failed) return {};
    // Any result other than Created, Existing or Failed means the name is taken, so up to 16
    // random names such as "stem_aB3xYz" are tried.
    WriteLog(kTraceFile, "the run folder %s is taken by a link or another account, using another name\n", stem.c_str());
    // A fresh name is used only when this call made it: an existing one may be anybody's.
    for (int attempt = 0; attempt < 16; ++attempt) {
        const std::string fresh = stem + "_" + RandomSuffix();
        result = CreateRunTempFolder(fresh, hidden);
        // Existing is not accepted here and leads to another attempt.
        if (result == platform::PrivateFolderResult::Created) return fresh + sep;
        if (result == platform::PrivateFolderResult::Failed) return {};
    }
    return {};
}

// Accepts "Kalvoro_" followed by digits, optionally followed by "_" and six letters or digits:
// "Kalvoro_42" and "Kalvoro_42_ab12CD" pass, while "Kalvoro_" and "Kalvoro_42_abc" fail. This is
// the shape MakeRunTempFolder's fresh names take when the stem has that form.
bool IsRunFolderName(const std::string& folder) {
    const std::string path = WithoutTrailingSeparators(NativeSeparators(folder));
    const std::size_t cut = path.find_last_of(platform::FolderSeparator());
    const std::string name = cut == std::string::npos ? path : path.substr(cut + 1);
    static const std::string kStem = "Kalvoro_";
    if (name.compare(0, kStem.size(), kStem) != 0) return false;
    const std::string rest = name.substr(kStem.size());
    const std::size_t underscore = rest.find('_');
    if (underscore == std::string::npos) return IsDigits(rest);
    const std::string suffix = rest.substr(underscore + 1);
    return IsDigits(rest.substr(0, underscore)) && suffix.size() == 6 && IsAlphanumeric(suffix);
}
