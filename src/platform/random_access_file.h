#pragma once
// A file read at any offset, from several threads at once, without a shared file position.
// Linux: pread(2) on a descriptor opened with O_CLOEXEC. Windows: ReadFile with an OVERLAPPED
// offset on a handle opened for shared reading (wide path).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace platform {

class RandomAccessFile {
public:
    // Null when the file cannot be opened for reading (or is not a regular file).
    static std::unique_ptr<RandomAccessFile> Open(const std::string& path);
    virtual ~RandomAccessFile() = default;

    std::uint64_t Size() const { return size_; }
    // Reads up to size bytes at offset; the number read (0 at the end), or -1 on an error.
    virtual long long ReadAt(std::uint64_t offset, void* data, std::size_t size) const = 0;

protected:
    explicit RandomAccessFile(std::uint64_t size) : size_(size) {}

private:
    const std::uint64_t size_;
};

}  // namespace platform
