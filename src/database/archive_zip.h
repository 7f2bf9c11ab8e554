#pragma once
// The zip inside an encrypted database archive (or a plain zip file) opened for minizip's reader:
// its bytes are read at any offset and decrypted on the way, so the decrypted zip never lies on
// the disk. Every Open gives a reader with a position of its own, so several threads may read
// one archive at once.
#include <unzip.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>

#include "database/archive_crypto.h"
#include "platform/random_access_file.h"

struct ZipCloser {
    void operator()(unzFile zip) const { unzClose(zip); }
};
using UniqueZip = std::unique_ptr<std::remove_pointer_t<unzFile>, ZipCloser>;

class ArchiveZip {
public:
    // The zip behind the archive's counter block, decrypted with the password; null when the file
    // cannot be read, is shorter than a counter block, or the cipher is not available.
    static std::unique_ptr<ArchiveZip> OpenEncrypted(const std::string& archive, const std::string& password);
    // A plain zip file.
    static std::unique_ptr<ArchiveZip> OpenPlain(const std::string& zip);

    // A new reader; null when the bytes are not a zip archive (a wrong password, a file cut short).
    UniqueZip Open() const;

    std::uint64_t Size() const { return size_; }
    // The furthest any reader has read, for showing progress.
    std::uint64_t FurthestRead() const { return furthest_.load(); }

private:
    ArchiveZip(std::unique_ptr<platform::RandomAccessFile> file, std::uint64_t start, std::optional<ArchiveCipher> cipher);
    friend struct ArchiveZipAccess;

    std::unique_ptr<platform::RandomAccessFile> file_;
    std::uint64_t start_;  // where the zip begins in the file
    std::uint64_t size_;
    std::optional<ArchiveCipher> cipher_;
    mutable std::atomic<std::uint64_t> furthest_{0};
};

// A link stored in the zip: Unix mode S_IFLNK, or a Windows reparse point.
bool IsLinkEntry(const unz_file_info64& info);
