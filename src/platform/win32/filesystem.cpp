/*
 * Implements the platform file system calls on Windows by widening UTF-8 paths and calling the
 * Win32 file API. Kind checks read the reparse tag, so symlinks and junctions are reported and
 * removed as links rather than followed. OpenFolder holds a handle that refuses delete sharing, so
 * its path keeps naming the same folder while its methods list, create, remove and copy entries by
 * child name. File copies are written to a part file beside the target and renamed over it. Links
 * are copied by reproducing their raw reparse data.
 */
#include "platform/filesystem.h"

#include <windows.h>
#include <shlobj.h>
#include <winioctl.h>

#include <cctype>
#include <cstddef>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/split_path.h"
#include "platform/win32/handle.h"
#include "platform/win32/wide.h"

namespace platform {
namespace {

using win32::Handle;

// Only symlinks and junctions count as links; an entry with any other reparse tag is classed by
// its directory bit.
bool IsLinkTag(DWORD tag) { return tag == IO_REPARSE_TAG_SYMLINK || tag == IO_REPARSE_TAG_MOUNT_POINT; }

EntryKind KindOf(DWORD attributes, DWORD reparseTag) {
    // The reparse check comes first because a junction or folder symlink also carries
    // FILE_ATTRIBUTE_DIRECTORY, and would otherwise be reported as a folder.
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) && IsLinkTag(reparseTag)) return EntryKind::Link;
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return EntryKind::Folder;
    return EntryKind::File;
}

DWORD Attributes(const std::wstring& path) { return GetFileAttributesW(path.c_str()); }

// Succeeds without any change when the path cannot be queried or lacks the attribute, so callers
// may call it unconditionally.
bool ClearAttribute(const std::wstring& path, DWORD attribute) {
    const DWORD attributes = Attributes(path);
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & attribute)) return true;
    // The directory bit is dropped because SetFileAttributesW does not set it, and an empty set is
    // written as FILE_ATTRIBUTE_NORMAL. Example: a read-only folder, 0x11, minus read-only and
    // directory leaves 0, so 0x80 is written.
    const DWORD rest = attributes & ~attribute & ~FILE_ATTRIBUTE_DIRECTORY;
    return SetFileAttributesW(path.c_str(), rest ? rest : FILE_ATTRIBUTE_NORMAL) != 0;
}

