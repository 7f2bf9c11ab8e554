/*
 * Unpacks a zip, plain or read through ArchiveZip's decrypting reader, into a folder in two
 * passes. A first open checks the entry count against the archive's byte size, then each declared
 * size against a compression ratio and the free disk space. Worker threads then each open the zip
 * again and walk all its entries, claiming each index through a shared atomic flag, so an entry is
 * unpacked by at most one worker. Workers share the report under one mutex and a byte counter for
 * progress. UnpackDatabaseArchive wraps this for start-up and turns the report into one message
 * for the user.
 */
#include "database/encrypted_archive.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "database/archive_zip.h"
#include "support/folders.h"
#include "platform/filesystem.h"
#include "platform/resources.h"
#include "resource_ids.h"
#include "servers/mysql_server.h"
#include "support/trace.h"

namespace {

// Each worker owns one buffer of this size for copying an entry's data.
constexpr std::size_t kCopyBufferSize = 256 * 1024;
constexpr unsigned kMostWorkers = 4;
// UnpackCurrent's name buffer has one zero byte more than this, so the text stays terminated even
// when a name fills the space passed to the reader.
constexpr std::size_t kLongestEntryName = 4096;
// Every entry has a record of at least this many bytes in the zip's central directory.
constexpr std::uint64_t kSmallestCentralRecord = 46;

// Returns the text before the last system separator, or empty for a bare name, in which case
// WriteEntry creates no parent.
std::string ParentOf(const std::string& path) {
    const auto last = path.find_last_of(platform::FolderSeparator());
    return last == std::string::npos ? std::string() : path.substr(0, last);
}

// Unpacks the entries of the zip that this worker claims first; shared state under reportLock.
class EntryUnpacker {
public:
    // All members but the folder and buffer refer to Unpack's locals, so an unpacker must not
    // outlive that call.
    EntryUnpacker(std::string folder, std::vector<std::atomic<bool>>& claimed, ArchiveUnpackReport& report,
                  std::mutex& reportLock, std::atomic<std::uint64_t>& written,
                  const std::function<void(std::uint64_t)>& progress)
        : folder_(std::move(folder)), claimed_(claimed), report_(report), reportLock_(reportLock), written_(written),
          progress_(progress), buffer_(kCopyBufferSize) {}

    // Each worker opens its own handle because a zip handle has one current entry. Every handle
    // lists entries in the same order, so claimed_[index] names the same entry for all workers.
    // The walk stops at claimed_.size() even when the zip yields more entries.
    void UnpackClaimed(const ArchiveZip& archive) {
        const UniqueZip zip = archive.Open();
        if (!zip) return;
        std::size_t index = 0;
        for (int at = unzGoToFirstFile(zip.get()); at == UNZ_OK && index < claimed_.size();
             at = unzGoToNextFile(zip.get()), ++index) {
            // exchange returns the old flag, so only the first worker to reach an index unpacks
            // it, and the others step past.
            if (!claimed_[index].exchange(true)) UnpackCurrent(zip.get());
        }
    }

private:
    void UnpackCurrent(unzFile zip) {
        unz_file_info64 info{};
        std::vector<char> name(kLongestEntryName + 1, '\0');
        if (unzGetCurrentFileInfo64(zip, &info, name.data(), kLongestEntryName, nullptr, 0, nullptr, 0) != UNZ_OK)
            return Note(report_.failed, "(an entry whose name cannot be read)");
        const std::string entry(name.data());
        const auto relative = SafeEntryPath(entry);
        // Unsafe names and link entries are refused before any target path is built from them.
        if (!relative || IsLinkEntry(info)) {
            WriteLog(kTraceFile, "database archive: the entry \"%s\" is skipped\n", entry.c_str());
            return Note(report_.skipped, entry);
        }
        const std::string target = folder_ + *relative;
        // A name ending in a separator is a folder entry. entry cannot be empty here, since
        // SafeEntryPath refuses empty names.
        const bool isFolder = entry.back() == '/' || entry.back() == '\\';
        if (isFolder ? CreateFolderPath(target, false) : WriteEntry(zip, target)) return Count();
        WriteLog(kTraceFile, "database archive: the entry \"%s\" could not be unpacked\n", entry.c_str());
        Note(report_.failed, entry);
    }

    bool WriteEntry(unzFile zip, const std::string& target) {
        const std::string parent = ParentOf(target);
        // Parents are created for each file because a zip need not list an entry's folders before
        // the entry.
        if (!parent.empty() && !CreateFolderPath(parent, false)) return false;
        if (unzOpenCurrentFile(zip) != UNZ_OK) return false;
        platform::UniqueFile out = platform::OpenFile(target, "wb");
        bool complete = out != nullptr;
        // unzReadCurrentFile returns the bytes read, 0 at the end, and a negative code on error. A
        // negative value or a short fwrite ends the loop with complete false.
        for (int got = 0; complete && (got = unzReadCurrentFile(zip, buffer_.data(), static_cast<unsigned>(buffer_.size()))) != 0;) {
            complete = got > 0 && std::fwrite(buffer_.data(), 1, static_cast<std::size_t>(got), out.get()) ==
                                      static_cast<std::size_t>(got);
            if (complete) Progress(static_cast<std::uint64_t>(got));
        }
        // The checksum is checked when the entry is closed having been read to its end.
        complete = unzCloseCurrentFile(zip) == UNZ_OK && complete;
        // fclose is checked too, since buffered data may fail to reach the disk only then. release
        // gives the file up to fclose, so UniqueFile does not close it again.
        return out && std::fclose(out.release()) == 0 && complete;
    }

