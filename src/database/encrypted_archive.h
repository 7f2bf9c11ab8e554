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

struct ArchiveUnpackReport {
    bool opened = false;              // the archive decrypted into a zip that could be read
    std::size_t entries = 0;          // entries the zip lists
    std::size_t unpacked = 0;         // entries written in full
    std::vector<std::string> skipped; // names refused: outside the folder, links
    std::vector<std::string> failed;  // entries that could not be written, or whose data is damaged

    // The archive could not be opened, or some of its entries could not be unpacked.
    bool Damaged() const { return !opened || !failed.empty(); }
};

// The entry's path below the unpack folder with the system's separators; nullopt for a name that
// is empty, absolute, names a drive or a stream (":"), or has a ".." part.
std::optional<std::string> SafeEntryPath(const std::string& name);

// Unpacks the archive (counter block and encrypted zip) into unpackFolder, which must exist.
// workers: threads to use (0: as many as the machine has cores, at most 4). progress, when given,
// receives the bytes unpacked so far (from any of the threads).
ArchiveUnpackReport UnpackEncryptedArchive(const std::string& archive, const std::string& password,
                                           const std::string& unpackFolder, unsigned workers = 0,
                                           const std::function<void(std::uint64_t)>& progress = {});

// The same for a plain zip archive.
ArchiveUnpackReport UnpackZipArchive(const std::string& zip, const std::string& unpackFolder, unsigned workers = 0);

// The start-up step: the password from the launcher's stored credential, the unpack folder
// tempFolder + "encdb" made hidden, the archive of the base folder unpacked there, any decrypted
// zip of an earlier kind removed. Returns the database folder tempFolder + "encdb/dbdir/". An
// archive that cannot be opened, or not completely, is told through reportProblem (a sentence for
// the user; never the password) and traced; the start-up goes on.
std::string UnpackDatabaseArchive(const std::string& baseFolder, const std::string& tempFolder,
                                  const std::function<void(const std::string&)>& reportProblem);

// The archive password: the stored credential (string 32001) descrambled.
std::string ArchivePassword();