// The reparse point itself, not what it points to.
HANDLE OpenReparsePoint(const std::wstring& path, DWORD access) {
    // FILE_FLAG_BACKUP_SEMANTICS lets folder links such as junctions be opened, and sharing every
    // mode keeps the open from failing on entries others hold.
    return CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

// The caller first creates the empty folder or file that takes the data, as CopyLinkIn and
// CreateFolderLink do; data holds the full buffer, header included.
bool SetReparseData(const std::wstring& path, std::vector<BYTE>& data) {
    Handle link(OpenReparsePoint(path, GENERIC_WRITE));
    if (!link.Valid()) return false;
    DWORD returned = 0;
    return DeviceIoControl(link.Get(), FSCTL_SET_REPARSE_POINT, data.data(), static_cast<DWORD>(data.size()),
                           nullptr, 0, &returned, nullptr) != 0;
}

// Layout of a junction's reparse data (REPARSE_DATA_BUFFER, mount point variant), which the
// user-mode headers do not declare.
struct MountPointHeader {
    DWORD ReparseTag;
    // Counts the bytes after the first 8: the four name fields plus the path buffer.
    WORD ReparseDataLength;
    WORD Reserved;
    // Name offsets and lengths are in bytes, counted from the path buffer that directly follows
    // this struct.
    WORD SubstituteNameOffset;
    WORD SubstituteNameLength;
    WORD PrintNameOffset;
    WORD PrintNameLength;
};
// ReparseDataLength does not count these first 8 bytes, so they are subtracted when it is set.
constexpr size_t kReparseHeaderSize = 8;  // tag, data length, reserved

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// The entry itself (a link is not followed), a folder as well as a file.
HANDLE OpenEntry(const std::wstring& path, DWORD access, DWORD share) {
    return CreateFileW(path.c_str(), access, share, nullptr, OPEN_EXISTING,
                       FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

// Either code means the entry or a folder on its path is absent, which callers treat as a
// different result from other failures.
bool IsMissingError(DWORD error) { return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND; }

EntryKind KindOfHandle(HANDLE handle) {
    FILE_ATTRIBUTE_TAG_INFO info{};
    // Attributes and reparse tag come from the opened entry in one query; a failed query reports
    // None.
    if (!GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &info, sizeof info)) return EntryKind::None;
    return KindOf(info.FileAttributes, info.ReparseTag);
}

EntryKind KindOfEntry(const std::wstring& path) {
    // OpenEntry does not follow links, so a link reports Link rather than its target's kind; a
    // failed open also reports None.
    Handle entry(OpenEntry(path, FILE_READ_ATTRIBUTES, kShareAll));
    return entry.Valid() ? KindOfHandle(entry.Get()) : EntryKind::None;
}

// Deletes the entry through its own handle: whatever is there now goes as itself (a link as a
// link), read-only or not. A folder must be empty.
bool RemoveByHandle(const std::wstring& path) {
    Handle entry(OpenEntry(path, DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES, kShareAll));
    // A missing entry counts as removed; any other failure to open is a failure.
    if (!entry.Valid()) return IsMissingError(GetLastError());
    FILE_BASIC_INFO basic{};
    // A read-only entry would make the delete disposition fail, so the attribute is dropped first
    // through the same handle.
    if (GetFileInformationByHandleEx(entry.Get(), FileBasicInfo, &basic, sizeof basic) &&
        (basic.FileAttributes & FILE_ATTRIBUTE_READONLY)) {
        FILE_BASIC_INFO changed{};  // zero times: left as they are
        changed.FileAttributes = basic.FileAttributes & ~(FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT);
        // A zero FileAttributes in FILE_BASIC_INFO means leave the attributes unchanged, which
        // would keep read-only set; NORMAL clears it.
        if (changed.FileAttributes == 0) changed.FileAttributes = FILE_ATTRIBUTE_NORMAL;
        SetFileInformationByHandle(entry.Get(), FileBasicInfo, &changed, sizeof changed);
    }
    FILE_DISPOSITION_INFO disposition{};
    disposition.DeleteFile = TRUE;
    // The entry is only marked for deletion and goes when the last handle to it closes, here when
    // entry leaves scope unless others hold it; a folder with contents is refused.
    return SetFileInformationByHandle(entry.Get(), FileDispositionInfo, &disposition, sizeof disposition) != 0;
}

// Clears the attributes that stop a rename from replacing the entry, on the entry itself.
void ClearReplaceBlockers(const std::wstring& path) {
    Handle entry(OpenEntry(path, FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES, kShareAll));
    FILE_BASIC_INFO basic{};
    if (!entry.Valid() || !GetFileInformationByHandleEx(entry.Get(), FileBasicInfo, &basic, sizeof basic)) return;
    // The attributes the comment above names; archive and others are kept.
    constexpr DWORD kBlockers = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
    if (!(basic.FileAttributes & kBlockers)) return;
    FILE_BASIC_INFO changed{};
    // Directory and reparse bits are not settable, and a zero result becomes NORMAL for the same
    // reason as in RemoveByHandle.
    changed.FileAttributes = basic.FileAttributes & ~(kBlockers | FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT);
    if (changed.FileAttributes == 0) changed.FileAttributes = FILE_ATTRIBUTE_NORMAL;
    SetFileInformationByHandle(entry.Get(), FileBasicInfo, &changed, sizeof changed);
}

// Volume serial and file index identify one file whatever path or hard link names it; any failed
// open or query, such as a missing b, reports false.
bool SameFile(const std::wstring& a, const std::wstring& b) {
    Handle first(OpenEntry(a, FILE_READ_ATTRIBUTES, kShareAll));
    Handle second(OpenEntry(b, FILE_READ_ATTRIBUTES, kShareAll));
    BY_HANDLE_FILE_INFORMATION one{}, two{};
    if (!first.Valid() || !second.Valid() || !GetFileInformationByHandle(first.Get(), &one) ||
        !GetFileInformationByHandle(second.Get(), &two))
        return false;
    return one.dwVolumeSerialNumber == two.dwVolumeSerialNumber && one.nFileIndexHigh == two.nFileIndexHigh &&
           one.nFileIndexLow == two.nFileIndexLow;
}

// Gives the temporary copy's name beside the target, for example a.txt becomes .~a.txt.part. If
// that exceeds 255 units, the usual limit for one path component, a fixed name is used instead.
std::wstring PartName(const std::wstring& name) {
    std::wstring part = L".~" + name + L".part";
    return part.size() <= 255 ? part : L".~tarnel.part";
}

bool ReadReparseData(const std::wstring& path, std::vector<BYTE>& data) {
    // The buffer is first sized for the largest reparse data the system allows, then cut to the
    // bytes actually returned.
    data.assign(MAXIMUM_REPARSE_DATA_BUFFER_SIZE, 0);
    DWORD size = 0;
    // Opening the reparse point itself reads the link's own data rather than anything of its
    // target.
    Handle link(OpenReparsePoint(path, FILE_READ_ATTRIBUTES));
    if (!link.Valid() || !DeviceIoControl(link.Get(), FSCTL_GET_REPARSE_POINT, nullptr, 0, data.data(),
                                          static_cast<DWORD>(data.size()), &size, nullptr))
        return false;
    data.resize(size);
    return true;
}

}  // namespace

std::pair<std::string, std::string> SplitPath(const std::string& path) {
    std::string trimmed = path;
    while (trimmed.size() > 1 && (trimmed.back() == '\\' || trimmed.back() == '/')) trimmed.pop_back();
    const size_t cut = trimmed.find_last_of("\\/");
    if (cut == std::string::npos) return {".", trimmed};
    return {trimmed.substr(0, cut + 1), trimmed.substr(cut + 1)};
}

char FolderSeparator() { return '\\'; }

bool IsAbsolutePath(const std::string& path) {
    // Only a drive letter and colon count, so C:\x and the drive-relative C:x are absolute while a
    // UNC path such as \\server\share is not.
    return path.size() >= 2 && path[1] == ':' && std::isalpha(static_cast<unsigned char>(path[0]));
}

EntryKind GetEntryKind(const std::string& path) {
    const std::wstring wide = win32::WidePath(path);
    const DWORD attributes = Attributes(wide);
    if (attributes == INVALID_FILE_ATTRIBUTES) return EntryKind::None;
    // The tag stays 0 unless found, so a reparse entry whose find fails is classed by its
    // directory bit.
    DWORD tag = 0;
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
        WIN32_FIND_DATAW data{};
        HANDLE find = FindFirstFileW(wide.c_str(), &data);
        if (find != INVALID_HANDLE_VALUE) {
            // For a reparse entry, dwReserved0 of the find data holds its reparse tag.
            tag = data.dwReserved0;
            FindClose(find);
        }
    }
    return KindOf(attributes, tag);
}

