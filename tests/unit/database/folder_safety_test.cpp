// Folder work on trees that other accounts may change while the launcher works on them: links
// swapped in between listing and deleting, links already in a copy's target, long paths.
#include <filesystem>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "support/folders.h"
#include "platform/folders.h"
#include "support/temp_folder.h"

namespace {

using platform::EntryKind;

// Sets the deletion seam for one test and takes it away again, also when the test fails.
class DeleteWalkHook {
public:
    explicit DeleteWalkHook(std::function<void(const std::string&)> hook) { SetDeleteWalkHookForTests(std::move(hook)); }
    ~DeleteWalkHook() { SetDeleteWalkHookForTests(nullptr); }
};

bool CanMakeFolderLinks(const TempFolder& folder) {
    folder.Write("link_probe_target/x", "x");
    const bool made = platform::CreateFolderLink(folder.Path("link_probe_target"), folder.Path("link_probe"));
    if (made) platform::RemoveLink(folder.Path("link_probe"));
    return made;
}

// Whoever can write inside the tree replaces a sub-folder by a link to a folder outside it after
// the walk has listed the sub-folder's parent: the link goes, what it points to stays.
TEST(DeleteFolderTree, FolderSwappedForALinkAfterListingGoesAsALink) {
    TempFolder folder;
    if (!CanMakeFolderLinks(folder)) GTEST_SKIP() << "folder links cannot be made here";
    folder.Write("outside/precious.txt", "p");
    folder.Write("tree/sub/own.txt", "o");
    folder.Write("tree/sub/deeper/own.txt", "o");
    bool swapped = false;
    DeleteWalkHook hook([&](const std::string&) {
        if (swapped) return;
        swapped = true;
        std::filesystem::rename(folder.Fs("tree/sub"), folder.Fs("moved_sub"));
        ASSERT_TRUE(platform::CreateFolderLink(folder.Path("outside"), folder.Path("tree/sub")));
    });

    EXPECT_TRUE(DeleteFolderTree(folder.Path("tree")));
    EXPECT_TRUE(swapped);
    EXPECT_FALSE(folder.Exists("tree"));
    EXPECT_EQ(folder.Read("outside/precious.txt"), "p");
}

// A link already in the target where the source has a folder is replaced by a real folder; the
// files go into the mirror, never through the link into the folder it points to.
TEST(CopyFolderTree, LinkInTheTargetIsReplacedNotWrittenThrough) {
    TempFolder folder;
    if (!CanMakeFolderLinks(folder)) GTEST_SKIP() << "folder links cannot be made here";
    folder.Write("src/site/t.frm", "medium");
    folder.Write("outside/t.frm", "precious");
    ASSERT_TRUE(CreateFolderPath(folder.Path("dst"), false));
    ASSERT_TRUE(platform::CreateFolderLink(folder.Path("outside"), folder.Path("dst/site")));

    EXPECT_TRUE(CopyFolderTree(folder.Path("src"), folder.Path("dst")));
    EXPECT_EQ(folder.Read("outside/t.frm"), "precious");
    EXPECT_EQ(platform::GetEntryKind(folder.Path("dst/site")), EntryKind::Folder);
    EXPECT_EQ(folder.Read("dst/site/t.frm"), "medium");
}

// A refreshed mirror copies the medium's links again: the first copy is replaced, and the files
// after it in the same folder are still copied.
TEST(CopyFolderTree, CopyingALinkAgainReplacesTheFirstCopy) {
    TempFolder folder;
    if (!CanMakeFolderLinks(folder)) GTEST_SKIP() << "folder links cannot be made here";
    folder.Write("outside/x.txt", "x");
    folder.Write("src/z_after.txt", "v1");
    ASSERT_TRUE(platform::CreateFolderLink(folder.Path("outside"), folder.Path("src/a_link")));
    if (!CopyFolderTree(folder.Path("src"), folder.Path("dst"))) GTEST_SKIP() << "links cannot be copied here";

    folder.Write("src/z_after.txt", "v2");
    EXPECT_TRUE(CopyFolderTree(folder.Path("src"), folder.Path("dst")));
    EXPECT_EQ(platform::GetEntryKind(folder.Path("dst/a_link")), EntryKind::Link);
    EXPECT_EQ(folder.Read("dst/z_after.txt"), "v2");
    EXPECT_EQ(folder.Read("dst/a_link/x.txt"), "x");
}

// A tree whose paths are far longer than the old 260-character limit is created, copied and
// deleted like any other.
TEST(FolderTrees, PathsLongerThan260CharactersWork) {
    TempFolder folder;
    const std::string level(60, 'd');
    std::string deep = "top";
    for (int i = 0; i < 6; ++i) deep += "/" + level + std::to_string(i);
    ASSERT_GT(folder.Path(deep).size(), 400u);
    folder.Write("short/data.txt", "payload");
    folder.Write("short/sub/inner.txt", "inner");

    ASSERT_TRUE(CreateFolderPath(folder.Path(deep), false));
    ASSERT_TRUE(CopyFolderTree(folder.Path("short"), folder.Path(deep)));
    EXPECT_TRUE(PathExists(folder.Path(deep + "/data.txt")));
    EXPECT_TRUE(PathExists(folder.Path(deep + "/sub/inner.txt")));
    // Back out of the deep tree, and again over the first copy.
    EXPECT_TRUE(CopyFolderTree(folder.Path(deep), folder.Path("back")));
    EXPECT_TRUE(CopyFolderTree(folder.Path(deep), folder.Path("back")));
    EXPECT_EQ(folder.Read("back/data.txt"), "payload");
    EXPECT_EQ(folder.Read("back/sub/inner.txt"), "inner");

    EXPECT_TRUE(DeleteFolderTree(folder.Path("top")));
    EXPECT_FALSE(PathExists(folder.Path("top")));
}

}  // namespace

