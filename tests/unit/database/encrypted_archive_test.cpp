// The encrypted database archive: the counter mode against vectors made by an independent
// implementation, the streamed decryption, and the unpacking into the run's folder.
#include "database/encrypted_archive.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "database/archive_crypto.h"
#include "platform/filesystem.h"
#include "support/temp_folder.h"
#include "support/test_paths.h"
#include "support/zip_writer.h"

namespace {

// One known-answer case from the fixture: the password, the 16-byte block the counter starts from,
// the plain bytes and the bytes the cipher must turn them into.
struct Vector {
    std::string name;
    std::string password;
    CounterBlock counter{};
    std::string plain;
    std::string encrypted;
};

// Turns pairs of hex digits into bytes, so "0aff" gives the bytes 0x0A and 0xFF; a lone "-" stands
// for an empty field, and a trailing odd digit is dropped. A pair that is not hex makes std::stoi
// throw.
std::string FromHex(const std::string& hex) {
    std::string bytes;
    if (hex == "-") return bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) bytes.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return bytes;
}

// tests/fixtures/archive/vectors.txt, made by make-vectors.py beside it.
std::vector<Vector> KnownAnswers() {
    // A missing fixture file yields no lines and so no vectors, which the size check in the first
    // test turns into a failure instead of a silent pass.
    std::ifstream file(testing_support::SourceDir() + "tests/fixtures/archive/vectors.txt");
    std::vector<Vector> vectors;
    for (std::string line; std::getline(file, line);) {
        std::istringstream fields(line);
        Vector v;
        std::string password, counter, plain, encrypted;
        // Each line holds five fields separated by spaces; the counter's bytes are copied over the
        // start of a block that is already zeroed.
        fields >> v.name >> password >> counter >> plain >> encrypted;
        v.password = FromHex(password);
        const std::string counterBytes = FromHex(counter);
        std::copy(counterBytes.begin(), counterBytes.end(), v.counter.begin());
        v.plain = FromHex(plain);
        v.encrypted = FromHex(encrypted);
        vectors.push_back(v);
    }
    return vectors;
}

// Runs the cipher over copies of the data in pieces of the given size, passing each piece's
// absolute offset. For 20 bytes in pieces of 7, the calls are at 0, 7 and 14 with lengths 7, 7 and
// 6. The result matches only if the keystream depends on the offset alone and not on earlier
// calls.
std::string Xored(const ArchiveCipher& cipher, std::string data, std::size_t piece) {
    for (std::size_t at = 0; at < data.size(); at += piece)
        cipher.Apply(at, reinterpret_cast<std::uint8_t*>(data.data() + at), std::min(piece, data.size() - at));
    return data;
}

TEST(ArchiveCipher, MatchesTheIndependentVectorsInAnyPiecesAndThroughTheStreamedDecryption) {
    const auto vectors = KnownAnswers();
    // Expects exactly twelve vectors, so a cut-short or empty fixture fails here.
    ASSERT_EQ(vectors.size(), 12u);
    TempFolder folder;
    for (const auto& v : vectors) {
        SCOPED_TRACE(v.name);
        const auto cipher = ArchiveCipher::Create(v.password, v.counter);
        ASSERT_TRUE(cipher.has_value());
        // Pieces of 1 and 7 bytes start and end inside counter blocks, 16 matches a block, and
        // 100000 covers any vector in one call.
        for (const std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{16}, std::size_t{100000}})
            EXPECT_EQ(Xored(*cipher, v.plain, piece), v.encrypted) << "pieces of " << piece;
        // Applying the same keystream to the encrypted bytes must give the plain bytes back.
        EXPECT_EQ(Xored(*cipher, v.encrypted, 5), v.plain);

        // The archive file is the 16 counter bytes followed by the encrypted data, and
        // DecryptArchive takes its counter from the front of the file.
        const std::string counter(v.counter.begin(), v.counter.end());
        const std::string archive = folder.Write(v.name + ".aes", counter + v.encrypted);
        ASSERT_TRUE(DecryptArchive(v.password, archive, folder.Path(v.name + ".zip")));
        EXPECT_EQ(folder.Read(v.name + ".zip"), v.plain);
    }
}

