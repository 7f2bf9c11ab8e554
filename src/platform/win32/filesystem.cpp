#include "platform/filesystem.h"

#include <windows.h>
#include <winioctl.h>

#include <cctype>
#include <cstddef>
#include <cstring>
#include <vector>

#include "platform/win32/handle.h"
#include "platform/win32/wide.h"

namespace platform {
namespace {

using win32::Handle;

bool IsLinkTag(DWORD tag) { return tag == IO_REPARSE_TAG_SYMLINK || tag == IO_REPARSE_TAG_MOUNT_POINT; }

EntryKind KindOf(DWORD attributes, DWORD reparseTag) {
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) && IsLinkTag(reparseTag)) return EntryKind::Link;
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return EntryKind::Folder;
    return EntryKind::File;
}

DWORD Attributes(const std::wstring& path) { return GetFileAttributesW(path.c_str()); }

bool ClearAttribute(const std::wstring& path, DWORD attribute) {
    const DWORD attributes = Attributes(path);
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & attribute)) return true;
    const DWORD rest = attributes & ~attribute & ~FILE_ATTRIBUTE_DIRECTORY;
    return SetFileAttributesW(path.c_str(), rest ? rest : FILE_ATTRIBUTE_NORMAL) != 0;
}

// The reparse point itself, not what it points to.
HANDLE OpenReparsePoint(const std::wstring& path, DWORD access) {
    return CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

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
    WORD ReparseDataLength;
    WORD Reserved;
    WORD SubstituteNameOffset;
    WORD SubstituteNameLength;
    WORD PrintNameOffset;
    WORD PrintNameLength;
};
constexpr size_t kReparseHeaderSize = 8;  // tag, data length, reserved

}  // namespace

char FolderSeparator() { return '\\'; }

bool IsAbsolutePath(const std::string& path) {
    return path.size() >= 2 && path[1] == ':' && std::isalpha(static_cast<unsigned char>(path[0]));
}

EntryKind GetEntryKind(const std::string& path) {
    const std::wstring wide = win32::Widen(path);
    const DWORD attributes = Attributes(wide);
    if (attributes == INVALID_FILE_ATTRIBUTES) return EntryKind::None;
    DWORD tag = 0;
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
        WIN32_FIND_DATAW data{};
        HANDLE find = FindFirstFileW(wide.c_str(), &data);
        if (find != INVALID_HANDLE_VALUE) {
            tag = data.dwReserved0;
            FindClose(find);
        }
    }
    return KindOf(attributes, tag);
}

bool ListFolder(const std::string& folder, std::vector<FolderEntry>& entries) {
    entries.clear();
    std::wstring pattern = win32::Widen(folder);
    if (pattern.empty() || (pattern.back() != L'\\' && pattern.back() != L'/')) pattern += L'\\';
    pattern += L'*';
    WIN32_FIND_DATAW data{};
    HANDLE find = FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &data, FindExSearchNameMatch, nullptr,
                                   FIND_FIRST_EX_LARGE_FETCH);
    if (find == INVALID_HANDLE_VALUE) return GetLastError() == ERROR_FILE_NOT_FOUND;
    do {
        const std::wstring name = data.cFileName;
        if (name == L"." || name == L"..") continue;
        entries.push_back({win32::Narrow(name), KindOf(data.dwFileAttributes, data.dwReserved0)});
    } while (FindNextFileW(find, &data));
    FindClose(find);
    return true;
}

CreateFolderResult CreateFolder(const std::string& path) {
    if (CreateDirectoryW(win32::Widen(path).c_str(), nullptr)) return CreateFolderResult::Created;
    switch (GetLastError()) {
        case ERROR_ALREADY_EXISTS: return CreateFolderResult::AlreadyExists;
        case ERROR_PATH_NOT_FOUND: return CreateFolderResult::ParentMissing;
        default: return CreateFolderResult::Failed;
    }
}

bool SetFolderHidden(const std::string& path, bool hidden) {
    return SetFileAttributesW(win32::Widen(path).c_str(), hidden ? FILE_ATTRIBUTE_HIDDEN : FILE_ATTRIBUTE_NORMAL) != 0;
}

bool IsHidden(const std::string& path) {
    const DWORD attributes = Attributes(win32::Widen(path));
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_HIDDEN);
}

RemoveFolderResult RemoveEmptyFolder(const std::string& path) {
    const std::wstring wide = win32::Widen(path);
    if (RemoveDirectoryW(wide.c_str())) return RemoveFolderResult::Removed;
    DWORD error = GetLastError();
    if (error == ERROR_ACCESS_DENIED && ClearAttribute(wide, FILE_ATTRIBUTE_READONLY)) {
        if (RemoveDirectoryW(wide.c_str())) return RemoveFolderResult::Removed;
        error = GetLastError();
    }
    return error == ERROR_DIR_NOT_EMPTY ? RemoveFolderResult::NotEmpty : RemoveFolderResult::Failed;
}

void MakeFolderChangeable(const std::string& path) { ClearAttribute(win32::Widen(path), FILE_ATTRIBUTE_READONLY); }

