// The run's temporary folder on Linux: owner-only write rights, another user's folder refused.
#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/folders.h"
#include "support/temp_folder.h"

namespace {

mode_t ModeOf(const std::string& path) {
    struct stat info {};
    EXPECT_EQ(stat(path.c_str(), &info), 0);
    return info.st_mode & 07777;
}

TEST(CreateRunTempFolderPosix, OnlyTheOwnerMayWriteWhateverTheUmask) {
    TempFolder folder;
    const mode_t saved = umask(0);
    const auto result = CreateRunTempFolder(folder.Path("Kalvoro_10/"), false);
    umask(saved);
    ASSERT_EQ(result, platform::PrivateFolderResult::Created);
    EXPECT_EQ(ModeOf(folder.Path("Kalvoro_10")), 0700u);

    // An own folder left behind with wider rights is narrowed.
    ASSERT_EQ(mkdir(folder.Path("Kalvoro_11").c_str(), 0777), 0);
    chmod(folder.Path("Kalvoro_11").c_str(), 0777);
    EXPECT_EQ(CreateRunTempFolder(folder.Path("Kalvoro_11"), false), platform::PrivateFolderResult::Existing);
    EXPECT_EQ(ModeOf(folder.Path("Kalvoro_11")), 0700u);
}

TEST(CreateRunTempFolderPosix, RefusesAnotherUsersFolderAndDanglingLinks) {
    TempFolder folder;
    ASSERT_EQ(symlink("/nonexistent/target", folder.Path("Kalvoro_12").c_str()), 0);
    EXPECT_EQ(CreateRunTempFolder(folder.Path("Kalvoro_12/"), false), platform::PrivateFolderResult::RefusedLink);

    if (geteuid() != 0) GTEST_SKIP() << "giving a folder to another user needs root";
    ASSERT_EQ(mkdir(folder.Path("Kalvoro_13").c_str(), 0777), 0);
    ASSERT_EQ(chown(folder.Path("Kalvoro_13").c_str(), 65534, 65534), 0);
    const mode_t before = ModeOf(folder.Path("Kalvoro_13"));
    EXPECT_EQ(CreateRunTempFolder(folder.Path("Kalvoro_13/"), false), platform::PrivateFolderResult::RefusedForeign);
    EXPECT_EQ(ModeOf(folder.Path("Kalvoro_13")), before);  // left as the other user made it
}

// Another account can make "Kalvoro_<pid>" in /tmp before the launcher does (all of them, for every
// id): the run goes on in a fresh folder of its own, whose name no one could have taken first.
TEST(MakeRunTempFolderPosix, ANameHeldByALinkOrAnotherAccountIsPassedOverForAFreshOne) {
    TempFolder folder;
    ASSERT_EQ(symlink(folder.Path("elsewhere").c_str(), folder.Path("Kalvoro_20").c_str()), 0);
    std::vector<std::string> taken{"Kalvoro_20"};
    if (geteuid() == 0) {
        ASSERT_EQ(mkdir(folder.Path("Kalvoro_21").c_str(), 0777), 0);
        ASSERT_EQ(chown(folder.Path("Kalvoro_21").c_str(), 65534, 65534), 0);
        taken.push_back("Kalvoro_21");
    }
    for (const std::string& name : taken) {
        SCOPED_TRACE(name);
        const std::string made = MakeRunTempFolder(folder.Path(name + "/"), false);
        ASSERT_EQ(made.rfind(folder.Path(name + "_"), 0), 0u) << made;
        EXPECT_TRUE(IsRunFolderName(made)) << made;
        EXPECT_EQ(ModeOf(made), 0700u);
        struct stat info {};
        ASSERT_EQ(lstat(made.c_str(), &info), 0);
        EXPECT_EQ(info.st_uid, geteuid());
    }
    EXPECT_FALSE(folder.Exists("elsewhere")) << "nothing was made through the link";
    // A name that is free, or this account's own, is used as it is.
    EXPECT_EQ(MakeRunTempFolder(folder.Path("Kalvoro_22/"), false), folder.Path("Kalvoro_22/"));
    EXPECT_EQ(MakeRunTempFolder(folder.Path("Kalvoro_22/"), false), folder.Path("Kalvoro_22/"));
}

TEST(CopyFolderTreePosix, SymbolicLinkKeepsItsDestinationText) {
    TempFolder folder;
    folder.Write("src/file.txt", "f");
    ASSERT_EQ(symlink("file.txt", folder.Path("src/relative_link").c_str()), 0);
    ASSERT_EQ(symlink("/nonexistent", folder.Path("src/dangling").c_str()), 0);
    EXPECT_TRUE(CopyFolderTree(folder.Path("src"), folder.Path("dst")));
    char text[256] = {};
    ASSERT_GT(readlink(folder.Path("dst/relative_link").c_str(), text, sizeof text - 1), 0);
    EXPECT_STREQ(text, "file.txt");
    EXPECT_EQ(platform::GetEntryKind(folder.Path("dst/dangling")), platform::EntryKind::Link);
}

}  // namespace
#endif
