// The cryptography and zip libraries are linked for real in both builds.
#include <gtest/gtest.h>
#include <tomcrypt.h>
#include <unzip.h>

#include <string>
#include <vector>

#include "support/test_paths.h"

namespace {

// Each byte becomes two lowercase digits, high nibble first: for example 0xba becomes "ba". The
// text is twice as long as size.
std::string Hex(const unsigned char* data, unsigned long size) {
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (unsigned long i = 0; i < size; ++i) {
        text += digits[data[i] >> 4];
        text += digits[data[i] & 15];
    }
    return text;
}

TEST(Dependencies, Sha256OfAbcMatchesTheStandardVector) {
    // The descriptor must be registered before find_hash can return its index; a result of -1
    // means the registration failed.
    ASSERT_NE(register_hash(&sha256_desc), -1);
    const int hash = find_hash("sha256");
    ASSERT_GE(hash, 0);
    const unsigned char message[] = {'a', 'b', 'c'};
    unsigned char digest[32];
    // The size goes in as the buffer's room and comes back as the digest's length, which is the
    // count passed to Hex.
    unsigned long size = sizeof digest;
    ASSERT_EQ(hash_memory(hash, message, sizeof message, digest, &size), CRYPT_OK);
    EXPECT_EQ(Hex(digest, size), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(Dependencies, ZipArchiveListsItsEntriesAndInflates) {
    const std::string path = testing_support::SourceDir() + "tests/fixtures/sample.zip";
    unzFile zip = unzOpen(path.c_str());
    ASSERT_NE(zip, nullptr) << path;
    unz_global_info info{};
    ASSERT_EQ(unzGetGlobalInfo(zip, &info), UNZ_OK);
    EXPECT_EQ(info.number_entry, 3u);

    std::vector<std::string> names;
    std::string readme;
    // The entries are walked in archive order, and the loop ends at the first result other than
    // UNZ_OK, which includes reaching the end of the list.
    for (int rc = unzGoToFirstFile(zip); rc == UNZ_OK; rc = unzGoToNextFile(zip)) {
        char name[256];
        unz_file_info file{};
        ASSERT_EQ(unzGetCurrentFileInfo(zip, &file, name, sizeof name, nullptr, 0, nullptr, 0), UNZ_OK);
        names.push_back(name);
        if (names.back() == "dbdir/readme.txt") {
            ASSERT_EQ(unzOpenCurrentFile(zip), UNZ_OK);
            char buffer[64];
            // A single read into 64 bytes holds the whole of the expected text; the call returns
            // the number of bytes it produced, or zero or less on failure.
            const int read = unzReadCurrentFile(zip, buffer, sizeof buffer);
            ASSERT_GT(read, 0);
            readme.assign(buffer, static_cast<size_t>(read));
            unzCloseCurrentFile(zip);
        }
    }
    unzClose(zip);
    EXPECT_EQ(names, (std::vector<std::string>{"dbdir/", "dbdir/readme.txt", "dbdir/data/table.frm"}));
    EXPECT_EQ(readme, "hello from the archive\n");
}

}  // namespace
