#pragma once
// Zip archives and encrypted database archives made for tests, with minizip's writer: any entry
// name (also ones the launcher must refuse), folders, links, stored or deflated data.
#include <string>
#include <vector>

#include "database/archive_crypto.h"

struct ZipEntry {
    std::string name;
    std::string data;
    bool link = false;      // stored as a Unix symbolic link whose target is data
    bool compress = true;
};

// Writes the zip; false when minizip refuses.
bool WriteZip(const std::string& path, const std::vector<ZipEntry>& entries);

// Encrypts a whole file (the zip) into the archive format: the counter block, then the data.
bool EncryptFileToArchive(const std::string& plainPath, const std::string& archivePath, const std::string& password,
                          const CounterBlock& counter);

// WriteZip, then EncryptFileToArchive into archivePath (the zip is removed).
bool WriteEncryptedArchive(const std::string& archivePath, const std::vector<ZipEntry>& entries,
                           const std::string& password, const CounterBlock& counter = {1, 2, 3});
