// tarnel-pack as a site developer runs it: archives made from a folder come back through the
// launcher's own unpacking, archives are checked against a launcher's password, and launcher
// copies carry new stored credentials.
#include "pack/pack_tool.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>

#include "database/encrypted_archive.h"
#include "pack/archive_maker.h"
#include "pack/launcher_credentials.h"
#include "pack/scramble.h"
#include "platform/filesystem.h"
#include "servers/mysql_server.h"
#include "support/child_process.h"
#include "support/temp_folder.h"
#include "support/test_paths.h"
#include "support/zip_writer.h"

namespace {

// One minute for the child tool to exit; past it, WaitForExit gives no code and RunTool returns
// -2.
constexpr int kTimeoutMs = 60000;

struct Outcome {
    int code = -1;
    std::string out;
    std::string err;
};

// Calls RunPackTool directly with string streams for output and errors, so a test sees the tool's
// messages on every platform, which RunTool cannot do on Windows.
Outcome RunInProcess(const std::vector<std::string>& arguments) {
    std::ostringstream out, err;
    const int code = RunPackTool(arguments, out, err);
    return {code, out.str(), err.str()};
}

// The fixed seed gives the same bytes on every run. Only the low byte of each draw is kept, so the
// data does not compress, which the archive size check relies on.
std::string RandomBytes(std::size_t size, unsigned seed) {
    std::mt19937 random(seed);
    std::string bytes(size, '\0');
    for (char& c : bytes) c = static_cast<char>(random() & 0xFF);
    return bytes;
}

// Every name below the folder with "/" separators: a folder as "<folder>", a file as its bytes.
std::map<std::string, std::string> Tree(const std::filesystem::path& root) {
    // A std::map keeps the names sorted, so two trees compare with == whatever order the iterator
    // visits them in.
    std::map<std::string, std::string> tree;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        std::string name = testing_support::Utf8(entry.path().lexically_relative(root));
        // Backslashes become "/" so Windows and Linux give the same keys.
        for (char& c : name)
            if (c == '\\') c = '/';
        // Folders count as entries too, so an empty folder lost in the archive makes two trees
        // differ.
        if (entry.is_directory()) {
            tree[name] = "<folder>";
        } else {
            std::ifstream in(entry.path(), std::ios::binary);
            tree[name] = std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
    }
    return tree;
}

class PackTool : public testing::Test {
protected:
    // Five files and five folders (mysql, site, site/a, site/a/b, empty folder) make up the 10
    // entries the first test counts. They cover an empty file, a deep path, a name with blanks and
    // non-ASCII letters, and a big random file.
    void SetUp() override {
        launcher_ = testing_support::LauncherPath();
        folder_.Write("data/mysql/user.frm", "user table");
        folder_.Write("data/site/a/b/deep.MYD", "three levels down");
        folder_.Write("data/site/empty.MYI", "");
        folder_.Write("data/site/big.bin", RandomBytes(3 * 1024 * 1024 + 17, 7));
        folder_.Write("data/site/with blanks und Grüße ÄÖ.frm", "non-ASCII name");
        std::filesystem::create_directories(folder_.Fs("data/empty folder"));
    }

    // Runs the built tool as its own process; its standard error is kept (Linux).
    int RunTool(const std::vector<std::string>& arguments, std::string* err = nullptr) {
        // The child's standard error goes to tool-err.txt and is read back only when asked for; -1
        // means the tool could not be started.
        ChildProcess tool;
        const std::string errFile = folder_.Path("tool-err.txt");
        if (!tool.Start(testing_support::PackToolPath(), arguments, errFile)) return -1;
        const auto code = tool.WaitForExit(kTimeoutMs);
        if (err) *err = folder_.Read("tool-err.txt");
        return code.value_or(-2);
    }

    // Unpacks with the launcher's own routine and expects every entry opened, none failed and none
    // skipped. The tree is taken below "dbdir" in the target, since the archive's entries sit
    // under that top-level folder. An archive that cannot be opened gives an empty map, so the
    // caller's comparison fails too.
    std::map<std::string, std::string> Unpacked(const std::string& archive, const std::string& password,
                                                const std::string& into) {
        std::filesystem::create_directories(folder_.Fs(into));
        const ArchiveUnpackReport report = UnpackEncryptedArchive(archive, password, folder_.Path(into));
        EXPECT_TRUE(report.opened);
        EXPECT_TRUE(report.failed.empty());
        EXPECT_TRUE(report.skipped.empty());
        return report.opened ? Tree(folder_.Fs(into + "/dbdir")) : std::map<std::string, std::string>{};
    }