    void Progress(std::uint64_t bytes) {
        // The atomic add returns the new total over all workers, so progress gets a running sum,
        // called on whichever thread wrote the bytes.
        const std::uint64_t total = written_ += bytes;
        if (progress_) progress_(total);
    }

    void Note(std::vector<std::string>& list, const std::string& entry) {
        std::lock_guard guard(reportLock_);
        list.push_back(entry);
    }

    void Count() {
        std::lock_guard guard(reportLock_);
        ++report_.unpacked;
    }

    const std::string folder_;
    std::vector<std::atomic<bool>>& claimed_;
    ArchiveUnpackReport& report_;
    std::mutex& reportLock_;
    std::atomic<std::uint64_t>& written_;
    const std::function<void(std::uint64_t)>& progress_;
    std::vector<char> buffer_;
};

// Why the entries' declared sizes must not be unpacked; empty when they may.
std::string SizesRefused(unzFile zip, const std::string& folder, const FreeBytesReader& freeBytes) {
    // Example: an entry packed to 10 bytes may declare at most 11000. A packed size of 0 counts as
    // 1, so an empty stored file passes.
    std::uint64_t total = 0;
    for (int at = unzGoToFirstFile(zip); at == UNZ_OK; at = unzGoToNextFile(zip)) {
        unz_file_info64 info{};
        // A header that cannot be read ends the sum with what was counted so far.
        if (unzGetCurrentFileInfo64(zip, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK) break;
        if (info.uncompressed_size > std::max<std::uint64_t>(info.compressed_size, 1) * kMostCompressionRatio)
            return "an entry declares a size no database file packs to";
        total += info.uncompressed_size;
    }
    const long long free = freeBytes ? freeBytes(folder) : platform::FreeBytesOf(folder);
    // Example: 300 MB free and 60 MB declared leave 240 MB, below the 256 MB kept, so the archive
    // is refused. The first comparison keeps the subtraction from wrapping when total exceeds
    // free.
    if (free >= 0 && (total > static_cast<std::uint64_t>(free) ||
                      static_cast<std::uint64_t>(free) - total < static_cast<std::uint64_t>(kKeptFreeBytes)))
        return "its " + std::to_string(total) + " bytes would leave less than " +
               std::to_string(kKeptFreeBytes / (1024 * 1024)) + " MB free on the disk";
    return {};
}

// A null archive, from a failed open, returns a report with opened false. The first zip handle is
// scoped so that it is closed before the workers open their own.
ArchiveUnpackReport Unpack(const ArchiveZip* archive, const std::string& unpackFolder, unsigned workers,
                           const std::function<void(std::uint64_t)>& progress, const FreeBytesReader& freeBytes) {
    ArchiveUnpackReport report;
    if (!archive) return report;
    {
        const UniqueZip zip = archive->Open();
        unz_global_info64 global{};
        if (!zip || unzGetGlobalInfo64(zip.get(), &global) != UNZ_OK) return report;
        // A count that the zip's bytes cannot hold is damage, not a reason to prepare work (and
        // memory) for entries that are not there.
        if (global.number_entry > archive->Size() / kSmallestCentralRecord) return report;
        report.opened = true;
        // The cast is bounded by the check above, since the count cannot exceed the archive's size
        // divided by 46.
        report.entries = static_cast<std::size_t>(global.number_entry);
        report.refused = SizesRefused(zip.get(), unpackFolder, freeBytes);
        if (!report.refused.empty()) return report;
    }
    // Example: 8 cores give 4 workers and 1 core gives 1; a 0 from hardware_concurrency is clamped
    // to 1. The next line then allows no more workers than entries, and at least one even for an
    // empty zip.
    if (workers == 0) workers = std::clamp(std::thread::hardware_concurrency(), 1u, kMostWorkers);
    workers = static_cast<unsigned>(std::min<std::size_t>(workers, std::max<std::size_t>(report.entries, 1)));
    // There is one claim flag per listed entry, all false at the start.
    std::vector<std::atomic<bool>> claimed(report.entries);
    std::mutex reportLock;
    std::atomic<std::uint64_t> written{0};
    const std::string folder = WithTrailingSeparator(NativeSeparators(unpackFolder));
    std::vector<std::thread> threads;
    // The calling thread acts as the first worker, so only workers - 1 threads are started. All of
    // them are joined before the shared locals go out of scope.
    for (unsigned i = 1; i < workers; ++i)
        threads.emplace_back([&] { EntryUnpacker(folder, claimed, report, reportLock, written, progress).UnpackClaimed(*archive); });
    EntryUnpacker(folder, claimed, report, reportLock, written, progress).UnpackClaimed(*archive);
    for (auto& thread : threads) thread.join();
    // An entry no worker reached: the zip's own list of entries is shorter than it says.
    const auto unreached = std::count_if(claimed.begin(), claimed.end(), [](const auto& c) { return !c.load(); });
    for (std::ptrdiff_t i = 0; i < unreached; ++i) report.failed.push_back("(an entry the archive lists but does not hold)");
    return report;
}

}  // namespace

// Splits on either separator and rebuilds the path with the system's separator, dropping empty and
// "." parts. "a//./b/" gives "a", separator, "b"; "a/../b", "/a", "C:x" and "./" give nullopt.
std::optional<std::string> SafeEntryPath(const std::string& name) {
    if (name.empty() || name.find(':') != std::string::npos || name.front() == '/' || name.front() == '\\')
        return std::nullopt;
    std::string path;
    std::size_t begin = 0;
    while (begin <= name.size()) {
        // find_first_of gives npos after the last separator, which is clamped to the end, so the
        // final part is taken and begin then passes the size, ending the loop.
        const std::size_t end = std::min(name.find_first_of("/\\", begin), name.size());
        const std::string part = name.substr(begin, end - begin);
        if (part == "..") return std::nullopt;
        if (!part.empty() && part != ".") path += (path.empty() ? "" : std::string(1, platform::FolderSeparator())) + part;
        begin = end + 1;
    }
    if (path.empty()) return std::nullopt;
    return path;
}

ArchiveUnpackReport UnpackEncryptedArchive(const std::string& archive, const std::string& password,
                                           const std::string& unpackFolder, unsigned workers,
                                           const std::function<void(std::uint64_t)>& progress,
                                           const FreeBytesReader& freeBytes) {
    // The temporary archive object lives until Unpack returns, because it dies only at the end of
    // the full expression.
    return Unpack(ArchiveZip::OpenEncrypted(archive, password).get(), unpackFolder, workers, progress, freeBytes);
}

ArchiveUnpackReport UnpackZipArchive(const std::string& zip, const std::string& unpackFolder, unsigned workers,
                                     const FreeBytesReader& freeBytes) {
    return Unpack(ArchiveZip::OpenPlain(zip).get(), unpackFolder, workers, {}, freeBytes);
}

std::string ArchivePassword() {
    // The stored resource text is descrambled with kCredentialPassPhrase and passed on unchecked.
    return DescrambleText(platform::LoadResourceString(IDS_DB_PASSWORD), kCredentialPassPhrase);
}

// Mixed separators in the joined text are all made native.
std::string UnpackFolderOf(const std::string& tempFolder) { return NativeSeparators(tempFolder + "\\encdb\\"); }

std::string UnpackDatabaseArchive(const std::string& baseFolder, const std::string& tempFolder,
                                  const std::function<void(const std::string&)>& reportProblem) {
    const std::string archive = NativeSeparators(baseFolder + kEncryptedArchiveName);
    const std::string unpackFolder = UnpackFolderOf(tempFolder);
    // The folder is made first because UnpackEncryptedArchive requires it to exist; the result of
    // this call is not checked.
    CreateFolderPath(unpackFolder, /*hidden=*/true);
    const ArchiveUnpackReport report = UnpackEncryptedArchive(archive, ArchivePassword(), unpackFolder);
    WriteLog(kTraceFile, "database archive: %zu of %zu entries unpacked, %zu skipped, %zu failed\n", report.unpacked,
             report.entries, report.skipped.size(), report.failed.size());
    // A refused report is also an opened one, so the refusal is tested first. Partial failures are
    // reported only when neither earlier case applies.
    if (!report.refused.empty()) {
        // Deleting and re-creating leaves the unpack folder empty but present for the rest of
        // start-up.
        DeleteFolderTree(unpackFolder);
        CreateFolderPath(unpackFolder, /*hidden=*/true);
        reportProblem("The database archive " + archive + " is not unpacked: " + report.refused +
                      ". The site starts without its data.");
    } else if (!report.opened) {
        reportProblem("The database archive " + archive +
                      " could not be opened: it is damaged, cut short or was made for another launcher. "
                      "The site starts without its data.");
    } else if (!report.failed.empty()) {
        reportProblem("The database archive " + archive + " could not be unpacked completely: " +
                      std::to_string(report.failed.size()) + " of " + std::to_string(report.entries) +
                      " entries are damaged or could not be written. The site starts with incomplete data.");
    }
    const std::string leftover = unpackFolder + "dbdir.zip";
    // A leftover "dbdir.zip" is removed only when it is a plain file.
    if (platform::GetEntryKind(leftover) == platform::EntryKind::File) platform::RemoveFile(leftover);
    // The database folder is returned whatever the report says, built like UnpackFolderOf's path
    // with "dbdir" added.
    return NativeSeparators(tempFolder + "\\encdb\\dbdir\\");
}
