/*
 * Opens an existing disk file for reading and serves reads at any offset through a handle held for
 * the object's lifetime and closed by its destructor. The file's size is taken once, when it is
 * opened.
 */
#include "platform/random_access_file.h"

#include <windows.h>

#include "platform/win32/wide.h"

namespace platform {
namespace {

class WindowsRandomAccessFile : public RandomAccessFile {
public:
    WindowsRandomAccessFile(HANDLE file, std::uint64_t size) : RandomAccessFile(size), file_(file) {}
    ~WindowsRandomAccessFile() override { CloseHandle(file_); }

    long long ReadAt(std::uint64_t offset, void* data, std::size_t size) const override {
        OVERLAPPED at{};
        // The 64-bit offset is split into halves: 0x100000010 gives Offset 0x10 and OffsetHigh 1.
        at.Offset = static_cast<DWORD>(offset & 0xFFFFFFFFu);
        at.OffsetHigh = static_cast<DWORD>(offset >> 32);
        DWORD got = 0;
        // One read asks for at most 1 GiB, so a larger size gets a count below what was asked.
        const DWORD wanted = size > 0x40000000u ? 0x40000000u : static_cast<DWORD>(size);
        if (!ReadFile(file_, data, wanted, &got, &at)) return GetLastError() == ERROR_HANDLE_EOF ? 0 : -1;
        return got;
    }

private:
    HANDLE file_;
};

}  // namespace

std::unique_ptr<RandomAccessFile> RandomAccessFile::Open(const std::string& path) {
    HANDLE file = CreateFileW(win32::WidePath(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (file == INVALID_HANDLE_VALUE) return nullptr;
    LARGE_INTEGER size{};
    // Pipes, consoles and other non-disk handles are refused, since they have no fixed size to
    // report.
    if (GetFileType(file) != FILE_TYPE_DISK || !GetFileSizeEx(file, &size)) {
        CloseHandle(file);
        return nullptr;
    }
    return std::make_unique<WindowsRandomAccessFile>(file, static_cast<std::uint64_t>(size.QuadPart));
}

}  // namespace platform
