/*
 * Opens the archive through ArchiveZip::OpenEncrypted with the given password and walks every
 * entry minizip lists, building a CheckResult. Each entry is marked by the first test it fails:
 * SafeEntryPath, then IsLinkEntry, then a full read whose checksum minizip verifies on close. Only
 * entries with no problem count toward the top-folder and system-database flags, and all entry
 * data is read into a scratch buffer and dropped.
 */
#include "pack/archive_checker.h"

#include <algorithm>
#include <memory>

#include "database/archive_zip.h"
#include "database/encrypted_archive.h"
#include "pack/archive_maker.h"

namespace {

// Longer names are cut to this many bytes; the name buffer has one byte more that is never
// written, so it always ends in a zero.
constexpr std::size_t kLongestEntryName = 4096;

// Reads the current entry to its end; the checksum is compared when it is closed.
bool ReadsIntact(unzFile zip, std::vector<char>& buffer) {
    if (unzOpenCurrentFile(zip) != UNZ_OK) return false;
    int got = 0;
    while ((got = unzReadCurrentFile(zip, buffer.data(), static_cast<unsigned>(buffer.size()))) > 0) {
    }
    const int closed = unzCloseCurrentFile(zip);
    // got is zero only at a clean end of data and negative on a read error; minizip's close
    // reports a checksum mismatch once the whole entry was read.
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
    const auto archiveZip = ArchiveZip::OpenEncrypted(archive, password);
    if (!archiveZip) return result;
    const UniqueZip zip = archiveZip->Open();
    unz_global_info64 global{};
    if (!zip || unzGetGlobalInfo64(zip.get(), &global) != UNZ_OK) return result;
    result.opened = true;
    const std::string top = std::string(kArchiveTopFolder) + "/";
    std::vector<char> buffer(256 * 1024);
    std::vector<char> name(kLongestEntryName + 1, '\0');
    int at = unzGoToFirstFile(zip.get());
    // A failed step to the next entry, or unreadable entry info, ends the walk with incomplete
    // set; entries checked so far stay in the result.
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
        if (progress) progress(archiveZip->FurthestRead(), archiveZip->Size());
    }
    return result;
}
