/*
 * Builds the encrypted database archive. ScanDataFolder lists the data folder depth first and
 * sorts it, TotalSize fills in file sizes for the progress total, and ArchiveWriter drives
 * minizip's zip writer over callbacks that stand in for a file. Those callbacks send every byte
 * through EncryptingSink, which encrypts it at its zip offset and writes it into the part file
 * after the counter block at offset zero. MakeArchiveWithCounter sets the order: refuse an
 * existing output, scan, create the cipher and part file, write the counter block, add the top
 * folder and then each item, close the zip, commit.
 */
#include "pack/archive_maker.h"

#include <tomcrypt.h>
#include <zip.h>

#include <algorithm>
#include <ctime>
#include <memory>
#include <optional>

#include "pack/part_file.h"
#include "platform/filesystem.h"
#include "platform/random_access_file.h"

namespace {

constexpr std::size_t kReadBuffer = 256 * 1024;
// Host system code for Unix in the version-made-by field, so readers take the upper 16 bits of the
// external attributes as Unix mode bits.
constexpr unsigned long kUnixHost = 3;
// General purpose flag bit 11: entry names are UTF-8.
constexpr unsigned long kUtf8NamesFlag = 1 << 11;

// The zip as minizip writes it: every byte is encrypted with the key stream at its own offset
// before it reaches the part file, behind the counter block.
struct EncryptingSink {
    PartFile* file = nullptr;
    const ArchiveCipher* cipher = nullptr;
    // The zip's current write offset, not counting the counter block; minizip moves it back
    // through SeekSink to rewrite entry headers.
    std::uint64_t position = 0;
    // Highest offset written so far, that is the zip's length, used for seeks from the end.
    std::uint64_t size = 0;
    bool error = false;
    // Scratch copy of each write, since the incoming data is const and must be encrypted in place.
    std::vector<std::uint8_t> buffer;
};

// Returns the opaque pointer minizip passes in, which Open sets to the sink, so the sink becomes
// the stream every other callback receives; the file name is ignored.
voidpf ZCALLBACK OpenSink(voidpf opaque, const void*, int) { return opaque; }

// Reads give nothing: the sink holds only encrypted bytes and the writer is opened to create, not
// to append.
uLong ZCALLBACK ReadNothing(voidpf, voidpf, void*, uLong) { return 0; }

uLong ZCALLBACK WriteSink(voidpf, voidpf stream, const void* data, uLong size) {
    auto* sink = static_cast<EncryptingSink*>(stream);
    sink->buffer.assign(static_cast<const std::uint8_t*>(data), static_cast<const std::uint8_t*>(data) + size);
    // Encrypting at the stream offset means a header rewritten after a seek gets the same key
    // stream bytes as its first write; e.g. 30 bytes at position 100 use the key stream for
    // offsets 100..129 and land at kArchiveCounterBlockSize + 100.
    sink->cipher->Apply(sink->position, sink->buffer.data(), sink->buffer.size());
    if (!sink->file->WriteAt(kArchiveCounterBlockSize + sink->position, sink->buffer.data(), sink->buffer.size())) {
        // Returning 0 makes minizip see a short write; error also lets SinkError and Finish report
        // the failure.
        sink->error = true;
        return 0;
    }
    sink->position += size;
    // A write after a backward seek, as for a header, does not shrink the recorded length.
    sink->size = std::max(sink->size, sink->position);
    return size;
}

ZPOS64_T ZCALLBACK TellSink(voidpf, voidpf stream) { return static_cast<EncryptingSink*>(stream)->position; }

// Moves only the offset; nothing is written until the next WriteSink. Returns 0 on success and -1
// for an unknown origin.
long ZCALLBACK SeekSink(voidpf, voidpf stream, ZPOS64_T offset, int origin) {
    auto* sink = static_cast<EncryptingSink*>(stream);
    if (origin == ZLIB_FILEFUNC_SEEK_SET) sink->position = offset;
    else if (origin == ZLIB_FILEFUNC_SEEK_CUR) sink->position += offset;
    else if (origin == ZLIB_FILEFUNC_SEEK_END) sink->position = sink->size + offset;
    else return -1;
    return 0;
}

// Closing does nothing; the part file belongs to MakeArchiveWithCounter, which commits it after
// Finish.
int ZCALLBACK CloseSink(voidpf, voidpf) { return 0; }

int ZCALLBACK SinkError(voidpf, voidpf stream) { return static_cast<EncryptingSink*>(stream)->error ? 1 : 0; }

struct ZipCloser {
    // Closes with no archive comment, writing the central directory through the sink.
    void operator()(zipFile zip) const { zipClose(zip, nullptr); }
};
using UniqueZipWriter = std::unique_ptr<std::remove_pointer_t<zipFile>, ZipCloser>;

// Adds the system separator only when folder lacks a trailing one: with '/' as separator, "/data"
// and "/data/" both join with "x" to "/data/x".
std::string Join(const std::string& folder, const std::string& name) {
    if (!folder.empty() && folder.back() == platform::FolderSeparator()) return folder + name;
    return folder + platform::FolderSeparator() + name;
}

// Walks depth first: each folder is listed with a trailing "/" before its contents, names use "/"
// while full keeps the system's path, and sizes stay 0 for TotalSize. A folder that cannot be
// listed at any depth aborts the whole scan with error set; items already pushed stay in items.
bool ScanInto(const std::string& path, const std::string& prefix, std::vector<FolderItem>& items,
              std::vector<std::string>& warnings, std::string& error) {
    std::vector<platform::FolderEntry> entries;
    if (!platform::ListFolder(path, entries)) {
        error = "Cannot read the folder " + path + ".";
        return false;
    }
    for (const auto& entry : entries) {
        const std::string name = prefix + entry.name;
        const std::string full = Join(path, entry.name);
        switch (entry.kind) {
        case platform::EntryKind::Folder:
            items.push_back({name + "/", full, true, 0});
            if (!ScanInto(full, name + "/", items, warnings, error)) return false;
            break;
        case platform::EntryKind::File:
            items.push_back({name, full, false, 0});
            break;
        case platform::EntryKind::Link:
            warnings.push_back("The link " + full + " is left out: links are not stored in the archive.");
            break;
        default:
            warnings.push_back(full + " is left out: it is neither a file nor a folder.");
            break;
        }
    }
    return true;
}

// Stamps every entry with the current local time, not the file's own; if localtime fails the date
// stays all zero.
zip_fileinfo EntryInfo(bool folder) {
    zip_fileinfo info{};
    const std::time_t now = std::time(nullptr);
    if (const std::tm* local = std::localtime(&now)) {
        info.tmz_date.tm_sec = static_cast<uInt>(local->tm_sec);
        info.tmz_date.tm_min = static_cast<uInt>(local->tm_min);
        info.tmz_date.tm_hour = static_cast<uInt>(local->tm_hour);
        info.tmz_date.tm_mday = static_cast<uInt>(local->tm_mday);
        info.tmz_date.tm_mon = static_cast<uInt>(local->tm_mon);
        info.tmz_date.tm_year = static_cast<uInt>(local->tm_year + 1900);
    }
    // Octal Unix mode with type bits: 040755 is a folder with rwxr-xr-x, 0100644 a regular file
    // with rw-r--r--.
    const unsigned long mode = folder ? 040755 : 0100644;
    // The mode goes in the upper 16 bits; 0x10 in the low byte is the MS-DOS folder attribute, for
    // readers that look only there.
    info.external_fa = mode << 16 | (folder ? 0x10 : 0);
    return info;
}

// Wraps one minizip writer and the sink under it, reporting counts, bytes and the first failure
// into the caller's MakeResult. Open must come first, then Add for each item, then Finish once;
// after Finish zip_ is empty.
class ArchiveWriter {
public:
    ArchiveWriter(const MakeRequest& request, MakeResult& result, std::uint64_t total)
        : request_(request), result_(result), total_(total), buffer_(kReadBuffer) {}