namespace {

// The entries a "<folder>\\*" pattern finds, without "." and "..".
bool ListMatches(const std::wstring& pattern, std::vector<FolderEntry>& entries) {
    // Appends to entries; each caller clears it first.
    WIN32_FIND_DATAW data{};
    // FindExInfoBasic skips short 8.3 names and FIND_FIRST_EX_LARGE_FETCH asks for larger batches;
    // both only speed the listing.
    HANDLE find = FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &data, FindExSearchNameMatch, nullptr,
                                   FIND_FIRST_EX_LARGE_FETCH);
    // ERROR_FILE_NOT_FOUND means nothing matched and is a successful empty listing; every other
    // error fails.
    if (find == INVALID_HANDLE_VALUE) return GetLastError() == ERROR_FILE_NOT_FOUND;
    do {
        const std::wstring name = data.cFileName;
        if (name == L"." || name == L"..") continue;
        // Links are told apart from the find data's reparse tag without opening each entry.
        entries.push_back({win32::Narrow(name), KindOf(data.dwFileAttributes, data.dwReserved0)});
    } while (FindNextFileW(find, &data));
    FindClose(find);
    return true;
}

}  // namespace

bool ListFolder(const std::string& folder, std::vector<FolderEntry>& entries) {
    entries.clear();
    std::wstring pattern = win32::WidePath(folder);
    if (pattern.empty() || (pattern.back() != L'\\' && pattern.back() != L'/')) pattern += L'\\';
    pattern += L'*';
    return ListMatches(pattern, entries);
}

CreateFolderResult CreateFolder(const std::string& path) {
    if (CreateDirectoryW(win32::WidePath(path).c_str(), nullptr)) return CreateFolderResult::Created;
    switch (GetLastError()) {
        // Also returned when a file, not a folder, holds the name.
        case ERROR_ALREADY_EXISTS: return CreateFolderResult::AlreadyExists;
        case ERROR_PATH_NOT_FOUND: return CreateFolderResult::ParentMissing;
        default: return CreateFolderResult::Failed;
    }
}

