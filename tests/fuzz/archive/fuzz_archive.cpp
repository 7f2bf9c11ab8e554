// The database archive unpacker on arbitrary zips: the input is the plain zip, encrypted here
// into the archive format (counter block, then the zip in counter mode) and unpacked by two
// workers reading it through the decryption. Every entry the zip lists must be accounted for,
// and nothing may land outside the unpack folder or be unpacked as a link.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

#include "database/archive_crypto.h"
#include "database/encrypted_archive.h"
#include "fuzz_support.h"

namespace {

const char kPassword[] = "fuzz password";
const CounterBlock kCounter = {0xF0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 9};  // carries after 16 blocks

// The unpack folder lies a few levels down, each level holding only the next, so an entry that
// climbs out of it with "..", however far up, shows as a stray entry on the way.
constexpr int kLevels = 4;

std::string Encrypted(const std::uint8_t* data, std::size_t size) {
    static const auto cipher = ArchiveCipher::Create(kPassword, kCounter);
    if (!cipher) fuzz::Fail("the cipher is not available");
    std::string archive(kCounter.begin(), kCounter.end());
    archive.append(reinterpret_cast<const char*>(data), size);
    cipher->Apply(0, reinterpret_cast<std::uint8_t*>(archive.data() + kCounter.size()), size);
    return archive;
}

void CheckOnlyChildren(const std::filesystem::path& folder, std::initializer_list<const char*> children) {
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        bool expected = false;
        for (const char* child : children) expected = expected || entry.path().filename() == child;
        FUZZ_CHECK(expected);
    }
}

void CheckNoLinks(const std::filesystem::path& folder) {
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
        FUZZ_CHECK(!entry.is_symlink());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::string scratch = fuzz::ScratchFolder("archive");
    static const std::string archive = scratch + "dbdir.aes";
    std::string level = scratch + "jail";
    fuzz::RemoveTree(level);
    std::vector<std::string> levels;
    for (int i = 0; i < kLevels; ++i, level += "/l") levels.push_back(fuzz::MakeFolder(level));
    const std::string unpackFolder = fuzz::MakeFolder(level) + "/";

    fuzz::WriteText(archive, Encrypted(data, size));
    const ArchiveUnpackReport report = UnpackEncryptedArchive(archive, kPassword, unpackFolder, 2);

    if (report.opened && !report.refused.empty()) {
        // Refused on its declared sizes before anything was written.
        FUZZ_CHECK(report.unpacked == 0 && report.skipped.empty() && report.failed.empty());
        FUZZ_CHECK(std::filesystem::is_empty(unpackFolder));
    } else if (report.opened) {
        FUZZ_CHECK(report.unpacked + report.skipped.size() + report.failed.size() == report.entries);
    } else {
        FUZZ_CHECK(report.entries == 0 && report.unpacked == 0 && report.skipped.empty() && report.failed.empty());
    }
    CheckOnlyChildren(scratch, {"jail", "dbdir.aes"});
    for (const std::string& folder : levels) CheckOnlyChildren(folder, {"l"});
    CheckNoLinks(unpackFolder);
    return 0;
}