// CounterBlockAt adds a count to a block read as one number whose lowest byte is the first. All
// 0xFF plus 1 wraps to all zero, plus 3 gives {2}, {0xFF} plus 1 carries into byte 1, and 0x0102
// lands as {2, 1}.
TEST(ArchiveCipher, CounterBlocksCarryFromTheFirstByteAndWrap) {
    const CounterBlock ones = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                               0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(CounterBlockAt(ones, 1), CounterBlock{});
    EXPECT_EQ(CounterBlockAt(ones, 3), (CounterBlock{2}));
    EXPECT_EQ(CounterBlockAt(CounterBlock{0xFF}, 1), (CounterBlock{0, 1}));
    EXPECT_EQ(CounterBlockAt(CounterBlock{}, 0x0102), (CounterBlock{2, 1}));
    CounterBlock lowHalfFull{};
    std::fill(lowHalfFull.begin(), lowHalfFull.begin() + 8, 0xFF);
    CounterBlock carried{};
    carried[8] = 1;
    // The carry out of bytes 0 to 7 must reach byte 8, so the block counts as one number and not
    // as two halves.
    EXPECT_EQ(CounterBlockAt(lowHalfFull, 1), carried);
}

// Fifteen bytes cannot hold a counter block, so decryption fails. The output file is still created
// and left empty, and a source that does not exist also fails.
TEST(ArchiveCipher, StreamedDecryptionRefusesAFileShorterThanACounterBlock) {
    TempFolder folder;
    EXPECT_FALSE(DecryptArchive("secret", folder.Write("short.aes", std::string(15, 'x')), folder.Path("out.zip")));
    EXPECT_TRUE(folder.Exists("out.zip"));
    EXPECT_EQ(folder.Read("out.zip"), "");
    EXPECT_FALSE(DecryptArchive("secret", folder.Path("missing.aes"), folder.Path("out2.zip")));
}

// Names may use either separator, a leading "./" and doubled separators. Any ".." component, a
// rooted name, a drive letter or a colon anywhere is refused, as is a name that is empty or only
// "./". "..data" is an ordinary name because only a whole ".." component is refused.
TEST(EntryNames, OnlyNamesBelowTheUnpackFolderAreTaken) {
    const char sep = platform::FolderSeparator();
    const std::string below = std::string("dbdir") + sep + "mysql" + sep + "user.frm";
    struct Case {
        const char* name;
        std::optional<std::string> path;
    };
    const Case cases[] = {
        {"dbdir/mysql/user.frm", below},
        {"dbdir\\mysql\\user.frm", below},
        {"./dbdir//mysql/user.frm", below},
        {"dbdir/", std::string("dbdir")},
        {"dbdir/../../etc/passwd", std::nullopt},
        {"..", std::nullopt},
        {"dbdir/..", std::nullopt},
        {"/etc/passwd", std::nullopt},
        {"\\Windows\\win.ini", std::nullopt},
        {"C:/Windows/win.ini", std::nullopt},
        {"c:evil", std::nullopt},
        {"dbdir/file:stream", std::nullopt},
        {"", std::nullopt},
        {"./", std::nullopt},
        {"dbdir/..data/x", std::string("dbdir") + sep + "..data" + sep + "x"},
    };
    for (const auto& c : cases) EXPECT_EQ(SafeEntryPath(c.name), c.path) << c.name;
}

class ArchiveUnpacking : public testing::Test {
protected:
    // Every call writes the same dbdir.aes, so each archive replaces the one before.
    std::string Archive(const std::vector<ZipEntry>& entries, const std::string& password = "secret") {
        const std::string path = folder_.Path("dbdir.aes");
        EXPECT_TRUE(WriteEncryptedArchive(path, entries, password));
        return path;
    }
    std::string Unpacked(const std::string& relative) const { return folder_.Read("out/" + relative); }

    TempFolder folder_;
};