bool SetFolderHidden(const std::string& path, bool hidden) {
    // The whole attribute set is written, so hiding drops read-only and the rest, and unhiding
    // leaves only NORMAL.
    return SetFileAttributesW(win32::WidePath(path).c_str(), hidden ? FILE_ATTRIBUTE_HIDDEN : FILE_ATTRIBUTE_NORMAL) != 0;
}

bool IsHidden(const std::string& path) {
    const DWORD attributes = Attributes(win32::WidePath(path));
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_HIDDEN);
}

RemoveFolderResult RemoveEmptyFolder(const std::string& path) {
    const std::wstring wide = win32::WidePath(path);
    if (RemoveDirectoryW(wide.c_str())) return RemoveFolderResult::Removed;
    DWORD error = GetLastError();
    // Access denied can come from the read-only attribute, so it is cleared and the removal tried
    // once more; if clearing fails, the first error stands.
    if (error == ERROR_ACCESS_DENIED && ClearAttribute(wide, FILE_ATTRIBUTE_READONLY)) {
        if (RemoveDirectoryW(wide.c_str())) return RemoveFolderResult::Removed;
        error = GetLastError();
    }
    // Only ERROR_DIR_NOT_EMPTY maps to NotEmpty; a missing folder is Failed.
    return error == ERROR_DIR_NOT_EMPTY ? RemoveFolderResult::NotEmpty : RemoveFolderResult::Failed;
}

void MakeFolderChangeable(const std::string& path) { ClearAttribute(win32::WidePath(path), FILE_ATTRIBUTE_READONLY); }

bool RemoveFile(const std::string& path) {
    const std::wstring wide = win32::WidePath(path);
    // DeleteFileW refuses read-only files; a failed clear is left for DeleteFileW to report.
    ClearAttribute(wide, FILE_ATTRIBUTE_READONLY);
    return DeleteFileW(wide.c_str()) != 0;
}

bool RemoveLink(const std::string& path) {
    // Any entry that is not a link is refused, so a real folder or file of that name is never
    // deleted here.
    if (GetEntryKind(path) != EntryKind::Link) return false;
    const std::wstring wide = win32::WidePath(path);
    ClearAttribute(wide, FILE_ATTRIBUTE_READONLY);
    // A folder link carries the directory bit and goes with RemoveDirectoryW, which removes the
    // link and not its target's contents; a file symlink needs DeleteFileW.
    if (Attributes(wide) & FILE_ATTRIBUTE_DIRECTORY) return RemoveDirectoryW(wide.c_str()) != 0;
    return DeleteFileW(wide.c_str()) != 0;
}

// Keeps the path as given for Path() and child names, the wide form for system calls, and the
// handle that holds the folder.
struct OpenFolder::State {
    State(std::string folderPath, std::wstring widePath, HANDLE folderHandle)
        : path(std::move(folderPath)), wide(std::move(widePath)), handle(folderHandle) {}
    std::wstring Child(const std::wstring& name) const { return wide + L"\\" + name; }
    std::wstring Child(const std::string& name) const { return Child(win32::Widen(name)); }

    std::string path;
    std::wstring wide;  // long form, without a closing separator
    // Closed when the State is destroyed with its OpenFolder, which ends the hold.
    Handle handle;
};

namespace {

// Held so that others may read and write inside the folder but neither rename nor delete it:
// its path keeps naming this folder while the handle is open.
OpenFolder::Status OpenHeldFolder(const std::wstring& path, HANDLE& handle) {
    // Sharing read and write but not delete means no one can rename or delete the folder while it
    // is held; OpenEntry sees a link as itself.
    handle = OpenEntry(path, FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | SYNCHRONIZE, FILE_SHARE_READ | FILE_SHARE_WRITE);
    if (handle == INVALID_HANDLE_VALUE)
        return IsMissingError(GetLastError()) ? OpenFolder::Status::Missing : OpenFolder::Status::Failed;
    const EntryKind kind = KindOfHandle(handle);
    if (kind == EntryKind::Folder) return OpenFolder::Status::Opened;
    // Only a real folder keeps its handle; anything else is closed and reported by kind.
    CloseHandle(handle);
    handle = INVALID_HANDLE_VALUE;
    if (kind == EntryKind::Link) return OpenFolder::Status::Link;
    // None here means the kind query failed on an open handle.
    return kind == EntryKind::None ? OpenFolder::Status::Failed : OpenFolder::Status::NotFolder;
}

std::wstring WithoutClosingSeparator(std::wstring path) {
    while (path.size() > 3 && (path.back() == L'\\' || path.back() == L'/')) path.pop_back();
    return path;
}

}  // namespace

