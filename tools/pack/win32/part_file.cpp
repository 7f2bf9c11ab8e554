/*
 * Implements PartFile with a Windows file handle: the part file is created or truncated with no
 * sharing, written at explicit offsets, flushed and closed, then moved onto the target. Handle
 * holds INVALID_HANDLE_VALUE once closed, so Close can be called again and later writes fail.
 * Commit must follow the writes; the destructor deletes a part file that was not committed.
 * CopyModeFrom has nothing to copy here and reports success.
 */
#include "pack/part_file.h"

#include <windows.h>

#include "platform/win32/wide.h"

using platform::win32::WidePath;

struct PartFile::Handle {
    HANDLE file = INVALID_HANDLE_VALUE;
};

namespace {

std::string Reason(DWORD code) {
    wchar_t* text = nullptr;
    FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                   nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::string reason = text ? platform::win32::Narrow(text) : "error " + std::to_string(code);
    if (text) LocalFree(text);
    // System messages end in a period and a line break; these are cut because callers add their
    // own period.
    while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r' || reason.back() == '.'))
        reason.pop_back();
    return reason;
}

}  // namespace

std::unique_ptr<PartFile> PartFile::Create(const std::string& target, std::string& error) {
    const std::string part = target + ".part";
    // CREATE_ALWAYS overwrites a part file left by an earlier run, and share mode 0 keeps other
    // processes from opening it while it is held.
    const HANDLE file = CreateFileW(WidePath(part).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        error = "Cannot create " + part + ": " + Reason(GetLastError()) + ".";
        return nullptr;
    }
    auto handle = std::make_unique<Handle>();
    handle->file = file;
    return std::unique_ptr<PartFile>(new PartFile(target, std::move(handle)));
}

PartFile::PartFile(std::string target, std::unique_ptr<Handle> handle)
    : target_(std::move(target)), part_(target_ + ".part"), handle_(std::move(handle)) {}

PartFile::~PartFile() {
    Close();
    if (!committed_) DeleteFileW(WidePath(part_).c_str());
}

bool PartFile::WriteAt(std::uint64_t offset, const void* data, std::size_t size) {
    const auto* bytes = static_cast<const char*>(data);
    while (size > 0) {
        if (handle_->file == INVALID_HANDLE_VALUE) return false;
        OVERLAPPED at{};
        // The 64-bit offset is split across the two OVERLAPPED fields; the handle is not opened
        // for overlapped use, so each write completes before WriteFile returns.
        at.Offset = static_cast<DWORD>(offset & 0xFFFFFFFFu);
        at.OffsetHigh = static_cast<DWORD>(offset >> 32);
        // WriteFile takes a DWORD count, so a large buffer is written in chunks of at most 1 GiB.
        const DWORD chunk = size > 0x40000000u ? 0x40000000u : static_cast<DWORD>(size);
        DWORD written = 0;
        // A write of zero bytes counts as failure so the loop cannot spin.
        if (!WriteFile(handle_->file, bytes, chunk, &written, &at) || written == 0) return false;
        bytes += written;
        size -= written;
        offset += written;
    }
    return true;
}

bool PartFile::CopyModeFrom(const std::string&) { return true; }

bool PartFile::Close() {
    if (handle_->file == INVALID_HANDLE_VALUE) return true;
    const bool flushed = FlushFileBuffers(handle_->file) != 0;
    const bool closed = CloseHandle(handle_->file) != 0;
    // The handle is cleared even when closing fails, so the destructor does not close it a second
    // time.
    handle_->file = INVALID_HANDLE_VALUE;
    return flushed && closed;
}

bool PartFile::Commit(bool replace, std::string& error) {
    if (!Close()) {
        error = "Cannot write " + part_ + ": " + Reason(GetLastError()) + ".";
        return false;
    }
    // MOVEFILE_WRITE_THROUGH makes the call return only after the move is on disk; without
    // MOVEFILE_REPLACE_EXISTING an existing target makes the move fail.
    const DWORD flags = MOVEFILE_WRITE_THROUGH | (replace ? MOVEFILE_REPLACE_EXISTING : 0);
    if (!MoveFileExW(WidePath(part_).c_str(), WidePath(target_).c_str(), flags)) {
        const DWORD code = GetLastError();
        // Either code can report an existing target, and both give the --force message.
        error = code == ERROR_ALREADY_EXISTS || code == ERROR_FILE_EXISTS
                    ? target_ + " exists already; give --force to replace it."
                    : "Cannot rename " + part_ + " to " + target_ + ": " + Reason(code) + ".";
        return false;
    }
    committed_ = true;
    return true;
}

bool NameExists(const std::string& path) {
    // Any attributes at all mean the name exists, whether it is a file or a folder.
    return GetFileAttributesW(WidePath(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}
