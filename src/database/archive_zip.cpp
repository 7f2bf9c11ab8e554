/*
 * Connects ArchiveZip to minizip's 64-bit file callbacks. unzOpen2_64 passes the ArchiveZip as the
 * opaque pointer, and each opened stream gets a Reader with its own position. Read takes bytes
 * from the file at start_ plus that position, decrypts them with the cipher at the same
 * zip-relative offset and raises the shared furthest_ mark. Seek and Tell move only the Reader's
 * position, and writes are refused. IsLinkEntry reads an entry's host and attribute bits to spot
 * links.
 */
#include "database/archive_zip.h"

#include <algorithm>

struct ArchiveZipAccess {
    struct Reader {
        const ArchiveZip* zip;
        std::uint64_t position = 0;
        bool error = false;
    };

    static voidpf ZCALLBACK Open(voidpf opaque, const void*, int mode) {
        // Any mode except plain reading gives no stream, so minizip fails to open the archive for
        // writing.
        if ((mode & ZLIB_FILEFUNC_MODE_READWRITEFILTER) != ZLIB_FILEFUNC_MODE_READ) return nullptr;
        return new Reader{static_cast<const ArchiveZip*>(opaque)};
    }

    static uLong ZCALLBACK Read(voidpf, voidpf stream, void* data, uLong size) {
        auto* reader = static_cast<Reader*>(stream);
        const ArchiveZip& zip = *reader->zip;
        // A read at or past the end returns 0, which minizip takes as end of file.
        if (reader->position >= zip.size_) return 0;
        const auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>(size, zip.size_ - reader->position));
        const long long got = zip.file_->ReadAt(zip.start_ + reader->position, data, wanted);
        if (got < 0) {
            reader->error = true;
            return 0;
        }
        // The reader's position counts from the start of the zip, which is the payload offset the
        // cipher expects. Only the bytes actually read are decrypted.
        if (zip.cipher_) zip.cipher_->Apply(reader->position, static_cast<std::uint8_t*>(data), static_cast<std::size_t>(got));
        reader->position += static_cast<std::uint64_t>(got);
        // Raises furthest_ only when this reader has gone further. When the exchange fails, seen
        // is reloaded, and the loop ends once another reader's mark is already at least this far.
        for (std::uint64_t seen = zip.furthest_.load();
             seen < reader->position && !zip.furthest_.compare_exchange_weak(seen, reader->position);) {
        }
        return static_cast<uLong>(got);
    }

    static uLong ZCALLBACK WriteNothing(voidpf, voidpf, const void*, uLong) { return 0; }

    static ZPOS64_T ZCALLBACK Tell(voidpf, voidpf stream) { return static_cast<Reader*>(stream)->position; }

    static long ZCALLBACK Seek(voidpf, voidpf stream, ZPOS64_T offset, int origin) {
        auto* reader = static_cast<Reader*>(stream);
        const std::uint64_t size = reader->zip->size_;
        std::uint64_t base = 0;
        if (origin == ZLIB_FILEFUNC_SEEK_CUR) base = reader->position;
        else if (origin == ZLIB_FILEFUNC_SEEK_END) base = size;
        else if (origin != ZLIB_FILEFUNC_SEEK_SET) return -1;
        // Positions past the end are refused. The check is written as a subtraction so that base +
        // offset cannot overflow. With size 100, SEEK_END with offset 0 is allowed, but offset 1
        // returns -1.
        if (base > size || offset > size - base) return -1;
        reader->position = base + offset;
        return 0;
    }

    static int ZCALLBACK Close(voidpf, voidpf stream) {
        delete static_cast<Reader*>(stream);
        return 0;
    }

    // The error flag is set only by a failed ReadAt and then stays set for the life of this
    // reader.
    static int ZCALLBACK TestError(voidpf, voidpf stream) { return static_cast<Reader*>(stream)->error ? 1 : 0; }
};

// size_ assumes the file is at least start bytes long; OpenEncrypted checks this, and OpenPlain
// starts at 0.
ArchiveZip::ArchiveZip(std::unique_ptr<platform::RandomAccessFile> file, std::uint64_t start,
                       std::optional<ArchiveCipher> cipher)
    : file_(std::move(file)), start_(start), size_(file_->Size() - start), cipher_(std::move(cipher)) {}

std::unique_ptr<ArchiveZip> ArchiveZip::OpenEncrypted(const std::string& archive, const std::string& password) {
    auto file = platform::RandomAccessFile::Open(archive);
    CounterBlock counter{};
    if (!file || file->Size() < counter.size() ||
        file->ReadAt(0, counter.data(), counter.size()) != static_cast<long long>(counter.size()))
        return nullptr;
    auto cipher = ArchiveCipher::Create(password, counter);
    if (!cipher) return nullptr;
    return std::unique_ptr<ArchiveZip>(new ArchiveZip(std::move(file), counter.size(), std::move(cipher)));
}

std::unique_ptr<ArchiveZip> ArchiveZip::OpenPlain(const std::string& zip) {
    auto file = platform::RandomAccessFile::Open(zip);
    if (!file) return nullptr;
    return std::unique_ptr<ArchiveZip>(new ArchiveZip(std::move(file), 0, std::nullopt));
}

UniqueZip ArchiveZip::Open() const {
    // this becomes the opaque pointer handed to Open; the cast drops const only because minizip's
    // field is untyped.
    zlib_filefunc64_def functions{ArchiveZipAccess::Open,  ArchiveZipAccess::Read,  ArchiveZipAccess::WriteNothing,
                                  ArchiveZipAccess::Tell,  ArchiveZipAccess::Seek,  ArchiveZipAccess::Close,
                                  ArchiveZipAccess::TestError, const_cast<ArchiveZip*>(this)};
    // The name is passed only to Open, which ignores it.
    return UniqueZip(unzOpen2_64("archive", &functions));
}

bool IsLinkEntry(const unz_file_info64& info) {
    constexpr unsigned long kUnixHost = 3, kTypeMask = 0170000, kLinkType = 0120000, kReparsePoint = 0x400;
    // A made-by host of 3 is Unix, and then the upper 16 bits of the external attributes hold the
    // file mode; 0120000 is its link type.
    if ((info.version >> 8) == kUnixHost && ((info.external_fa >> 16) & kTypeMask) == kLinkType) return true;
    // The low bits hold the Windows attributes. The reparse-point bit is checked whatever host
    // made the entry.
    return (info.external_fa & kReparsePoint) != 0;
}