OpenFolder::OpenFolder(std::unique_ptr<State> state) : state_(std::move(state)) {}
OpenFolder::~OpenFolder() = default;

// The unnamed bool is not used on this platform; folder is set only when the result is Opened.
OpenFolder::Status OpenFolder::Open(const std::string& path, std::unique_ptr<OpenFolder>& folder, bool) {
    const std::wstring wide = WithoutClosingSeparator(win32::WidePath(path));
    HANDLE handle = INVALID_HANDLE_VALUE;
    const Status status = OpenHeldFolder(wide, handle);
    if (status == Status::Opened) folder = std::make_unique<OpenFolder>(std::make_unique<State>(path, wide, handle));
    return status;
}

const std::string& OpenFolder::Path() const { return state_->path; }

bool OpenFolder::List(std::vector<FolderEntry>& entries) {
    entries.clear();
    // The pattern is built from the held folder's path; the search goes by name, not through the
    // handle.
    const std::wstring pattern = state_->Child(std::wstring(L"*"));
    return ListMatches(pattern, entries);
}

OpenFolder::Status OpenFolder::OpenChild(const std::string& name, std::unique_ptr<OpenFolder>& child, bool) {
    const std::wstring wide = state_->Child(name);
    HANDLE handle = INVALID_HANDLE_VALUE;
    const Status status = OpenHeldFolder(wide, handle);
    if (status == Status::Opened)
        child = std::make_unique<OpenFolder>(std::make_unique<State>(state_->path + "\\" + name, wide, handle));
    return status;
}

void OpenFolder::MakeChangeable() { ClearAttribute(state_->wide, FILE_ATTRIBUTE_READONLY); }

// Goes through RemoveByHandle: a link goes as a link, read-only is overridden, and a missing entry
// counts as removed.
bool OpenFolder::RemoveEntry(const std::string& name) { return RemoveByHandle(state_->Child(name)); }

CreateFolderResult OpenFolder::CreateChild(const std::string& name) {
    // Maps errors as CreateFolder does, but for a name inside the held folder.
    if (CreateDirectoryW(state_->Child(name).c_str(), nullptr)) return CreateFolderResult::Created;
    switch (GetLastError()) {
        case ERROR_ALREADY_EXISTS: return CreateFolderResult::AlreadyExists;
        case ERROR_PATH_NOT_FOUND: return CreateFolderResult::ParentMissing;
        default: return CreateFolderResult::Failed;
    }
}