    bool Open(PartFile& file, const ArchiveCipher& cipher) {
        sink_.file = &file;
        sink_.cipher = &cipher;
        // The last member is the opaque pointer OpenSink hands back, making sink_ the stream.
        // sink_ is declared before zip_, so it is destroyed after it and a zip still open at
        // destruction can close through it.
        zlib_filefunc64_def functions{OpenSink, ReadNothing, WriteSink, TellSink, SeekSink, CloseSink, SinkError, &sink_};
        zip_.reset(zipOpen2_64("archive", APPEND_STATUS_CREATE, nullptr, &functions));
        return zip_ != nullptr;
    }

    bool Add(const FolderItem& item) {
        // Every entry sits under the top folder; the top folder item itself has an empty name and
        // becomes "dbdir/".
        const std::string name = std::string(kArchiveTopFolder) + "/" + item.name;
        std::unique_ptr<platform::RandomAccessFile> in;
        if (!item.folder) {
            // The name was a file when the folder was listed; a link put there since is not read.
            if (platform::GetEntryKind(item.path) != platform::EntryKind::File ||
                !(in = platform::RandomAccessFile::Open(item.path)))
                return Fail("Cannot read " + item.path + ".");
        }
        // The size is taken when the file is opened here, so it may differ from the one TotalSize
        // recorded.
        const std::uint64_t size = in ? in->Size() : 0;
        const zip_fileinfo info = EntryInfo(item.folder);
        // Zip64 fields are asked for only when the size reaches the 32-bit limit: a
        // 5,000,000,000-byte file gets 1, a 1,000-byte file 0.
        const int zip64 = size >= 0xFFFFFFFFull ? 1 : 0;
        // Folders are stored (method 0), files deflated as raw deflate (negative window bits);
        // version-made-by 3 << 8 | 20 is 0x314, Unix host with version 2.0.
        if (zipOpenNewFileInZip4_64(zip_.get(), name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr,
                                    item.folder ? 0 : Z_DEFLATED, Z_DEFAULT_COMPRESSION, 0, -MAX_WBITS, DEF_MEM_LEVEL,
                                    Z_DEFAULT_STRATEGY, nullptr, 0, kUnixHost << 8 | 20, kUtf8NamesFlag,
                                    zip64) != ZIP_OK)
            return WriteFailure();
        // On a CopyData failure the entry stays open; the error is already in result_ and the
        // caller stops adding.
        if (in && !CopyData(*in, item.path)) return false;
        if (zipCloseFileInZip(zip_.get()) != ZIP_OK) return WriteFailure();
        // Counts after the entry is closed, so the top folder is counted among folders too.
        ++(item.folder ? result_.folders : result_.files);
        return true;
    }