bool RemoveFile(const std::string& path) {
    const std::wstring wide = win32::Widen(path);
    ClearAttribute(wide, FILE_ATTRIBUTE_READONLY);
    return DeleteFileW(wide.c_str()) != 0;
}

bool RemoveLink(const std::string& path) {
    if (GetEntryKind(path) != EntryKind::Link) return false;
    const std::wstring wide = win32::Widen(path);
    ClearAttribute(wide, FILE_ATTRIBUTE_READONLY);
    if (Attributes(wide) & FILE_ATTRIBUTE_DIRECTORY) return RemoveDirectoryW(wide.c_str()) != 0;
    return DeleteFileW(wide.c_str()) != 0;
}

bool CopyFileReplacing(const std::string& source, const std::string& target) {
    const std::wstring wideTarget = win32::Widen(target);
    // CopyFile would write through a link in the target's place and refuses read-only and
    // hidden targets.
    if (GetEntryKind(target) == EntryKind::Link && !RemoveLink(target)) return false;
    ClearAttribute(wideTarget, FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN);
    if (!CopyFileW(win32::Widen(source).c_str(), wideTarget.c_str(), FALSE)) return false;
    return SetFileAttributesW(wideTarget.c_str(), FILE_ATTRIBUTE_NORMAL) != 0;
}

bool CopyLink(const std::string& source, const std::string& target) {
    const std::wstring wideSource = win32::Widen(source);
    const std::wstring wideTarget = win32::Widen(target);
    std::vector<BYTE> data(MAXIMUM_REPARSE_DATA_BUFFER_SIZE);
    DWORD size = 0;
    {
        Handle link(OpenReparsePoint(wideSource, FILE_READ_ATTRIBUTES));
        if (!link.Valid()) return false;
        if (!DeviceIoControl(link.Get(), FSCTL_GET_REPARSE_POINT, nullptr, 0, data.data(),
                             static_cast<DWORD>(data.size()), &size, nullptr))
            return false;
    }
    data.resize(size);
    const bool folder = (Attributes(wideSource) & FILE_ATTRIBUTE_DIRECTORY) != 0;
    if (folder) {
        if (!CreateDirectoryW(wideTarget.c_str(), nullptr)) return false;
    } else {
        Handle file(CreateFileW(wideTarget.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr));
        if (!file.Valid()) return false;
    }
    if (SetReparseData(wideTarget, data)) return true;
    if (folder)
        RemoveDirectoryW(wideTarget.c_str());
    else
        DeleteFileW(wideTarget.c_str());
    return false;
}

bool CreateFolderLink(const std::string& target, const std::string& link) {
    const std::wstring wideTarget = win32::Widen(target);
    std::wstring full(MAX_PATH, L'\0');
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
    const size_t pathBytes = substituteBytes + sizeof(wchar_t) + printBytes + sizeof(wchar_t);
    std::vector<BYTE> data(sizeof(MountPointHeader) + pathBytes, 0);
    MountPointHeader header{};
    header.ReparseTag = IO_REPARSE_TAG_MOUNT_POINT;
    header.ReparseDataLength = static_cast<WORD>(sizeof(MountPointHeader) - kReparseHeaderSize + pathBytes);
    header.SubstituteNameOffset = 0;
    header.SubstituteNameLength = static_cast<WORD>(substituteBytes);
    header.PrintNameOffset = static_cast<WORD>(substituteBytes + sizeof(wchar_t));
    header.PrintNameLength = static_cast<WORD>(printBytes);
    std::memcpy(data.data(), &header, sizeof header);
    BYTE* paths = data.data() + sizeof header;
    std::memcpy(paths, substitute.data(), substituteBytes);
    std::memcpy(paths + header.PrintNameOffset, full.data(), printBytes);

    const std::wstring wideLink = win32::Widen(link);
    if (!CreateDirectoryW(wideLink.c_str(), nullptr)) return false;
    if (SetReparseData(wideLink, data)) return true;
    RemoveDirectoryW(wideLink.c_str());
    return false;
}

bool IsMarkedReadOnly(const std::string& path) {
    const DWORD attributes = Attributes(win32::Widen(path));
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY);
}

PrivateFolderResult CreatePrivateFolder(const std::string& path) {
    const std::wstring wide = win32::Widen(path);
    if (CreateDirectoryW(wide.c_str(), nullptr)) return PrivateFolderResult::Created;
    if (GetLastError() != ERROR_ALREADY_EXISTS) return PrivateFolderResult::Failed;
    const DWORD attributes = Attributes(wide);
    if (attributes == INVALID_FILE_ATTRIBUTES) return PrivateFolderResult::Failed;
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return PrivateFolderResult::RefusedLink;
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) return PrivateFolderResult::RefusedNotFolder;
    return PrivateFolderResult::Existing;
}

UniqueFile OpenFile(const std::string& path, const char* mode) {
    return UniqueFile(_wfopen(win32::Widen(path).c_str(), win32::Widen(mode).c_str()));
}

}  // namespace platform