    TempFolder folder_;
    std::string launcher_;
};

TEST_F(PackTool, AnArchiveUnpacksThroughTheLauncherIntoExactlyTheFolder) {
    const std::string archive = folder_.Path("dbdir.aes");
    // --known-password allows the launcher's built-in password, which ArchivePassword returns for
    // the unpacking.
    ASSERT_EQ(RunTool({"make", folder_.Path("data"), archive, "--launcher", launcher_, "--known-password"}), 0);
    EXPECT_FALSE(folder_.Exists("dbdir.aes.part"));
    const auto original = Tree(folder_.Fs("data"));
    // 10 is five files plus five folders; a lower count would mean the setup or Tree lost entries.
    ASSERT_EQ(original.size(), 10u);
    EXPECT_EQ(Unpacked(archive, ArchivePassword(), "unpacked"), original);
    // The random data does not compress: the archive holds it once, not more.
    EXPECT_LT(std::filesystem::file_size(folder_.Fs("dbdir.aes")), 3 * 1024 * 1024 + 64 * 1024);
}

// A launcher that stores no password has the one every copy of the launcher computes: no archive
// for it unless asked for in so many words.
TEST_F(PackTool, TheBuiltInPasswordIsRefusedUnlessAskedFor) {
    // Without --known-password, "make" against a launcher that stores no password exits 1, names
    // the option to give, and creates neither the archive nor its part file.
    const Outcome refused = RunInProcess({"make", folder_.Path("data"), folder_.Path("dbdir.aes"), "--launcher", launcher_});
    EXPECT_EQ(refused.code, 1);
    EXPECT_NE(refused.err.find("stores no password"), std::string::npos) << refused.err;
    EXPECT_NE(refused.err.find("--known-password"), std::string::npos) << refused.err;
    EXPECT_FALSE(folder_.Exists("dbdir.aes"));
    EXPECT_FALSE(folder_.Exists("dbdir.aes.part"));
}

// Two archives of the same folder must differ in their first kArchiveCounterBlockSize bytes, and
// the second must still unpack to the same tree.
TEST_F(PackTool, EveryArchiveHasAFreshCounterBlock) {
    for (const char* name : {"one.aes", "two.aes"})
        ASSERT_EQ(RunInProcess({"make", folder_.Path("data"), folder_.Path(name), "--launcher", launcher_,
                                "--known-password"}).code, 0);
    const std::string one = folder_.Read("one.aes"), two = folder_.Read("two.aes");
    EXPECT_NE(one.substr(0, kArchiveCounterBlockSize), two.substr(0, kArchiveCounterBlockSize));
    EXPECT_EQ(Unpacked(folder_.Path("two.aes"), ArchivePassword(), "two"), Tree(folder_.Fs("data")));
}

TEST_F(PackTool, AnExistingArchiveIsReplacedOnlyWithForce) {
    const std::string archive = folder_.Write("dbdir.aes", "an older archive");
    std::string err;
    // Without --force the tool exits 1 and leaves "an older archive" as it was.
    EXPECT_EQ(RunTool({"make", folder_.Path("data"), archive, "--launcher", launcher_, "--known-password"}, &err), 1);
#ifndef _WIN32  // the Windows child's standard error is not kept
    EXPECT_NE(err.find("exists already; give --force"), std::string::npos) << err;
#endif
    EXPECT_EQ(folder_.Read("dbdir.aes"), "an older archive");
    EXPECT_FALSE(folder_.Exists("dbdir.aes.part"));
    EXPECT_EQ(RunTool({"make", folder_.Path("data"), archive, "--launcher", launcher_, "--force", "--known-password"}), 0);
    EXPECT_EQ(Unpacked(archive, ArchivePassword(), "unpacked"), Tree(folder_.Fs("data")));
}

TEST_F(PackTool, AMakeThatFailsHalfWayLeavesNeitherArchiveNorPartFile) {
    // The file sorted last goes away while the first ones are packed.
    const std::string late = folder_.Write("data/site/zz-last.MYD", "gone before it is read");
    // The progress callback ignores its two counts and removes zz-last.MYD, so the file is gone by
    // the time it is read. MakeArchive must then report "Cannot read" and leave neither archive
    // nor part file.
    MakeRequest request{folder_.Path("data"), folder_.Path("dbdir.aes"), ArchivePassword(), false,
                        [&](std::uint64_t, std::uint64_t) { platform::RemoveFile(late); }};
    const MakeResult result = MakeArchive(request);
    EXPECT_FALSE(result.made);
    EXPECT_NE(result.error.find("Cannot read"), std::string::npos) << result.error;
    EXPECT_FALSE(folder_.Exists("dbdir.aes"));
    EXPECT_FALSE(folder_.Exists("dbdir.aes.part"));

    // A source that does not exist is refused as "is not a folder" before any output file is made.
    const Outcome missing = RunInProcess({"make", folder_.Path("nothing"), folder_.Path("x.aes"), "--launcher", launcher_, "--known-password"});
    EXPECT_EQ(missing.code, 1);
    EXPECT_NE(missing.err.find("is not a folder"), std::string::npos) << missing.err;
    EXPECT_FALSE(folder_.Exists("x.aes"));
    EXPECT_FALSE(folder_.Exists("x.aes.part"));
}

TEST_F(PackTool, LinksInTheFolderAreLeftOutWithAWarning) {
    folder_.Write("outside/secret.txt", "not part of the database");
    // The link leads out of the data folder; where CreateFolderLink fails the test is skipped.
    if (!platform::CreateFolderLink(folder_.Path("outside"), folder_.Path("data/site/linked")))
        GTEST_SKIP() << "this system makes no folder links here";
    const Outcome made = RunInProcess({"make", folder_.Path("data"), folder_.Path("dbdir.aes"), "--launcher", launcher_, "--known-password"});
    ASSERT_EQ(made.code, 0) << made.err;
    EXPECT_NE(made.err.find("warning: The link"), std::string::npos) << made.err;
    auto expected = Tree(folder_.Fs("data"));
    // rfind(prefix, 0) == 0 is a prefix test: the link and everything below it must be missing
    // from the archive.
    std::erase_if(expected, [](const auto& entry) { return entry.first.rfind("site/linked", 0) == 0; });
    EXPECT_EQ(Unpacked(folder_.Path("dbdir.aes"), ArchivePassword(), "unpacked"), expected);
}

// Builds archives the check must tell apart: a good one, one with another password, one with a
// flipped bit, one without the "dbdir/" top folder, one without "dbdir/mysql/", and one with
// entries the launcher skips.
TEST_F(PackTool, CheckTellsWhetherTheLauncherCanUseTheArchive) {
    const std::string good = folder_.Path("good.aes");
    ASSERT_EQ(RunInProcess({"make", folder_.Path("data"), good, "--launcher", launcher_, "--known-password"}).code, 0);
    const std::string goodBytes = folder_.Read("good.aes");
    MakeRequest other{folder_.Path("data"), folder_.Path("other.aes"), "another launcher's password", false, {}};
    ASSERT_TRUE(MakeArchive(other).made);
    std::string damaged = goodBytes;
    // Flips one bit in the middle; big.bin is most of the archive, so only that entry reads as
    // damaged while the archive still opens.
    damaged[damaged.size() / 2] ^= 0x40;  // inside the big file's data
    const std::string password = ArchivePassword();
    ASSERT_TRUE(WriteEncryptedArchive(folder_.Path("no-top.aes"), {{"data/", ""}, {"data/mysql/user.frm", "x"}}, password));
    ASSERT_TRUE(WriteEncryptedArchive(folder_.Path("no-mysql.aes"), {{"dbdir/", ""}, {"dbdir/t.frm", "x"}}, password));
    // Two entries are skipped, "../evil.txt" reaching above the target and the link, which the
    // case below expects as "skips 2 of the entries".
    ASSERT_TRUE(WriteEncryptedArchive(folder_.Path("skips.aes"),
                                      {{"dbdir/mysql/user.frm", "x"}, {"../evil.txt", "y"},
                                       {"dbdir/link", "/etc/passwd", /*link=*/true}},
                                      password));

    struct Case {
        const char* name;
        std::string archive;
        int code;
        const char* out;  // expected in the output ("" for none)
        const char* err;  // expected in the errors and warnings
    } cases[] = {
        {"good", good, 0, "can open", ""},
        {"another password", folder_.Path("other.aes"), 1, "", "cannot open"},
        {"cut short", folder_.Write("short.aes", goodBytes.substr(0, goodBytes.size() - 40)), 1, "", "cannot open"},
        {"damaged", folder_.Write("damaged.aes", damaged), 1, "big.bin  (DAMAGED", "1 of the entries are damaged"},
        {"shorter than a counter block", folder_.Write("tiny.aes", "0123456789"), 1, "", "cannot open"},
        {"not a file", folder_.Path("data"), 1, "", "is not a file"},
        {"no top folder", folder_.Path("no-top.aes"), 1, "data/mysql/user.frm", "no top-level \"dbdir/\" folder"},
        {"no system database", folder_.Path("no-mysql.aes"), 0, "can open", "no \"dbdir/mysql/\" folder"},
        {"entries the launcher skips", folder_.Path("skips.aes"), 0, "../evil.txt  (skipped", "skips 2 of the entries"},
    };
    // An empty expectation always passes, since find("") returns 0.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome checked = RunInProcess({"check", c.archive, "--launcher", launcher_});
        EXPECT_EQ(checked.code, c.code) << checked.out << checked.err;
        EXPECT_NE(checked.out.find(c.out), std::string::npos) << checked.out;
        EXPECT_NE(checked.err.find(c.err), std::string::npos) << checked.err;
    }
    // The listing names each entry with its size.
    const Outcome listed = RunInProcess({"check", good, "--launcher", launcher_});
    // The listing gives "<size>\t<name>\n"; a folder is listed with size 0 and a trailing slash.
    EXPECT_NE(listed.out.find(std::to_string(3 * 1024 * 1024 + 17) + "\tdbdir/site/big.bin\n"), std::string::npos);
    EXPECT_NE(listed.out.find("0\tdbdir/empty folder/\n"), std::string::npos);
    // The program itself answers with the same exit codes.
    EXPECT_EQ(RunTool({"check", good, "--launcher", launcher_}), 0);
    // RunTool runs the built program and gets the same exit codes 0 and 1 as the in-process runs
    // above.
    EXPECT_EQ(RunTool({"check", folder_.Path("other.aes"), "--launcher", launcher_}), 1);
}

