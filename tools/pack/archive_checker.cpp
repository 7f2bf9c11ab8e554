#include "pack/archive_checker.h"

#include <unzip.h>

#include <algorithm>
#include <memory>

#include "database/archive_crypto.h"
#include "database/encrypted_archive.h"
#include "pack/archive_maker.h"
#include "platform/random_access_file.h"

namespace {

constexpr std::size_t kLongestEntryName = 4096;

// The zip's bytes behind the counter block, decrypted as minizip reads them.
struct DecryptingSource {
    const platform::RandomAccessFile* file = nullptr;
    const ArchiveCipher* cipher = nullptr;
    std::uint64_t size = 0;
    std::uint64_t position = 0;
    std::uint64_t furthest = 0;
    bool error = false;
};

voidpf ZCALLBACK OpenSource(voidpf opaque, const void*, int mode) {
    if ((mode & ZLIB_FILEFUNC_MODE_READWRITEFILTER) != ZLIB_FILEFUNC_MODE_READ) return nullptr;
    return opaque;
}

uLong ZCALLBACK ReadSource(voidpf, voidpf stream, void* data, uLong size) {
    auto* source = static_cast<DecryptingSource*>(stream);
    if (source->position >= source->size) return 0;
    const auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>(size, source->size - source->position));
    const long long got = source->file->ReadAt(kArchiveCounterBlockSize + source->position, data, wanted);
    if (got < 0) {
        source->error = true;
        return 0;
    }
    source->cipher->Apply(source->position, static_cast<std::uint8_t*>(data), static_cast<std::size_t>(got));
    source->position += static_cast<std::uint64_t>(got);
    source->furthest = std::max(source->furthest, source->position);
    return static_cast<uLong>(got);
}

uLong ZCALLBACK WriteNothing(voidpf, voidpf, const void*, uLong) { return 0; }

ZPOS64_T ZCALLBACK TellSource(voidpf, voidpf stream) { return static_cast<DecryptingSource*>(stream)->position; }

long ZCALLBACK SeekSource(voidpf, voidpf stream, ZPOS64_T offset, int origin) {
    auto* source = static_cast<DecryptingSource*>(stream);
    std::uint64_t base = 0;
    if (origin == ZLIB_FILEFUNC_SEEK_CUR) base = source->position;
    else if (origin == ZLIB_FILEFUNC_SEEK_END) base = source->size;
    else if (origin != ZLIB_FILEFUNC_SEEK_SET) return -1;
    if (base > source->size || offset > source->size - base) return -1;
    source->position = base + offset;
    return 0;
}

int ZCALLBACK CloseSource(voidpf, voidpf) { return 0; }

int ZCALLBACK SourceError(voidpf, voidpf stream) { return static_cast<DecryptingSource*>(stream)->error ? 1 : 0; }

struct ZipCloser {
    void operator()(unzFile zip) const { unzClose(zip); }
};
using UniqueZip = std::unique_ptr<std::remove_pointer_t<unzFile>, ZipCloser>;

// A link stored in the zip, as the launcher recognises one: Unix mode S_IFLNK, or a Windows
// reparse point.
bool IsLinkEntry(const unz_file_info64& info) {
    constexpr unsigned long kUnixHost = 3, kTypeMask = 0170000, kLinkType = 0120000, kReparsePoint = 0x400;
    if ((info.version >> 8) == kUnixHost && ((info.external_fa >> 16) & kTypeMask) == kLinkType) return true;
    return (info.external_fa & kReparsePoint) != 0;
}

// Reads the current entry to its end; the checksum is compared when it is closed.
bool ReadsIntact(unzFile zip, std::vector<char>& buffer) {
    if (unzOpenCurrentFile(zip) != UNZ_OK) return false;
    int got = 0;
    while ((got = unzReadCurrentFile(zip, buffer.data(), static_cast<unsigned>(buffer.size()))) > 0) {
    }
    const int closed = unzCloseCurrentFile(zip);
    return got == 0 && closed == UNZ_OK;
}

bool StartsWith(const std::string& text, const std::string& prefix) { return text.rfind(prefix, 0) == 0; }

}  // namespace

std::size_t CheckResult::Count(CheckedEntry::Problem problem) const {
    return static_cast<std::size_t>(
        std::count_if(entries.begin(), entries.end(), [&](const CheckedEntry& e) { return e.problem == problem; }));
}

CheckResult CheckArchive(const std::string& archive, const std::string& password,
                         const std::function<void(std::uint64_t, std::uint64_t)>& progress) {
    CheckResult result;
    const auto file = platform::RandomAccessFile::Open(archive);
    CounterBlock counter{};
    if (!file || file->Size() < counter.size() ||
        file->ReadAt(0, counter.data(), counter.size()) != static_cast<long long>(counter.size()))
        return result;
    const auto cipher = ArchiveCipher::Create(password, counter);
    if (!cipher) return result;
    DecryptingSource source{file.get(), &*cipher, file->Size() - counter.size()};
    zlib_filefunc64_def functions{OpenSource, ReadSource, WriteNothing, TellSource, SeekSource, CloseSource, SourceError,
                                  &source};
    const UniqueZip zip(unzOpen2_64("archive", &functions));
    unz_global_info64 global{};
    if (!zip || unzGetGlobalInfo64(zip.get(), &global) != UNZ_OK) return result;
    result.opened = true;
    const std::string top = std::string(kArchiveTopFolder) + "/";
    std::vector<char> buffer(256 * 1024);
    std::vector<char> name(kLongestEntryName + 1, '\0');
    int at = unzGoToFirstFile(zip.get());
    for (ZPOS64_T i = 0; i < global.number_entry; ++i, at = unzGoToNextFile(zip.get())) {
        unz_file_info64 info{};
        if (at != UNZ_OK ||
            unzGetCurrentFileInfo64(zip.get(), &info, name.data(), kLongestEntryName, nullptr, 0, nullptr, 0) != UNZ_OK) {
            result.incomplete = true;
            break;
        }
        CheckedEntry entry{name.data(), info.uncompressed_size};
        if (!SafeEntryPath(entry.name)) entry.problem = CheckedEntry::Problem::Unsafe;
        else if (IsLinkEntry(info)) entry.problem = CheckedEntry::Problem::Link;
        else if (!ReadsIntact(zip.get(), buffer)) entry.problem = CheckedEntry::Problem::Damaged;
        if (entry.problem == CheckedEntry::Problem::None) {
            result.hasTopFolder = result.hasTopFolder || StartsWith(entry.name, top);
            result.hasSystemDatabase = result.hasSystemDatabase || StartsWith(entry.name, top + "mysql/");
        }
        result.entries.push_back(std::move(entry));
        if (progress) progress(std::min(source.furthest, source.size), source.size);
    }
    return result;
}