namespace {

// The guard on its own, with a fixed list of protected folders in the system's own form.
TEST(DeletionGuard, RefusesTopsProtectedFoldersAndWhatHoldsThem) {
    const bool windows = platform::FolderSeparator() == '\\';
    const std::string top = windows ? "C:\\" : "/";
    auto native = [&](const std::string& path) { return NativeSeparators(windows ? "C:" + path : path); };
    const DeletionGuard guard({native("/Users/ann"), native("/stick/launcher"), native("/stick/launcher/dbdir")},
                              windows);
    struct Case {
        std::string path;
        bool refused;
    } cases[] = {
        {top, true},
        {native("/."), true},
        {native("/work/.."), true},
        {native("//"), true},
        {native("/Users/ann"), true},
        {native("/Users/ann/"), true},
        {native("/Users/ann/./"), true},
        {native("/Users/x/../ann"), true},
        {native("/Users"), true},                      // holds a protected folder
        {native("/stick"), true},                      // holds the launcher
        {native("/stick/launcher/dbdir/.."), true},
        {native("/stick/launcher/dbdir"), true},
        {native("/Users/ann/mirror"), false},
        {native("/Users/anne"), false},               // a neighbour whose name starts the same
        {native("/stick/launcher/temp"), false},
        {native("/stick/launcher/dbdir2"), false},
        {"relative/folder", true},
        {"", true},
    };
    for (const auto& c : cases) EXPECT_EQ(!guard.RefusalReason(c.path).empty(), c.refused) << c.path;

    if (windows) {
        for (const std::string path : {"c:\\users\\ANN", "C:\\.", "C:", "\\\\server\\share", "\\\\server\\share\\",
                                       "\\\\?\\C:\\Users\\ann", "\\\\?\\UNC\\server\\share"})
            EXPECT_FALSE(guard.RefusalReason(path).empty()) << path;
        EXPECT_TRUE(guard.RefusalReason("\\\\server\\share\\mirror").empty());
    }
}

// The machine's own guard keeps the user's home, the system's folders and the temporary folder.
TEST(DeletionGuard, MachineGuardKeepsSystemAndUserFolders) {
    const DeletionGuard guard = DeletionGuard::ForThisMachine();
    for (const std::string& folder : platform::ProtectedFolders())
        EXPECT_FALSE(guard.RefusalReason(folder).empty()) << folder;
    const std::string program = platform::ExecutablePath();
    const std::string programFolder = program.substr(0, program.find_last_of("/\\"));
    EXPECT_FALSE(guard.RefusalReason(programFolder).empty()) << programFolder;
    EXPECT_FALSE(guard.RefusalReason(programFolder + platform::FolderSeparator() + "..").empty());
    TempFolder folder;
    EXPECT_TRUE(guard.RefusalReason(folder.Path("mirror")).empty());
}

// Deletion through a link on the way to a protected folder is refused as well.
TEST(DeletionGuard, LinkOnTheWayIsResolved) {
    TempFolder folder;
    folder.Write("launcher/dbdir/site/t.frm", "t");
    if (!platform::CreateFolderLink(folder.Path("launcher"), folder.Path("way"))) GTEST_SKIP() << "no folder links here";
    const DeletionGuard guard = DeletionGuard::ForThisMachine({folder.Path("launcher/dbdir")});
    EXPECT_FALSE(DeleteFolderTree(folder.Path("way/dbdir"), guard));
    // Read by text, "way/dbdir/.." is the link "way" itself: at most the link goes.
    DeleteFolderTree(folder.Path("way/dbdir/../"), guard);
    EXPECT_EQ(folder.Read("launcher/dbdir/site/t.frm"), "t");
}

}  // namespace
