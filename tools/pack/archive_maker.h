#pragma once
// Packs a database folder into the encrypted archive the launcher unpacks at start-up: a fresh
// random counter block, then a zip whose top-level folder is "dbdir", encrypted in counter mode
// while minizip writes it (also where it goes back to complete an entry's header), so memory
// does not grow with the data and no plain zip is ever on the disk.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "database/archive_crypto.h"

inline constexpr char kArchiveTopFolder[] = "dbdir";

// One thing found in the data folder. name is relative, with "/" separators.
struct FolderItem {
    std::string name;
    std::string path;  // the system's path, for reading
    bool folder = false;
    std::uint64_t size = 0;
};

// Lists the folder's contents, sorted by name, without following links: a link, or anything that
// is neither a file nor a folder, is not listed and gets a warning instead. False, with a
// sentence in error, when the folder (or one below it) cannot be read.
bool ScanDataFolder(const std::string& folder, std::vector<FolderItem>& items, std::vector<std::string>& warnings,
                    std::string& error);

// A counter block from the system's random source; false when it gives none.
bool RandomCounterBlock(CounterBlock& counter);

struct MakeRequest {
    std::string dataFolder;
    std::string output;
    std::string password;
    bool replace = false;
    std::function<void(std::uint64_t done, std::uint64_t total)> progress;  // bytes of file data
};

struct MakeResult {
    bool made = false;
    std::string error;                  // why not, as a sentence
    std::vector<std::string> warnings;  // links and other things left out, a missing system database
    std::size_t files = 0;
    std::size_t folders = 0;
    std::uint64_t bytes = 0;
};

// Writes the archive as output + ".part", renamed to output when complete. An existing output is
// refused unless replace is set; on any failure no archive and no part file is left.
MakeResult MakeArchive(const MakeRequest& request);

// Writes the archive with a given counter block (MakeArchive draws a fresh one).
MakeResult MakeArchiveWithCounter(const MakeRequest& request, const CounterBlock& counter);