    bool Finish() {
        // release() hands the pointer to zipClose so ZipCloser does not close it again; checking
        // sink_.error as well reports any write the sink refused.
        const int closed = zipClose(zip_.release(), nullptr);
        return closed == ZIP_OK && !sink_.error ? true : WriteFailure();
    }

private:
    bool CopyData(const platform::RandomAccessFile& in, const std::string& path) {
        // Loops up to the size seen at open; a read returning 0 or less, as when the file shrank,
        // fails instead of looping forever.
        for (std::uint64_t offset = 0; offset < in.Size();) {
            const long long got = in.ReadAt(offset, buffer_.data(), buffer_.size());
            if (got <= 0) return Fail("Cannot read " + path + ".");
            if (zipWriteInFileInZip(zip_.get(), buffer_.data(), static_cast<unsigned>(got)) != ZIP_OK)
                return WriteFailure();
            offset += static_cast<std::uint64_t>(got);
            // bytes runs across all files, so progress climbs to total_ over the whole archive;
            // e.g. 256 KiB chunks report 262144, 524288 and so on.
            result_.bytes += static_cast<std::uint64_t>(got);
            if (request_.progress) request_.progress(result_.bytes, total_);
        }
        return true;
    }

    bool WriteFailure() { return Fail("Cannot write " + sink_.file->PartPath() + " (is the disk full?)."); }

