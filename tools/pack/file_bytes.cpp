/*
 * Reads a file whole through RandomAccessFile: bytes is sized to the file first, then filled by
 * ReadAt calls that may each return less than asked.
 */
#include "pack/file_bytes.h"

#include "platform/random_access_file.h"

bool ReadWholeFile(const std::string& path, std::string& bytes) {
    const auto file = platform::RandomAccessFile::Open(path);
    if (!file) return false;
    bytes.resize(static_cast<std::size_t>(file->Size()));
    std::size_t done = 0;
    while (done < bytes.size()) {
        const long long got = file->ReadAt(done, bytes.data() + done, bytes.size() - done);
        // A zero or negative read, as when the file shrank, fails and leaves bytes partly filled.
        if (got <= 0) return false;
        done += static_cast<std::size_t>(got);
    }
    return true;
}
