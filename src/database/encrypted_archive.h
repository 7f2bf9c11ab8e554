#pragma once
// The database shipped as the encrypted archive "dbdir.aes": unpacked at start-up into the run's
// temporary folder ("encdb"), where the database server then runs on "encdb/dbdir/".
//
// The zip inside is read through the decryption (the counter mode can start at any offset), so the
// decrypted zip never lies on the disk and the disk sees each byte once; entries are unpacked on
// several threads. An entry whose name would land outside the unpack folder (an absolute path, a
// drive, "..") or that is a link is skipped and traced.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

inline constexpr char kEncryptedArchiveName[] = "dbdir.aes";

// Limits of an unpacking, checked on the sizes the zip declares before anything is written (the
// reader never writes more than an entry declares): the disk keeps at least kKeptFreeBytes free,
// and no entry declares more than kMostCompressionRatio times its packed size (deflate reaches
// about 1032 at most; a larger ratio is a forged size).
inline constexpr long long kKeptFreeBytes = 256LL * 1024 * 1024;
inline constexpr std::uint64_t kMostCompressionRatio = 1100;
// The bytes that may still be written below a folder; -1: unknown (then only the ratio is checked).
using FreeBytesReader = std::function<long long(const std::string& folder)>;

struct ArchiveUnpackReport {
    bool opened = false;              // the archive decrypted into a zip that could be read
    std::size_t entries = 0;          // entries the zip lists
    std::size_t unpacked = 0;         // entries written in full
    std::vector<std::string> skipped; // names refused: outside the folder, links
    std::vector<std::string> failed;  // entries that could not be written, or whose data is damaged
    std::string refused;              // why nothing was unpacked: the limits above; empty: not refused

    // The archive could not be opened, was refused, or some of its entries could not be unpacked.
    bool Damaged() const { return !opened || !refused.empty() || !failed.empty(); }
};

// The entry's path below the unpack folder with the system's separators; nullopt for a name that
// is empty, absolute, names a drive or a stream (":"), or has a ".." part.
std::optional<std::string> SafeEntryPath(const std::string& name);

// Unpacks the archive (counter block and encrypted zip) into unpackFolder, which must exist.
// workers: threads to use (0: as many as the machine has cores, at most 4). progress, when given,
// receives the bytes unpacked so far (from any of the threads).
// freeBytes: the free space to check (empty: platform::FreeBytesOf).
ArchiveUnpackReport UnpackEncryptedArchive(const std::string& archive, const std::string& password,
                                           const std::string& unpackFolder, unsigned workers = 0,
                                           const std::function<void(std::uint64_t)>& progress = {},
                                           const FreeBytesReader& freeBytes = {});

// The same for a plain zip archive.
ArchiveUnpackReport UnpackZipArchive(const std::string& zip, const std::string& unpackFolder, unsigned workers = 0,
                                     const FreeBytesReader& freeBytes = {});

// The start-up step: the password from the launcher's stored credential, the unpack folder
// tempFolder + "encdb" made hidden, the archive of the base folder unpacked there, any decrypted
// zip of an earlier kind removed. An archive refused for its sizes leaves nothing in the folder. Returns the database folder tempFolder + "encdb/dbdir/". An
// archive that cannot be opened, or not completely, is told through reportProblem (a sentence for
// the user; never the password) and traced; the start-up goes on.
std::string UnpackDatabaseArchive(const std::string& baseFolder, const std::string& tempFolder,
                                  const std::function<void(const std::string&)>& reportProblem);

// The folder UnpackDatabaseArchive unpacks into: tempFolder + "encdb" with a closing separator.
std::string UnpackFolderOf(const std::string& tempFolder);

// The archive password: the stored credential (string 32001) descrambled.
std::string ArchivePassword();