TEST_F(ArchiveUnpacking, EveryEntryLandsBelowTheFolderOnEveryNumberOfWorkers) {
    // A little over 3 MiB, filled by a fixed formula of the index so the entry is not one repeated
    // byte.
    std::string large(3 * 1024 * 1024 + 17, '\0');
    for (std::size_t i = 0; i < large.size(); ++i) large[i] = static_cast<char>((i * 2654435761u) >> 13);
    // Each ZipEntry is a name, the content, whether it is a link, and whether it is deflated;
    // stored.bin is the one entry stored as it is.
    const std::vector<ZipEntry> entries = {
        {"dbdir/", "", false, true},
        {"dbdir/mysql/db.opt", "default-character-set=utf8\n", false, true},
        {"dbdir/site/deep/er/notes.ibd", large, false, true},
        {"dbdir/site/stored.bin", "stored, not deflated", false, false},
        {"dbdir/empty.txt", "", false, true},
        {"dbdir/site/deep/three/levels/down.frm", "frm", false, true},
    };
    // The same archive is unpacked with one, two and four workers; the output folder is emptied
    // after each round so no round finds files left by the one before.
    for (const unsigned workers : {1u, 2u, 4u}) {
        SCOPED_TRACE(workers);
        const std::string archive = Archive(entries);
        const auto report = UnpackEncryptedArchive(archive, "secret", folder_.Path("out/"), workers);
        EXPECT_TRUE(report.opened);
        // The count includes the "dbdir/" folder entry, so all six entries are counted and
        // unpacked.
        EXPECT_EQ(report.entries, entries.size());
        EXPECT_EQ(report.unpacked, entries.size());
        EXPECT_TRUE(report.failed.empty());
        EXPECT_FALSE(report.Damaged());
        EXPECT_EQ(Unpacked("dbdir/site/deep/er/notes.ibd"), large);
        EXPECT_EQ(Unpacked("dbdir/site/stored.bin"), "stored, not deflated");
        EXPECT_EQ(Unpacked("dbdir/site/deep/three/levels/down.frm"), "frm");
        EXPECT_TRUE(folder_.Exists("out/dbdir/empty.txt"));
        std::filesystem::remove_all(folder_.Fs("out"));
        std::filesystem::create_directories(folder_.Fs("out"));
    }
}

TEST_F(ArchiveUnpacking, NamesOutsideTheFolderAndLinksAreSkipped) {
    const auto report = UnpackEncryptedArchive(
        Archive({{"dbdir/ok.txt", "ok"},
                 {"../escaped.txt", "out"},
                 {"dbdir/../../escaped2.txt", "out"},
                 {"/tmp/absolute.txt", "out"},
                 {"dbdir/link", "../../../etc/passwd", true}}),
        "secret", folder_.Path("out/"));
    EXPECT_TRUE(report.opened);
    EXPECT_EQ(report.unpacked, 1u);
    // Four entries are skipped: the three names that lead out of the folder and the link.
    EXPECT_EQ(report.skipped.size(), 4u);
    EXPECT_EQ(Unpacked("dbdir/ok.txt"), "ok");
    EXPECT_FALSE(folder_.Exists("escaped.txt"));
    EXPECT_FALSE(folder_.Exists("out/dbdir/link"));
    EXPECT_FALSE(report.Damaged()) << "a refused name is not damage";
}

