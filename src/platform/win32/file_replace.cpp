#include "platform/file_replace.h"

#include <windows.h>

#include <algorithm>
#include <string>

#include "platform/win32/handle.h"
#include "platform/win32/wide.h"
#include "platform/write_faults.h"

namespace platform {
namespace {

using win32::Handle;

constexpr DWORD kMarks = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_READONLY;

// Writes all of data at the handle's position; a disk that fills up part-way leaves the bytes that
// fitted, as a real short write does.
bool WriteAll(HANDLE file, std::string_view data) {
    const std::size_t allowed = write_faults::BytesTaken(data.size());
    for (std::size_t done = 0; done < allowed;) {
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(allowed - done, 1u << 30));
        DWORD written = 0;
        if (!WriteFile(file, data.data() + done, chunk, &written, nullptr)) return false;
        done += written;
    }
    if (allowed < data.size()) {
        SetLastError(ERROR_DISK_FULL);
        return false;
    }
    return true;
}

bool IsPlainFile(DWORD attributes) {
    return attributes != INVALID_FILE_ATTRIBUTES &&
           !(attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT));
}

// A name beside path that nothing has, ending in suffix.
std::wstring FreeNameBeside(const std::wstring& path, const wchar_t* suffix) {
    static LONG counter = 0;
    for (;;) {
        std::wstring name = path + L".tarnel-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                            std::to_wstring(InterlockedIncrement(&counter)) + suffix;
        if (GetFileAttributesW(name.c_str()) == INVALID_FILE_ATTRIBUTES) return name;
    }
}

// Creates name (never replacing anything) holding contents, flushed to the disk; on failure no
// file of that name is left.
bool WriteCreatedFile(const std::wstring& name, std::string_view contents) {
    Handle file(CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.Valid()) return false;
    const bool written = WriteAll(file.Get(), contents) && FlushFileBuffers(file.Get());
    const DWORD error = GetLastError();
    CloseHandle(file.Release());
    if (written) return true;
    DeleteFileW(name.c_str());
    SetLastError(error);
    return false;
}

// ReplaceFileW with a backup name: whatever step fails, the old file keeps or gets back its name.
ReplaceResult ReplaceWith(const std::wstring& path, const std::wstring& replacement) {
    const std::wstring backup = FreeNameBeside(path, L".old");
    if (ReplaceFileW(path.c_str(), replacement.c_str(), backup.c_str(), 0, nullptr, nullptr)) {
        DeleteFileW(backup.c_str());
        return ReplaceResult::Replaced;
    }
    const DWORD error = GetLastError();
    // The old file was moved to the backup name but the new one could not take its place.
    if (error == ERROR_UNABLE_TO_MOVE_REPLACEMENT_2) MoveFileExW(backup.c_str(), path.c_str(), 0);
    DeleteFileW(replacement.c_str());
    if (GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES) return ReplaceResult::Failed;
    // The old file is in place: held open without shared deletion, or its rights do not let them be
    // carried over. It may still be written through its name.
    return ReplaceResult::NotReplaceable;
}

ReplaceResult CreateWithContents(const std::wstring& path, std::string_view contents) {
    const std::wstring name = FreeNameBeside(path, L".new");
    if (!WriteCreatedFile(name, contents)) return ReplaceResult::Failed;
    if (MoveFileExW(name.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return ReplaceResult::Replaced;
    DeleteFileW(name.c_str());
    return ReplaceResult::Failed;
}

}  // namespace

ReplaceResult ReplaceFileContents(const std::string& path, std::string_view contents, bool createMissing) {
    const std::wstring wide = win32::Widen(path);
    const DWORD attributes = GetFileAttributesW(wide.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD error = GetLastError();
        if (createMissing && (error == ERROR_FILE_NOT_FOUND)) return CreateWithContents(wide, contents);
        return ReplaceResult::Failed;
    }
    if (!IsPlainFile(attributes)) return ReplaceResult::Failed;
    if (write_faults::ReplaceRefused()) return ReplaceResult::NotReplaceable;

    const std::wstring replacement = FreeNameBeside(wide, L".new");
    if (!WriteCreatedFile(replacement, contents)) {
        const DWORD error = GetLastError();
        return error == ERROR_ACCESS_DENIED || error == ERROR_WRITE_PROTECT ? ReplaceResult::NotReplaceable
                                                                              : ReplaceResult::Failed;
    }
    // A hidden or system file cannot be replaced by a file without those marks (nor can a
    // read-only one at all); the replacement takes over the attributes, so they are set back after.
    const DWORD marks = attributes & kMarks;
    if (marks && !SetFileAttributesW(wide.c_str(), (attributes & ~kMarks) ? (attributes & ~kMarks) : FILE_ATTRIBUTE_NORMAL)) {
        DeleteFileW(replacement.c_str());
        return ReplaceResult::NotReplaceable;
    }
    const ReplaceResult result = ReplaceWith(wide, replacement);
    if (marks) SetFileAttributesW(wide.c_str(), attributes);
    return result;
}

bool OverwriteFileInPlace(const std::string& path, std::string_view contents) {
    const std::wstring wide = win32::Widen(path);
    if (!IsPlainFile(GetFileAttributesW(wide.c_str()))) return false;
    Handle file(CreateFileW(wide.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                            FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!file.Valid()) return false;
    if (!WriteAll(file.Get(), contents) || !SetEndOfFile(file.Get()) || !FlushFileBuffers(file.Get())) return false;
    return CloseHandle(file.Release()) != 0;
}

bool WriteNewFile(const std::string& path, std::string_view contents) {
    return WriteCreatedFile(win32::Widen(path), contents);
}

bool SwapInFileContents(const std::string& path, std::string_view contents) {
    const std::wstring wide = win32::Widen(path);
    const std::wstring name = FreeNameBeside(wide, L".new");
    Handle file(CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.Valid()) return false;
    const bool written = WriteAll(file.Get(), contents);
    CloseHandle(file.Release());
    if (written && MoveFileExW(name.c_str(), wide.c_str(), MOVEFILE_REPLACE_EXISTING)) return true;
    DeleteFileW(name.c_str());
    return false;
}

}  // namespace platform
