#pragma once
// Reads an encrypted database archive the way the launcher will: through the decryption with the
// launcher's password, every entry read to its end so its checksum is verified, nothing written.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct CheckedEntry {
    enum class Problem { None, Unsafe, Link, Damaged };
    std::string name;
    std::uint64_t size = 0;  // unpacked size
    Problem problem = Problem::None;
};

struct CheckResult {
    bool opened = false;  // the decrypted bytes are a zip archive that lists its entries
    std::vector<CheckedEntry> entries;
    bool incomplete = false;  // the zip lists more entries than it holds
    bool hasTopFolder = false;
    bool hasSystemDatabase = false;

    std::size_t Count(CheckedEntry::Problem problem) const;
    // The launcher opens it, unpacks every entry intact, and finds a database folder in it.
    bool Usable() const { return opened && !incomplete && Count(CheckedEntry::Problem::Damaged) == 0 && hasTopFolder; }
};

// progress receives the archive bytes read so far and the archive's size.
CheckResult CheckArchive(const std::string& archive, const std::string& password,
                         const std::function<void(std::uint64_t done, std::uint64_t total)>& progress = {});