    bool Fail(const std::string& sentence) {
        result_.error = sentence;
        return false;
    }

    const MakeRequest& request_;
    MakeResult& result_;
    const std::uint64_t total_;
    EncryptingSink sink_;
    UniqueZipWriter zip_;
    std::vector<char> buffer_;
};

// Fills in each file's size and sums them for the progress total; a file that cannot be opened
// keeps its current size, 0 after a scan, and Add reports it later.
std::uint64_t TotalSize(std::vector<FolderItem>& items) {
    std::uint64_t total = 0;
    for (auto& item : items) {
        if (item.folder) continue;
        if (const auto file = platform::RandomAccessFile::Open(item.path)) item.size = file->Size();
        total += item.size;
    }
    return total;
}

bool HasSystemDatabase(const std::vector<FolderItem>& items) {
    // Names are relative to the data folder, so this matches only a folder named mysql directly
    // inside it.
    return std::any_of(items.begin(), items.end(), [](const FolderItem& item) { return item.name == "mysql/"; });
}

}  // namespace

bool ScanDataFolder(const std::string& folder, std::vector<FolderItem>& items, std::vector<std::string>& warnings,
                    std::string& error) {
    if (platform::GetEntryKind(folder) != platform::EntryKind::Folder) {
        error = folder + " is not a folder.";
        return false;
    }
    if (!ScanInto(folder, "", items, warnings, error)) return false;
    // Byte order keeps each folder ahead of its contents, since a name sorts before every longer
    // name it begins, as "a/" before "a/b".
    std::sort(items.begin(), items.end(), [](const FolderItem& a, const FolderItem& b) { return a.name < b.name; });
    return true;
}

bool RandomCounterBlock(CounterBlock& counter) {
    // libtomcrypt's rng_get_bytes returns how many bytes it filled; anything short of the full
    // block counts as failure.
    return rng_get_bytes(counter.data(), counter.size(), nullptr) == counter.size();
}

MakeResult MakeArchive(const MakeRequest& request) {
    CounterBlock counter{};
    if (!RandomCounterBlock(counter)) {
        MakeResult result;
        result.error = "The system's random source gave no counter block.";
        return result;
    }
    return MakeArchiveWithCounter(request, counter);
}

MakeResult MakeArchiveWithCounter(const MakeRequest& request, const CounterBlock& counter) {
    MakeResult result;
    // Checked before the scan so a refused run does no work; replace is passed on to Commit as
    // well.
    if (!request.replace && NameExists(request.output)) {
        result.error = request.output + " exists already; give --force to replace it.";
        return result;
    }
    std::vector<FolderItem> items;
    if (!ScanDataFolder(request.dataFolder, items, result.warnings, result.error)) return result;
    // A missing top-level mysql folder is only a warning; the archive is still made.
    if (!HasSystemDatabase(items))
        result.warnings.push_back(request.dataFolder +
                                  " has no \"mysql\" folder: the database server will miss its system database.");
    const auto cipher = ArchiveCipher::Create(request.password, counter);
    if (!cipher) {
        result.error = "The cipher is not available.";
        return result;
    }
    const auto file = PartFile::Create(request.output, result.error);
    if (!file) return result;
    // The counter block is written unencrypted at offset 0; the sink places the zip after it.
    if (!file->WriteAt(0, counter.data(), counter.size())) {
        result.error = "Cannot write " + file->PartPath() + ".";
        return result;
    }
    // TotalSize runs before any data is written so progress has its total from the start.
    ArchiveWriter writer(request, result, TotalSize(items));
    if (!writer.Open(*file, *cipher)) {
        result.error = "Cannot start the zip archive in " + file->PartPath() + ".";
        return result;
    }
    // The top-level folder first, so the unpacked tree has it even for an empty data folder.
    if (!writer.Add({"", request.dataFolder, true, 0})) return result;
    for (const auto& item : items)
        if (!writer.Add(item)) return result;
    // Commit runs only after Finish has written the central directory without error.
    if (!writer.Finish() || !file->Commit(request.replace, result.error)) return result;
    result.made = true;
    return result;
}