// Rights come from the target folder on Windows, so both kinds of access copy the same way.
bool OpenFolder::CopyFileIn(const std::string& source, const std::string& name, CopyAccess) {
    const std::wstring from = win32::WidePath(source);
    const std::wstring target = state_->Child(name);
    const std::wstring part = state_->Child(PartName(win32::Widen(name)));
    // Source and target being one file, by the same path or a hard link, is refused with
    // ERROR_INVALID_PARAMETER.
    if (SameFile(from, target)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    // A leftover of an earlier copy that was cut short goes first; the new one is made afresh.
    RemoveByHandle(part);
    // COPY_FILE_FAIL_IF_EXISTS makes the copy fail rather than write into something that
    // reappeared at the part name.
    if (!CopyFileExW(from.c_str(), part.c_str(), nullptr, nullptr, nullptr, COPY_FILE_FAIL_IF_EXISTS)) return false;
    // The copy is writable and visible whatever the source's attributes.
    bool ready = SetFileAttributesW(part.c_str(), FILE_ATTRIBUTE_NORMAL) != 0;
    if (ready) {
        // A link in the target's place goes as a link (a rename would not replace a folder link);
        // a read-only or hidden file loses the attributes that stop a replacing rename.
        if (KindOfEntry(target) == EntryKind::Link)
            ready = RemoveByHandle(target);
        else
            ClearReplaceBlockers(target);
    }
    // MOVEFILE_REPLACE_EXISTING swaps the finished copy in, so the target is only ever replaced by
    // a complete file.
    if (ready && MoveFileExW(part.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING)) return true;
    // The error is saved because RemoveByHandle overwrites it, and the part file is removed so no
    // leftover stays.
    const DWORD error = GetLastError();
    RemoveByHandle(part);
    SetLastError(error);
    return false;
}

bool OpenFolder::CopyLinkIn(const std::string& source, const std::string& name) {
    const std::wstring wideSource = win32::WidePath(source);
    const std::wstring target = state_->Child(name);
    std::vector<BYTE> data;
    // The source's raw reparse data, tag included, is reproduced, so the copy points where the
    // source does.
    if (!ReadReparseData(wideSource, data)) return false;
    // An earlier copy (a link) or a file of that name is replaced; a real folder is not.
    switch (KindOfEntry(target)) {
        case EntryKind::None: break;
        case EntryKind::Link:
        case EntryKind::File:
            if (!RemoveByHandle(target)) return false;
            break;
        // A real folder, or any other kind, stops the copy.
        default: return false;
    }
    // The new entry must be of the source's type: an empty folder for a folder link, an empty file
    // for a file link.
    const bool folder = (Attributes(wideSource) & FILE_ATTRIBUTE_DIRECTORY) != 0;
    if (folder) {
        if (!CreateDirectoryW(target.c_str(), nullptr)) return false;
    } else {
        // CREATE_NEW fails if something reappeared at the name; the handle closes before
        // SetReparseData opens the entry again.
        Handle file(CreateFileW(target.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr));
        if (!file.Valid()) return false;
    }
    if (SetReparseData(target, data)) return true;
    // An entry left without reparse data is removed rather than kept as a plain file or folder.
    RemoveByHandle(target);
    return false;
}

bool OpenFolder::CreateEmptyFile(const std::string& name) {
    const std::wstring path = state_->Child(name);
    Handle file(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (file.Valid()) return true;
    // An existing plain file counts as success; an existing link or folder of that name does not.
    return GetLastError() == ERROR_FILE_EXISTS && KindOfEntry(path) == EntryKind::File;
}

// Builds a junction's reparse buffer by hand and sets it on a newly created empty folder at link.
bool CreateFolderLink(const std::string& target, const std::string& link) {
    const std::wstring wideTarget = win32::Widen(target);
    std::wstring full(MAX_PATH, L'\0');
    // A junction stores a full path, so target is made absolute; a buffer that is too small gets
    // the needed size back, and the call is repeated at that size.
    DWORD length = GetFullPathNameW(wideTarget.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    if (length >= full.size()) {
        full.resize(length);
        length = GetFullPathNameW(wideTarget.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    }
    if (length == 0) return false;
    full.resize(length);
    const std::wstring substitute = L"\\??\\" + full;
    const size_t substituteBytes = substitute.size() * sizeof(wchar_t);
    const size_t printBytes = full.size() * sizeof(wchar_t);
    // Each name is followed by a two-byte null terminator. Example: full C:\d, 4 units, gives a
    // substitute of 8 units, 16 bytes, so pathBytes = 16 + 2 + 8 + 2 = 28.
    const size_t pathBytes = substituteBytes + sizeof(wchar_t) + printBytes + sizeof(wchar_t);
    std::vector<BYTE> data(sizeof(MountPointHeader) + pathBytes, 0);
    MountPointHeader header{};
    header.ReparseTag = IO_REPARSE_TAG_MOUNT_POINT;
    // Counts the four name fields plus the path bytes; for the example, 16 - 8 + 28 = 36.
    header.ReparseDataLength = static_cast<WORD>(sizeof(MountPointHeader) - kReparseHeaderSize + pathBytes);
    header.SubstituteNameOffset = 0;
    header.SubstituteNameLength = static_cast<WORD>(substituteBytes);
    // The print name starts after the substitute and its terminator, 16 + 2 = 18 in the example.
    header.PrintNameOffset = static_cast<WORD>(substituteBytes + sizeof(wchar_t));
    header.PrintNameLength = static_cast<WORD>(printBytes);
    std::memcpy(data.data(), &header, sizeof header);
    BYTE* paths = data.data() + sizeof header;
    std::memcpy(paths, substitute.data(), substituteBytes);
    // The terminators are left as zeros from the vector's initialisation.
    std::memcpy(paths + header.PrintNameOffset, full.data(), printBytes);

    const std::wstring wideLink = win32::WidePath(link);
    // The link folder must not already exist; it is created empty to take the reparse data.
    if (!CreateDirectoryW(wideLink.c_str(), nullptr)) return false;
    if (SetReparseData(wideLink, data)) return true;
    // On failure the empty folder is removed, so no plain folder stays in the link's place.
    RemoveDirectoryW(wideLink.c_str());
    return false;
}

bool IsMarkedReadOnly(const std::string& path) {
    const DWORD attributes = Attributes(win32::WidePath(path));
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY);
}

PrivateFolderResult CreatePrivateFolder(const std::string& path) {
    const std::wstring wide = win32::WidePath(path);
    if (CreateDirectoryW(wide.c_str(), nullptr)) return PrivateFolderResult::Created;
    if (GetLastError() != ERROR_ALREADY_EXISTS) return PrivateFolderResult::Failed;
    const DWORD attributes = Attributes(wide);
    if (attributes == INVALID_FILE_ATTRIBUTES) return PrivateFolderResult::Failed;
    // Any reparse point is refused here, not only symlinks and junctions as in the kind checks.
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return PrivateFolderResult::RefusedLink;
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) return PrivateFolderResult::RefusedNotFolder;
    return PrivateFolderResult::Existing;
}

bool PathsIgnoreCase() { return true; }

// Resolves the system and user folders listed below through the shell; a kind that fails or
// resolves empty is skipped.
std::vector<std::string> ProtectedFolders() {
    const int kinds[] = {CSIDL_WINDOWS,        CSIDL_SYSTEM,          CSIDL_SYSTEMX86,
                         CSIDL_PROGRAM_FILES,  CSIDL_PROGRAM_FILESX86, CSIDL_PROGRAM_FILES_COMMON,
                         CSIDL_COMMON_APPDATA, CSIDL_COMMON_DOCUMENTS, CSIDL_COMMON_DESKTOPDIRECTORY,
                         CSIDL_PROFILE,        CSIDL_PERSONAL,         CSIDL_DESKTOPDIRECTORY,
                         CSIDL_APPDATA,        CSIDL_LOCAL_APPDATA};
    std::vector<std::string> folders;
    for (const int kind : kinds) {
        wchar_t path[MAX_PATH] = {};
        if (SUCCEEDED(SHGetFolderPathW(nullptr, kind, nullptr, SHGFP_TYPE_CURRENT, path)) && path[0])
            folders.push_back(win32::Narrow(path));
    }
    wchar_t temp[MAX_PATH + 1] = {};
    // GetTempPathW's result ends in a backslash, unlike the shell paths.
    if (GetTempPathW(MAX_PATH + 1, temp)) folders.push_back(win32::Narrow(temp));
    return folders;
}

// Resolves the parent through a handle so the result names the real folder behind any links, then
// appends the last name unchanged; any failure gives an empty string.
std::string ResolvedParentPath(const std::string& path) {
    const auto [parent, name] = SplitPath(path);
    // Without FILE_FLAG_OPEN_REPARSE_POINT the open follows links, unlike OpenEntry.
    Handle folder(CreateFileW(win32::WidePath(parent).c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!folder.Valid()) return {};
    std::wstring resolved(1024, L'\0');
    // Flags 0 give the normalized path with a drive letter, prefixed \\?\; too small a buffer gets
    // the needed size back.
    DWORD length = GetFinalPathNameByHandleW(folder.Get(), resolved.data(), static_cast<DWORD>(resolved.size()), 0);
    if (length >= resolved.size()) {
        resolved.resize(length + 1);
        length = GetFinalPathNameByHandleW(folder.Get(), resolved.data(), static_cast<DWORD>(resolved.size()), 0);
    }
    if (length == 0 || length >= resolved.size()) return {};
    resolved.resize(length);
    std::string result = win32::Narrow(resolved);
    if (name.empty()) return result;
    // A drive root already ends in a backslash.
    if (result.back() != '\\') result += '\\';
    return result + name;
}

UniqueFile OpenFile(const std::string& path, const char* mode) {
    // Wide path and mode let names outside the current code page open.
    return UniqueFile(_wfopen(win32::WidePath(path).c_str(), win32::Widen(mode).c_str()));
}

long long FreeBytesOf(const std::string& folder) {
    ULARGE_INTEGER available{};
    // Bytes free to the calling user, which quotas may lower, or -1 on failure.
    if (!GetDiskFreeSpaceExW(win32::WidePath(folder).c_str(), &available, nullptr, nullptr)) return -1;
    return static_cast<long long>(available.QuadPart);
}

}  // namespace platform
