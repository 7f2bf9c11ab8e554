// Folder helpers on real folders: existence, creation, deletion and copying of trees.
#include "support/folders.h"

#include <gtest/gtest.h>

#include "support/temp_folder.h"

namespace {

// One native separator as a string, so that expectations can be written for either system.
std::string Sep() { return std::string(1, platform::FolderSeparator()); }

// Both separators are accepted on every system, one trailing separator is ignored even after a
// file name, and the empty path is reported missing rather than read as the current folder.
TEST(PathExists, ReadsBothSeparatorsAndIgnoresOneTrailingSeparator) {
    TempFolder folder;
    folder.Write("dir/file.txt", "x");
    const std::string root = folder.Path();
    struct Case {
        std::string path;
        bool exists;
    } cases[] = {
        {root + "dir", true},
        {root + "dir/", true},
        {root + "dir\\", true},
        {root + "dir/file.txt", true},
        {root + "dir\\file.txt", true},
        {root + "dir/file.txt/", true},
        {root + "dir/missing", false},
        {root + "missing/", false},
        {"", false},
    };
    // Streaming the path names the failing case in the test output.
    for (const auto& c : cases) EXPECT_EQ(PathExists(c.path), c.exists) << c.path;
}

// Separators are added only when none is present, and roots keep one: "C:\\\\" is trimmed to
// "C:\\", not to "C:", and "/" stays "/"; the empty string gets no separator.
TEST(SeparatorText, TrailingSeparatorsAddedAndRemovedWithoutTouchingRoots) {
    const std::string s = Sep();
    EXPECT_EQ(WithTrailingSeparator("a/b"), "a/b" + s);
    EXPECT_EQ(WithTrailingSeparator("a\\"), "a\\");
    EXPECT_EQ(WithTrailingSeparator(""), "");
    EXPECT_EQ(WithoutTrailingSeparators("a/b//"), "a/b");
    EXPECT_EQ(WithoutTrailingSeparators("/"), "/");
    EXPECT_EQ(WithoutTrailingSeparators("C:\\"), "C:\\");
    EXPECT_EQ(WithoutTrailingSeparators("C:\\\\"), "C:\\");
    EXPECT_EQ(NativeSeparators("a/b\\c"), "a" + s + "b" + s + "c");
}

// Twelve levels are made in one call; a second call on the existing path, even with hidden set,
// still reports success.
TEST(CreateFolderPath, CreatesEveryMissingLevel) {
    TempFolder folder;
    const std::string deep = folder.Path("1/2/3/4/5/6/7/8/9/10/11/12");
    EXPECT_TRUE(CreateFolderPath(deep, false));
    EXPECT_TRUE(std::filesystem::is_directory(folder.Fs("1/2/3/4/5/6/7/8/9/10/11/12")));
    // Again, with a closing separator and the other separator: already there.
    EXPECT_TRUE(CreateFolderPath(folder.Path("1/2/3/4/5/6/7/8/9/10/11/12/"), true));
    // A backslash is also taken as a separator on systems whose native one is "/", since the test
    // expects x/y/z to exist.
    EXPECT_TRUE(CreateFolderPath(folder.Path() + "x\\y/z\\", false));
    EXPECT_TRUE(std::filesystem::is_directory(folder.Fs("x/y/z")));
}

// Hidden where the system has the attribute (Windows); the flag changes nothing elsewhere.
TEST(CreateFolderPath, HiddenFlagMarksCreatedFoldersAndTheTarget) {
    // attributes is true only where the native separator is a backslash, which is where the hidden
    // flag can show.
    TempFolder folder;
    const bool attributes = platform::FolderSeparator() == '\\';
    ASSERT_TRUE(CreateFolderPath(folder.Path("visible"), false));
    EXPECT_FALSE(platform::IsHidden(folder.Path("visible")));
    ASSERT_TRUE(CreateFolderPath(folder.Path("visible/hidden/inner"), true));
    // Only the levels the call creates are marked, not those already present.
    EXPECT_FALSE(platform::IsHidden(folder.Path("visible")));  // was there already
    EXPECT_EQ(platform::IsHidden(folder.Path("visible/hidden")), attributes);
    EXPECT_EQ(platform::IsHidden(folder.Path("visible/hidden/inner")), attributes);
    // With the flag off, the existing target loses its hidden mark, so the flag governs the target
    // even when no folder is created.
    ASSERT_TRUE(CreateFolderPath(folder.Path("visible/hidden/inner/"), false));
    EXPECT_FALSE(platform::IsHidden(folder.Path("visible/hidden/inner")));
}

// Fails both when a file sits at the path itself and when a file sits in one of its parent levels;
// the empty path fails too.
TEST(CreateFolderPath, FailsWhereAFileStandsInTheWay) {
    TempFolder folder;
    folder.Write("file", "x");
    EXPECT_FALSE(CreateFolderPath(folder.Path("file"), false));
    EXPECT_FALSE(CreateFolderPath(folder.Path("file/below"), false));
    EXPECT_FALSE(CreateFolderPath("", false));
}

TEST(CreateFolderPath, HandlesNamesOutsideAnyCodePage) {
    TempFolder folder;
    const std::string name = "Gr\xC3\xBC\xC3\x9F" "e_\xE6\x96\x87\xE4\xBB\xB6";  // Grüße_文件
    // The UTF-8 name goes through create, write, copy and delete, so every helper is tried on it.
    ASSERT_TRUE(CreateFolderPath(folder.Path(name + "/inner"), false));
    EXPECT_TRUE(PathExists(folder.Path(name + "/inner")));
    folder.Write(name + "/inner/data.txt", "payload");
    EXPECT_TRUE(CopyFolderTree(folder.Path(name), folder.Path("copy_" + name)));
    EXPECT_EQ(folder.Read("copy_" + name + "/inner/data.txt"), "payload");
    EXPECT_TRUE(DeleteFolderTree(folder.Path(name)));
    EXPECT_FALSE(folder.Exists(name));
}

// Read-only files, an empty sub-folder and a trailing separator on the path; the second call shows
// that a tree already gone counts as success.
TEST(DeleteFolderTree, RemovesNestedTreeWithReadOnlyFiles) {
    TempFolder folder;
    folder.Write("tree/a.txt", "a");
    folder.Write("tree/sub/b.txt", "b");
    folder.Write("tree/sub/deeper/c.txt", "c");
    std::filesystem::create_directories(folder.Fs("tree/empty"));
    TempFolder::SetReadOnly(folder.Fs("tree/a.txt"), true);
    TempFolder::SetReadOnly(folder.Fs("tree/sub/deeper/c.txt"), true);
    folder.Write("neighbour/keep.txt", "k");

    EXPECT_TRUE(DeleteFolderTree(folder.Path("tree/")));
    EXPECT_FALSE(folder.Exists("tree"));
    EXPECT_EQ(folder.Read("neighbour/keep.txt"), "k");
    EXPECT_TRUE(DeleteFolderTree(folder.Path("tree")));  // nothing left to delete
}

// A link inside the tree, or in the tree's place, goes as a link; what it points to stays.
TEST(DeleteFolderTree, RemovesLinksWithoutWalkingIntoThem) {
    // The call skips when no link can be made; after a successful first link, the second link is
    // required.
    TempFolder folder;
    folder.Write("outside/precious.txt", "p");
    folder.Write("tree/own.txt", "o");
    if (!platform::CreateFolderLink(folder.Path("outside"), folder.Path("tree/link")))
        GTEST_SKIP() << "folder links cannot be made here";
    ASSERT_TRUE(platform::CreateFolderLink(folder.Path("outside"), folder.Path("top_link")));

    EXPECT_TRUE(DeleteFolderTree(folder.Path("tree")));
    EXPECT_FALSE(folder.Exists("tree"));
    // Even with a trailing separator, the top link itself is removed and is not followed into
    // outside.
    EXPECT_TRUE(DeleteFolderTree(folder.Path("top_link/")));
    EXPECT_FALSE(folder.Exists("top_link"));
    EXPECT_EQ(folder.Read("outside/precious.txt"), "p");
}

// The NUL and CR LF bytes are written through a length-4 string, because a plain literal would end
// at the NUL.
TEST(CopyFolderTree, CopiesNestedTreeAsWritableFilesAndLeavesSourceAlone) {
    TempFolder folder;
    folder.Write("src/a.txt", "alpha");
    folder.Write("src/sub/b.bin", std::string("b\0\r\n", 4));
    folder.Write("src/sub/deeper/c.txt", "c");
    std::filesystem::create_directories(folder.Fs("src/empty"));
    TempFolder::SetReadOnly(folder.Fs("src/sub/b.bin"), true);
    // An existing copy is replaced, even a read-only one; what only the target holds stays.
    folder.Write("dst/a.txt", "old");
    TempFolder::SetReadOnly(folder.Fs("dst/a.txt"), true);
    folder.Write("dst/only_here.txt", "mine");

    // The copy merges into the target: files there are replaced, read-only copies become writable,
    // files only the target holds stay, and the source keeps its read-only bit.
    EXPECT_TRUE(CopyFolderTree(folder.Path("src/"), folder.Path("dst")));
    EXPECT_EQ(folder.Read("dst/a.txt"), "alpha");
    EXPECT_EQ(folder.Read("dst/sub/b.bin"), std::string("b\0\r\n", 4));
    EXPECT_EQ(folder.Read("dst/sub/deeper/c.txt"), "c");
    EXPECT_TRUE(std::filesystem::is_directory(folder.Fs("dst/empty")));
    EXPECT_EQ(folder.Read("dst/only_here.txt"), "mine");
    EXPECT_TRUE(TempFolder::IsWritable(folder.Fs("dst/sub/b.bin")));
    EXPECT_TRUE(TempFolder::IsWritable(folder.Fs("dst/a.txt")));
    EXPECT_FALSE(TempFolder::IsWritable(folder.Fs("src/sub/b.bin")));
}

// A mirror folder that names the medium's own database folder copies a tree onto itself: every
// file is its own target and must come through unchanged.
TEST(CopyFolderTree, CopyOntoItselfKeepsEveryFile) {
    // All three targets name the source folder; each copy must report failure without truncating a
    // file.
    TempFolder folder;
    folder.Write("db/a.frm", "alpha");
    folder.Write("db/site/t.frm", "table");
    for (const std::string& target : {folder.Path("db"), folder.Path("db/"), folder.Path("db/site/..")}) {
        SCOPED_TRACE(target);
        EXPECT_FALSE(CopyFolderTree(folder.Path("db/"), target));
        EXPECT_EQ(folder.Read("db/a.frm"), "alpha");
        EXPECT_EQ(folder.Read("db/site/t.frm"), "table");
    }
    // CopyFileReplacing also refuses a file onto itself.
    EXPECT_FALSE(platform::CopyFileReplacing(folder.Path("db/a.frm"), folder.Path("db/a.frm")));
    EXPECT_EQ(folder.Read("db/a.frm"), "alpha");
}

// A missing source is a failure, not an empty copy.
TEST(CopyFolderTree, MissingSourceFails) {
    TempFolder folder;
    EXPECT_FALSE(CopyFolderTree(folder.Path("missing"), folder.Path("dst")));
}

// A file that cannot be copied (here: a folder of its name is in the way) stops its own folder;
// a sub-folder with such a failure does not stop its parent.
TEST(CopyFolderTree, FailingFileStopsItsFolderOnly) {
    // A folder named 2.txt blocks that file; with the names 1, 2 and 3, 1.txt is already copied
    // and 3.txt is never tried, so the call reports false.
    TempFolder folder;
    folder.Write("src/1.txt", "1");
    folder.Write("src/2.txt", "2");
    folder.Write("src/3.txt", "3");
    std::filesystem::create_directories(folder.Fs("dst/2.txt"));
    EXPECT_FALSE(CopyFolderTree(folder.Path("src"), folder.Path("dst")));
    EXPECT_EQ(folder.Read("dst/1.txt"), "1");
    EXPECT_FALSE(folder.Exists("dst/3.txt"));

    // Here the failure is inside a_sub: its 2.txt is skipped, yet b.txt is copied and the whole
    // call reports true.
    folder.Write("src2/a_sub/1.txt", "1");
    folder.Write("src2/a_sub/2.txt", "2");
    folder.Write("src2/b.txt", "b");
    std::filesystem::create_directories(folder.Fs("dst2/a_sub/1.txt"));
    EXPECT_TRUE(CopyFolderTree(folder.Path("src2"), folder.Path("dst2")));
    EXPECT_FALSE(folder.Exists("dst2/a_sub/2.txt"));
    EXPECT_EQ(folder.Read("dst2/b.txt"), "b");
}

TEST(CopyFolderTree, CopiesLinksAsLinks) {
    TempFolder folder;
    folder.Write("outside/big.txt", "not to be copied");
    folder.Write("src/own.txt", "o");
    if (!platform::CreateFolderLink(folder.Path("outside"), folder.Path("src/link")))
        GTEST_SKIP() << "folder links cannot be made here";
    // When copied is true the link must arrive as a link; otherwise only the link is missing,
    // never the folder's content.
    const bool copied = CopyFolderTree(folder.Path("src"), folder.Path("dst"));
    EXPECT_EQ(folder.Read("dst/own.txt"), "o");
    if (copied) {
        EXPECT_EQ(platform::GetEntryKind(folder.Path("dst/link")), platform::EntryKind::Link);
    } else {
        // Only allowed when the system refuses to make the link; the tree is never walked into.
        EXPECT_FALSE(folder.Exists("dst/link"));
    }
    // Deleting the copy removes the copied link and leaves outside intact.
    EXPECT_TRUE(DeleteFolderTree(folder.Path("dst")));
    EXPECT_EQ(folder.Read("outside/big.txt"), "not to be copied");

    // A source named through a link is the folder the caller asked for.
    EXPECT_TRUE(CopyFolderTree(folder.Path("src/link/"), folder.Path("dst2")));
    EXPECT_EQ(folder.Read("dst2/big.txt"), "not to be copied");
}

// A trailing separator is accepted; a folder with content is kept and reported as false, and an
// empty one is removed and reported as true.
TEST(RemoveFolderIfEmpty, KeepsAFolderWithContents) {
    TempFolder folder;
    folder.Write("full/x", "x");
    std::filesystem::create_directories(folder.Fs("empty"));
    EXPECT_FALSE(RemoveFolderIfEmpty(folder.Path("full/")));
    EXPECT_TRUE(RemoveFolderIfEmpty(folder.Path("empty/")));
    EXPECT_TRUE(folder.Exists("full/x"));
    EXPECT_FALSE(folder.Exists("empty"));
}

// The first call also creates the missing parent and the second finds the folder present; a file
// of that name and a link are refused, the link only where the system can make one.
TEST(CreateRunTempFolder, CreatesAndAcceptsOwnFolderButRefusesOtherNames) {
    TempFolder folder;
    EXPECT_EQ(CreateRunTempFolder(folder.Path("missing_parent/Kalvoro_1/"), false), platform::PrivateFolderResult::Created);
    EXPECT_EQ(CreateRunTempFolder(folder.Path("missing_parent/Kalvoro_1/"), false), platform::PrivateFolderResult::Existing);
    folder.Write("Kalvoro_2", "a file");
    EXPECT_EQ(CreateRunTempFolder(folder.Path("Kalvoro_2/"), false), platform::PrivateFolderResult::RefusedNotFolder);
    folder.Write("elsewhere/x", "x");
    if (platform::CreateFolderLink(folder.Path("elsewhere"), folder.Path("Kalvoro_3"))) {
        EXPECT_EQ(CreateRunTempFolder(folder.Path("Kalvoro_3/"), false), platform::PrivateFolderResult::RefusedLink);
    }
}

// A name counts only as the run prefix and digits, optionally followed by "_" and exactly six
// letters or digits, with or without a closing separator; three or seven characters, a non-digit
// in the number, or a slash in the suffix all fail.
TEST(RunFolderName, OnlyTheNamesTheLauncherGivesItsRunFolders) {
    const std::string sep(1, platform::FolderSeparator());
    const struct {
        std::string path;
        bool runFolder;
    } cases[] = {
        {sep + "tmp" + sep + "Kalvoro_4321" + sep, true},
        {sep + "tmp" + sep + "Kalvoro_4321", true},
        {sep + "tmp" + sep + "Kalvoro_4321_aZ09xy" + sep, true},
        {"Kalvoro_7", true},
        {sep + "tmp" + sep + "Kalvoro_" + sep, false},
        {sep + "tmp" + sep + "Kalvoro_12a" + sep, false},
        {sep + "tmp" + sep + "Kalvoro_12_abc" + sep, false},
        {sep + "tmp" + sep + "Kalvoro_12_abc/de" + sep, false},
        {sep + "tmp" + sep + "Kalvoro_12_abcdefg" + sep, false},
        {sep + "etc" + sep, false},
        {sep + "home" + sep + "user" + sep, false},
        {sep, false},
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(IsRunFolderName(c.path), c.runFolder) << c.path;
}

}  // namespace
