// Where a Linux launcher keeps its run records: in a folder of its own account that no other may
// write, whatever HOME and XDG_STATE_HOME say.
#ifndef _WIN32
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/environment.h"
#include "platform/run_state.h"
#include "support/environment_scope.h"
#include "support/temp_folder.h"

namespace {

TEST(RecordFolderPosix, AStateFolderOfItsOwnIsUsedAndMadeForTheOwnerOnly) {
    TempFolder state;
    EnvironmentScope xdg("XDG_STATE_HOME", state.Path("state"));
    EXPECT_EQ(platform::RunRecordFolder(), state.Path("state") + "/tarnel/runs/");
    struct stat info {};
    ASSERT_EQ(lstat(state.Path("state/tarnel/runs").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0700u);
}

// XDG_STATE_HOME leading to a folder others may write, or to a link, is not where records go:
// the next candidate (HOME) is used instead.
TEST(RecordFolderPosix, AStateFolderOthersMayWriteOrALinkIsPassedOver) {
    TempFolder folder;
    folder.Write("home/.keep", "");
    EnvironmentScope home("HOME", folder.Path("home"));
    const std::string expected = folder.Path("home") + "/.local/state/tarnel/runs/";
    {
        folder.Write("open/.keep", "");
        ASSERT_EQ(chmod(folder.Path("open").c_str(), 0777), 0);
        EnvironmentScope xdg("XDG_STATE_HOME", folder.Path("open"));
        EXPECT_EQ(platform::RunRecordFolder(), expected);
        EXPECT_FALSE(folder.Exists("open/tarnel"));
    }
    {
        folder.Write("target/.keep", "");
        ASSERT_EQ(symlink(folder.Path("target").c_str(), folder.Path("link").c_str()), 0);
        EnvironmentScope xdg("XDG_STATE_HOME", folder.Path("link"));
        EXPECT_EQ(platform::RunRecordFolder(), expected);
        EXPECT_FALSE(folder.Exists("target/tarnel"));
    }
}

// Root started with a user's HOME (sudo keeping the environment): the records go to root's own
// home from the account database, and nothing is made in the user's.
TEST(RecordFolderPosix, RootWithAUsersHomeMakesNothingThere) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root: another account's home";
    TempFolder folder;
    folder.Write("user/.keep", "");
    ASSERT_EQ(chown(folder.Path("user").c_str(), 65534, 65534), 0);
    EnvironmentScope xdg("XDG_STATE_HOME", std::nullopt);
    EnvironmentScope home("HOME", folder.Path("user"));
    const passwd* account = getpwuid(0);
    ASSERT_NE(account, nullptr);
    const std::string folderUsed = platform::RunRecordFolder();
    EXPECT_EQ(folderUsed, std::string(account->pw_dir) + "/.local/state/tarnel/runs/");
    EXPECT_FALSE(folder.Exists("user/.local")) << "a folder was made in the user's home";
}

}  // namespace
#endif