// The stored texts are scrambled with kCredentialPassPhrase. An archive made with the copy opens
// only with the copy, and unpacking it with the plain "pä ss" shows the stored password is the
// archive password.
TEST_F(PackTool, ALauncherCopyWithStoredCredentialsOpensOnlyItsOwnArchives) {
    const std::string copy = folder_.Path("copy-" + LauncherFileName());
    const Outcome written = RunInProcess({"credentials", launcher_, copy, "--user", "site", "--password", "pä ss"});
    ASSERT_EQ(written.code, 0) << written.err;
    EXPECT_EQ(written.out, "Wrote " + copy + ": user set, password set.\n");
    std::string error;
    const auto stored = ReadLauncherCredentials(copy, error);
    ASSERT_TRUE(stored) << error;
    EXPECT_EQ(DescrambleText(stored->user, kCredentialPassPhrase), "site");
    EXPECT_EQ(DescrambleText(stored->password, kCredentialPassPhrase), "pä ss");

    const std::string archive = folder_.Path("dbdir.aes");
    ASSERT_EQ(RunInProcess({"make", folder_.Path("data"), archive, "--launcher", copy}).code, 0);
    EXPECT_EQ(RunInProcess({"check", archive, "--launcher", copy}).code, 0);
    EXPECT_EQ(RunInProcess({"check", archive, "--launcher", launcher_}).code, 1);
    EXPECT_EQ(Unpacked(archive, "pä ss", "unpacked"), Tree(folder_.Fs("data")));

    // An option left out keeps what the launcher stores; NONE clears it.
    const std::string second = folder_.Path("second-" + LauncherFileName());
    // No --user is given, so the user stays as copy stores it; "none" in lower case still clears
    // the password, which reads back as "NONE".
    ASSERT_EQ(RunInProcess({"credentials", copy, second, "--password", "none"}).code, 0);
    const auto kept = ReadLauncherCredentials(second, error);
    ASSERT_TRUE(kept) << error;
    EXPECT_EQ(kept->user, stored->user);
    EXPECT_EQ(kept->password, "NONE");
    // second exists from the call before and no --force is given, so this write exits 1.
    EXPECT_EQ(RunInProcess({"credentials", copy, second, "--user", "x"}).code, 1);
}

