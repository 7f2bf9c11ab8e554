#pragma once
// The launcher's own list of the ".bak" copies it made of the additional files, so that a copy is
// only ever put back by the launcher that made it, and one a crashed run left behind is put back
// at the next start. A ".bak" that is not on the list belongs to someone else.
//
// The list is a small text file in the launcher folder, one line per copy:
//   <run id> TAB <size> TAB <hash> TAB <launcher id> TAB <launcher start> TAB <boot> TAB <file>
// (size and 64-bit FNV-1a hash, in hexadecimal, of the contents the copy was made from; the
// launcher that made it, its start time and the machine's boot, so that another launcher on the
// same medium, of another account maybe, can tell whether that run still goes on; the file
// relative to the launcher folder). Lines of four fields, from launchers that did not note who
// made the copy, are still read. It is
// written before a copy is made and rewritten whole, never cut short; without entries it is
// deleted. On a medium that cannot be written nothing is copied, so there is nothing to list.
#include <cstdint>
#include <string>
#include <vector>

inline constexpr char kBackupRecordName[] = "tarnel_backups.txt";

// The launcher run that made a copy; an id of 0: not known (an older list).
struct BackupMaker {
    std::uint32_t launcherId = 0;
    std::uint64_t launcherStart = 0;
    std::string boot;
    bool operator==(const BackupMaker&) const = default;
};

struct BackupEntry {
    std::string runId;
    std::string file;  // relative to the launcher folder, as the settings name it
    std::uint64_t size = 0;
    std::uint64_t hash = 0;
    BackupMaker maker;
};

// Size and hash of contents, as the list keeps them.
struct ContentsMark {
    std::uint64_t size = 0;
    std::uint64_t hash = 0;
    bool operator==(const ContentsMark&) const = default;
};
ContentsMark MarkOf(const std::string& contents);

// A new id for one run of the launcher, unlike any other run's.
std::string NewRunId();

class BackupRecord {
public:
    explicit BackupRecord(const std::string& launcherFolder);

    // Reads the list; a missing list is an empty one. False when it exists but cannot be read.
    bool Load();
    // Writes the list as it is now (deletes it when empty). False when that failed; the list on
    // the disk is then the one before.
    bool Save();

    std::vector<BackupEntry>& Entries() { return entries_; }
    const std::string& Path() const { return path_; }

private:
    std::string path_;
    std::string onDisk_;  // the list's text as last read or written
    bool exists_ = false;
    std::vector<BackupEntry> entries_;
};
