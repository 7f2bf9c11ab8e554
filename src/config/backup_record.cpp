/*
 * Reads and writes the launcher's list of backup copies. Load parses the file into entries_ and
 * remembers its text in onDisk_, callers edit Entries(), and Save writes the whole list back or
 * deletes the file when the list is empty. Lines that do not parse are dropped on load, so the
 * next Save leaves them out.
 */
#include "config/backup_record.h"

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <random>
#include <sstream>

#include "support/folders.h"
#include "platform/file_replace.h"
#include "platform/filesystem.h"
#include "support/file_rewrite.h"

namespace {

const char kHeader[] = "# Backups of additional files made by the launcher; each is put back at the end of its run.\n";

// Lowercase hexadecimal without leading zeros; 17 characters hold 16 digits and the terminator.
std::string Hex(std::uint64_t value) {
    char text[17];
    std::snprintf(text, sizeof text, "%" PRIx64, value);
    return text;
}

bool ParseHex(const std::string& text, std::uint64_t& value) {
    // Accepts only the lowercase digits Hex writes, at most 16 of them, so stoull never meets a
    // sign, a prefix or a value beyond 64 bits.
    if (text.empty() || text.size() > 16 || text.find_first_not_of("0123456789abcdef") != std::string::npos)
        return false;
    value = std::stoull(text, nullptr, 16);
    return true;
}

// One line of the list; false for a line that is no entry (the header, or damage).
bool ParseEntry(const std::string& line, BackupEntry& entry) {
    std::vector<std::string> fields;
    std::istringstream stream(line);
    for (std::string field; std::getline(stream, field, '\t');) fields.push_back(field);
    // Four fields are the older form (run id, size, hash, file); seven add the maker. The header
    // has no tab and gives one field, so it is skipped.
    if ((fields.size() != 4 && fields.size() != 7) || fields[0].empty() || fields.back().empty()) return false;
    entry.runId = fields[0];
    entry.file = fields.back();
    if (fields.size() == 7) {
        std::uint64_t id = 0;
        // A launcher id above UINT32_MAX would not fit the maker's 32-bit field, so such a line is
        // rejected.
        if (!ParseHex(fields[3], id) || id > UINT32_MAX || !ParseHex(fields[4], entry.maker.launcherStart)) return false;
        entry.maker.launcherId = static_cast<std::uint32_t>(id);
        entry.maker.boot = fields[5];
    }
    return ParseHex(fields[1], entry.size) && ParseHex(fields[2], entry.hash);
}

}  // namespace

// 64-bit FNV-1a: each byte is XORed into the hash, then the hash is multiplied by the prime,
// wrapping modulo 2^64.
ContentsMark MarkOf(const std::string& contents) {
    std::uint64_t hash = 14695981039346656037ull;
    for (const char c : contents) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 1099511628211ull;
    }
    return {contents.size(), hash};
}

std::string NewRunId() {
    std::random_device random;
    const std::uint64_t high = random();
    // random_device yields unsigned int values, so two draws are shifted and combined to fill up
    // to 64 bits of the id.
    return Hex((high << 32) ^ random());
}

BackupRecord::BackupRecord(const std::string& launcherFolder)
    : path_(NativeSeparators(WithTrailingSeparator(launcherFolder) + kBackupRecordName)) {}

bool BackupRecord::Load() {
    entries_.clear();
    onDisk_.clear();
    exists_ = platform::GetEntryKind(path_) != platform::EntryKind::None;
    if (!exists_) return true;
    if (!ReadWholeFile(path_, onDisk_)) return false;
    std::istringstream stream(onDisk_);
    for (std::string line; std::getline(stream, line);) {
        // Drops the CR of a line written with CRLF endings.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        BackupEntry entry;
        if (ParseEntry(line, entry)) entries_.push_back(entry);
    }
    return true;
}

bool BackupRecord::Save() {
    if (entries_.empty()) {
        // If the file cannot be removed, exists_ and onDisk_ stay as they were and false is
        // returned.
        if (exists_ && !platform::RemoveFile(path_)) return false;
        exists_ = false;
        onDisk_.clear();
        return true;
    }
    std::string text = kHeader;
    for (const BackupEntry& entry : entries_)
        text += entry.runId + "\t" + Hex(entry.size) + "\t" + Hex(entry.hash) + "\t" + Hex(entry.maker.launcherId) +
                "\t" + Hex(entry.maker.launcherStart) + "\t" + entry.maker.boot + "\t" + entry.file + "\n";
    // An existing list goes through RewriteFileSafely with the text last read; a new one must come
    // back Replaced. exists_ and onDisk_ change only after a write succeeds.
    const bool saved = exists_ ? RewriteFileSafely(path_, onDisk_, text, {})
                               : platform::ReplaceFileContents(path_, text, true) == platform::ReplaceResult::Replaced;
    if (!saved) return false;
    exists_ = true;
    onDisk_ = text;
    return true;
}