// Exit code 2 stands for a command line that is wrong, 1 for a failure while doing the work, and 0
// for help and scramble.
TEST_F(PackTool, TheCommandLineIsCheckedBeforeAnythingIsDone) {
    struct Case {
        std::vector<std::string> arguments;
        int code;
        const char* expected;  // in the output or the errors
    } cases[] = {
        {{}, 2, "Usage: tarnel-pack"},
        {{"help"}, 0, "scrambled text may hold\n      any byte"},
        {{"pack"}, 2, "unknown command pack"},
        {{"make", "only-one"}, 2, "make takes 2 arguments"},
        {{"make", "a", "b", "--launcher"}, 2, "--launcher needs a value"},
        {{"check", "a", "--force"}, 2, "unknown option --force"},
        {{"scramble"}, 2, "scramble takes 1 argument"},
        {{"scramble", "root"}, 0, "hex: 9baea1a5\n"},
        {{"make", "a", "b", "--launcher", "no-such-launcher"}, 1, "Cannot read the launcher no-such-launcher"},
    };
    for (const auto& c : cases) {
        const Outcome outcome = RunInProcess(c.arguments);
        SCOPED_TRACE(c.arguments.empty() ? "(nothing)" : c.arguments.front());
        EXPECT_EQ(outcome.code, c.code);
        EXPECT_NE((outcome.out + outcome.err).find(c.expected), std::string::npos) << outcome.out << outcome.err;
    }
    // The built program also answers an empty command line with the usage code 2.
    EXPECT_EQ(RunTool({}), 2);
}

}  // namespace