TEST_F(ArchiveUnpacking, WrongPasswordCutShortOrDamagedArchivesAreReported) {
    std::string noise(5000, '\0');
    for (std::size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<char>((i * 2654435761u) >> 11);
    const std::vector<ZipEntry> entries = {{"dbdir/a.txt", noise, false, false}, {"dbdir/b.txt", "b"}};
    // The right archive with another password does not open at all.
    EXPECT_FALSE(UnpackEncryptedArchive(Archive(entries), "another", folder_.Path("out/")).opened);

    const std::string whole = folder_.Read("dbdir.aes");
    // The last 30 bytes are cut off, where a zip keeps its directory, so the archive cannot be
    // opened; the whole file is kept for the next case.
    folder_.Write("dbdir.aes", whole.substr(0, whole.size() - 30));
    EXPECT_FALSE(UnpackEncryptedArchive(folder_.Path("dbdir.aes"), "secret", folder_.Path("out/")).opened);

    std::string damaged = whole;
    damaged[200] = static_cast<char>(damaged[200] ^ 0x55);  // inside the first entry's data
    folder_.Write("dbdir.aes", damaged);
    const auto report = UnpackEncryptedArchive(folder_.Path("dbdir.aes"), "secret", folder_.Path("out/"));
    EXPECT_TRUE(report.opened);
    // a.txt is stored, not deflated, and its 5000 bytes start near the front, so byte 200 lies in
    // its data. Only that entry fails, and b.txt still unpacks.
    EXPECT_EQ(report.failed, std::vector<std::string>{"dbdir/a.txt"});
    EXPECT_EQ(Unpacked("dbdir/b.txt"), "b");
    EXPECT_TRUE(report.Damaged());

    // Sixteen zero bytes are a counter block with no zip after it.
    EXPECT_FALSE(UnpackEncryptedArchive(folder_.Write("tiny.aes", std::string(16, '\0')), "secret", folder_.Path("out/")).opened);
}

// A zip of a few bytes whose zip64 end record lists `entries` entries in an empty directory.
std::string ZipListing(std::uint64_t entries) {
    // Thirty-two bytes come before the zip64 record, so the offset the locator points to is not
    // zero.
    std::string zip = "PK" + std::string(30, '\0');  // the zip64 record must not start the file
    auto put = [&zip](std::uint64_t value, int bytes) {
        for (int i = 0; i < bytes; ++i) zip.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
    };
    const std::uint64_t record = zip.size();
    put(0x06064b50, 4), put(44, 8), put(45, 2), put(45, 2), put(0, 4), put(0, 4);
    put(entries, 8), put(entries, 8), put(0, 8), put(0, 8);     // on this disk, in all, directory size and place
    put(0x07064b50, 4), put(0, 4), put(record, 8), put(1, 4);  // where the zip64 record is
    // The classic end record holds its largest values, which send a reader to the counts and
    // offsets in the zip64 record.
    put(0x06054b50, 4), put(0xFFFF, 2), put(0xFFFF, 2), put(0xFFFF, 2), put(0xFFFF, 2);
    put(0xFFFFFFFF, 4), put(0xFFFFFFFF, 4), put(0, 2);
    return zip;
}

TEST_F(ArchiveUnpacking, ZipListingMoreEntriesThanItsBytesHoldIsNotOpened) {
    const struct {
        std::uint64_t entries;
        bool opened;
    } cases[] = {{0, true}, {std::uint64_t{1} << 20, false}, {std::uint64_t{1} << 40, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.entries);
        const auto report = UnpackZipArchive(folder_.Write("listing.zip", ZipListing(c.entries)), folder_.Path("out/"), 2);
        EXPECT_EQ(report.opened, c.opened);
        EXPECT_TRUE(report.failed.empty());
    }
}

// Sets the size an entry declares (in its local and its central header) to `size`.
std::string WithDeclaredSize(std::string zip, std::uint32_t size) {
    // Writes the size four bytes at a time, lowest byte first, at offset 22 of the first local
    // header and offset 24 of the first central header. In the stored zip those headers belong to
    // a.txt, the first entry.
    for (const auto& [signature, offset] : {std::pair{std::string("PK\x03\x04"), 22}, std::pair{std::string("PK\x01\x02"), 24}}) {
        const auto at = zip.find(signature);
        for (int i = 0; at != std::string::npos && i < 4; ++i)
            zip[at + offset + i] = static_cast<char>((size >> (8 * i)) & 0xFF);
    }
    return zip;
}

// Sizes are checked before anything is written: an entry that declares more than any database
// file packs to, or a total that would leave the disk with less than the margin free, is refused
// and leaves the folder empty; sizes within both limits unpack.
TEST_F(ArchiveUnpacking, DeclaredSizesPastTheLimitsAreRefusedBeforeAnythingIsWritten) {
    const std::string zeros(2 * 1024 * 1024, '\0');  // packs at about 1000 to 1, as a log file of zeros does
    ASSERT_TRUE(WriteZip(folder_.Path("plain.zip"), {{"dbdir/a.txt", "a"}, {"dbdir/ib_logfile0", zeros}}));
    const std::string plain = folder_.Read("plain.zip");
    ASSERT_TRUE(WriteZip(folder_.Path("stored.zip"), {{"dbdir/a.txt", "a"}, {"dbdir/b.bin", "0123456789", false, false}}));
    const std::string forged = WithDeclaredSize(folder_.Read("stored.zip"), 10 * 2000);
    // The margin plus 3 MiB leaves room for the 2 MiB of zeros and more.
    const long long enough = kKeptFreeBytes + 3 * 1024 * 1024;
    const struct {
        const char* what;
        std::string zip;
        long long freeBytes;
        bool unpacked;
    } cases[] = {
        {"within both limits", plain, enough, true},
        {"free space unknown", plain, -1, true},
        {"past the free-space margin", plain, enough - 2 * 1024 * 1024, false},
        {"a declared size no database file packs to", forged, enough, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(folder_.Fs("out"));
        std::filesystem::create_directories(folder_.Fs("out"));
        // The free-space probe is passed in, so each case sees its own figure; -1 stands for
        // unknown, and the archive still unpacks.
        const auto report = UnpackZipArchive(folder_.Write("case.zip", c.zip), folder_.Path("out/"), 2,
                                             [&](const std::string&) { return c.freeBytes; });
        EXPECT_EQ(report.refused.empty(), c.unpacked) << report.refused;
        EXPECT_EQ(report.Damaged(), !c.unpacked);
        EXPECT_EQ(Unpacked("dbdir/a.txt"), c.unpacked ? "a" : "");
        if (!c.unpacked) {
            // A refusal is decided before any write, so the output folder stays empty.
            EXPECT_TRUE(std::filesystem::is_empty(folder_.Fs("out")));
        }
    }
}

// The start-up step: the launcher's own password, the hidden "encdb" folder, the database folder
// handed on, a word to the user when the archive is unusable, never the password.
TEST_F(ArchiveUnpacking, StartupStepUnpacksWithTheStoredPasswordAndTellsWhatWentWrong) {
    const std::string base = folder_.Path("medium/");
    const std::string temp = folder_.Path("run/");
    std::filesystem::create_directories(folder_.Fs("medium"));
    std::filesystem::create_directories(folder_.Fs("run"));
    // The archive is made with the launcher's own password, which the start-up step uses on its
    // own.
    ASSERT_TRUE(WriteEncryptedArchive(base + "dbdir.aes", {{"dbdir/mysql/user.frm", "users"}}, ArchivePassword()));
    // A zip left in encdb by an earlier run must be gone once the step has run.
    folder_.Write("run/encdb/dbdir.zip", "left by an older kind of run");
    std::vector<std::string> problems;
    const auto report = [&](const std::string& text) { problems.push_back(text); };

    // Returns the database folder below run/encdb/, ending in a separator, since "mysql" is
    // appended to it directly.
    const std::string database = UnpackDatabaseArchive(base, temp, report);
    EXPECT_EQ(folder_.Read("run/encdb/dbdir/mysql/user.frm"), "users");
    std::ifstream handedOn(database + "mysql" + platform::FolderSeparator() + "user.frm");
    EXPECT_TRUE(handedOn.good()) << database;
    EXPECT_FALSE(folder_.Exists("run/encdb/dbdir.zip"));
    EXPECT_TRUE(problems.empty());

    ASSERT_TRUE(WriteEncryptedArchive(base + "dbdir.aes", {{"dbdir/x", "x"}}, "made for another launcher"));
    // With an archive it cannot open, the step still returns the same database folder and reports
    // one problem. The problem text must not contain the password.
    EXPECT_EQ(UnpackDatabaseArchive(base, temp, report), database);
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_NE(problems[0].find("could not be opened"), std::string::npos) << problems[0];
    EXPECT_EQ(problems[0].find(ArchivePassword()), std::string::npos);
}

}  // namespace
