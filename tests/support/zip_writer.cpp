/*
 * Builds zip files entry by entry with minizip and encrypts them into the archive format through
 * ArchiveCipher. WriteEncryptedArchive chains the two through a temporary zip next to the target.
 */
#include "support/zip_writer.h"

#include <zip.h>

#include <cstdio>
#include <fstream>
#include <iterator>

#include "platform/filesystem.h"

bool WriteZip(const std::string& path, const std::vector<ZipEntry>& entries) {
    zlib_filefunc64_def functions;
    fill_fopen64_filefunc(&functions);
    zipFile zip = zipOpen2_64(path.c_str(), APPEND_STATUS_CREATE, nullptr, &functions);
    if (!zip) return false;
    bool ok = true;
    for (const auto& entry : entries) {
        zip_fileinfo info{};
        constexpr unsigned long kUnixHost = 3;
        // Unix mode bits are chosen per entry: 0120777 for a link, 040755 for a folder (a name
        // ending in '/') and 0100644 for anything else. The mode goes in the upper 16 bits of the
        // external attributes, and version-made-by host 3 tells readers to use it.
        const unsigned long mode = entry.link ? 0120777 : (entry.name.back() == '/' ? 040755 : 0100644);
        info.external_fa = mode << 16;
        // Links are always stored uncompressed, so the stored data is the target text itself.
        const int method = entry.compress && !entry.link ? Z_DEFLATED : 0;
        // After the first failure the remaining entries are skipped, but zipClose still runs to
        // release the handle.
        ok = ok && zipOpenNewFileInZip4_64(zip, entry.name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, method,
                                           Z_DEFAULT_COMPRESSION, 0, -MAX_WBITS, DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY,
                                           nullptr, 0, kUnixHost << 8 | 20, 0, 0) == ZIP_OK;
        ok = ok && zipWriteInFileInZip(zip, entry.data.data(), static_cast<unsigned>(entry.data.size())) == ZIP_OK;
        ok = ok && zipCloseFileInZip(zip) == ZIP_OK;
    }
    return zipClose(zip, nullptr) == ZIP_OK && ok;
}

bool EncryptFileToArchive(const std::string& plainPath, const std::string& archivePath, const std::string& password,
                          const CounterBlock& counter) {
    platform::UniqueFile in = platform::OpenFile(plainPath, "rb");
    platform::UniqueFile out = platform::OpenFile(archivePath, "wb");
    const auto cipher = ArchiveCipher::Create(password, counter);
    if (!in || !out || !cipher) return false;
    if (std::fwrite(counter.data(), 1, counter.size(), out.get()) != counter.size()) return false;
    std::vector<std::uint8_t> buffer(65536);
    std::uint64_t offset = 0;
    // Each 64 KiB chunk is ciphered at its offset in the plain file, so the second chunk starts at
    // 65536.
    for (std::size_t got; (got = std::fread(buffer.data(), 1, buffer.size(), in.get())) > 0; offset += got) {
        cipher->Apply(offset, buffer.data(), got);
        if (std::fwrite(buffer.data(), 1, got, out.get()) != got) return false;
    }
    // Closing explicitly reports a failed final flush as failure.
    return std::fclose(out.release()) == 0;
}

bool WriteEncryptedArchive(const std::string& archivePath, const std::vector<ZipEntry>& entries,
                           const std::string& password, const CounterBlock& counter) {
    const std::string zip = archivePath + ".zip";
    const bool ok = WriteZip(zip, entries) && EncryptFileToArchive(zip, archivePath, password, counter);
    platform::RemoveFile(zip);
    return ok;
}
