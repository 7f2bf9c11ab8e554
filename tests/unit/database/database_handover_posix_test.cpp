// Lending a root-owned data folder to the database server's account and giving it back, on real
// files: links are never followed, other accounts' entries and files with a second name are left
// alone, files made during the run go back to the folder's owner, and every mode stays.
#ifndef _WIN32
#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "app/run/run_recovery.h"
#include "database/database_handover.h"
#include "platform/database_account.h"
#include "platform/ownership.h"
#include "support/temp_folder.h"

namespace {

constexpr uid_t kOther = 1234;  // an account that is neither the owner nor the borrower

struct Owner {
    uid_t user;
    gid_t group;
    mode_t mode;
    bool operator==(const Owner&) const = default;
};

Owner OwnerOf(const std::string& path) {
    struct stat info{};
    EXPECT_EQ(lstat(path.c_str(), &info), 0) << path;
    return {info.st_uid, info.st_gid, info.st_mode & 07777};
}

// A data folder as the medium ships it, with what does not belong to it inside: another
// account's file, links to a file and a folder outside, and a file that has a second name outside.
class LentFolder : public ::testing::Test {
protected:
    void SetUp() override {
        if (geteuid() != 0) GTEST_SKIP() << "lending a folder to another account needs root";
        const auto nobody = platform::AccountIdsNamed("nobody");
        if (!nobody) GTEST_SKIP() << "no account 'nobody' here";
        account_ = *nobody;
        folder_.Write("data/mysql/user.frm", "u");
        folder_.Write("data/ibdata1", "i");
        chmod(folder_.Path("data/ibdata1").c_str(), 0640);
        chmod(folder_.Path("data/mysql").c_str(), 0750);
        folder_.Write("data/other", "o");
        ASSERT_EQ(chown(folder_.Path("data/other").c_str(), kOther, kOther), 0);
        folder_.Write("outside/secret", "s");
        folder_.Write("outside/borrowers", "b");
        ASSERT_EQ(chown(folder_.Path("outside/borrowers").c_str(), account_.user, account_.group), 0);
        ASSERT_EQ(symlink(folder_.Path("outside/secret").c_str(), folder_.Path("data/to-secret").c_str()), 0);
        ASSERT_EQ(symlink(folder_.Path("outside").c_str(), folder_.Path("data/to-outside").c_str()), 0);
        ASSERT_EQ(link(folder_.Path("outside/secret").c_str(), folder_.Path("data/second-name").c_str()), 0);
        before_ = Owners();
    }

    std::map<std::string, Owner> Owners() const {
        std::map<std::string, Owner> owners;
        for (const char* name : {"data", "data/mysql", "data/mysql/user.frm", "data/ibdata1", "data/other",
                                 "data/to-secret", "data/to-outside", "data/second-name", "outside/secret",
                                 "outside/borrowers"})
            owners[name] = OwnerOf(folder_.Path(name));
        return owners;
    }

    // What the server makes during the run: a database folder and a file, as its account.
    void ServerMakesFiles() {
        folder_.Write("data/site/t.ibd", "t");
        for (const char* name : {"data/site", "data/site/t.ibd"})
            ASSERT_EQ(chown(folder_.Path(name).c_str(), account_.user, account_.group), 0);
    }

    DatabaseHandover Lend() {
        const DatabaseHandover handover = PlanDatabaseHandover(folder_.Path("data/"), "nobody");
        EXPECT_EQ(handover.folder, folder_.Path("data/"));
        EXPECT_EQ(handover.ownerUser, 0u);
        EXPECT_EQ(handover.accountUser, account_.user);
        EXPECT_TRUE(LendDatabaseFolder(handover));
        return handover;
    }

    void ExpectGivenBack() {
        const auto after = Owners();
        EXPECT_EQ(after, before_);
        for (const char* name : {"data/site", "data/site/t.ibd"}) {
            EXPECT_EQ(OwnerOf(folder_.Path(name)).user, 0u) << name;
            EXPECT_EQ(OwnerOf(folder_.Path(name)).group, before_["data"].group) << name;
        }
    }

    TempFolder folder_;
    platform::AccountIds account_;
    std::map<std::string, Owner> before_;
};

TEST_F(LentFolder, OnlyTheOwnersEntriesAreLentAndEverythingTheAccountOwnsComesBack) {
    const DatabaseHandover handover = Lend();
    auto lent = Owners();
    for (const char* name : {"data", "data/mysql", "data/mysql/user.frm", "data/ibdata1"}) {
        EXPECT_EQ(lent[name].user, account_.user) << name;
        EXPECT_EQ(lent[name].mode, before_[name].mode) << name;
    }
    for (const char* name : {"data/other", "data/to-secret", "data/to-outside", "data/second-name", "outside/secret",
                             "outside/borrowers"})
        EXPECT_EQ(lent[name], before_[name]) << name << " is not the folder's owner's alone";

    ServerMakesFiles();
    EXPECT_EQ(GiveBackDatabaseFolder(handover), GiveBack::Given);
    ExpectGivenBack();
}

// A launcher killed during the run: the next one's recovery gives the folder back from the record.
TEST_F(LentFolder, RecoveryGivesBackAKilledRunsLoan) {
    RunRecord record;
    record.databaseHandover = Lend();
    ServerMakesFiles();
    const auto facts = SystemProcessFacts();
    const auto actions = MachineRecoveryActions(*facts);
    UndoRun(record, *facts, *actions);
    EXPECT_TRUE(record.databaseHandover.folder.empty());
    ExpectGivenBack();
}

// Another folder under the lent one's name (the lent one moved away) is not the run's: untouched.
TEST_F(LentFolder, AnotherFolderUnderTheNameIsLeftAlone) {
    const DatabaseHandover handover = Lend();
    ASSERT_EQ(rename(folder_.Path("data").c_str(), folder_.Path("moved").c_str()), 0);
    folder_.Write("data/x", "x");
    ASSERT_EQ(chown(folder_.Path("data/x").c_str(), account_.user, account_.group), 0);
    EXPECT_EQ(GiveBackDatabaseFolder(handover), GiveBack::LeftAlone);
    EXPECT_EQ(OwnerOf(folder_.Path("data/x")).user, account_.user);
}

// What an account may do with a path: open it for reading as a file, or as a folder to list.
// Asked in a child process that takes the account's ids (only system calls after the fork).
bool AccountMayOpen(const platform::AccountIds& account, const std::string& path, int flags) {
    const pid_t child = fork();
    if (child == 0) {
        const bool as = setgroups(0, nullptr) == 0 && setgid(account.group) == 0 && setuid(account.user) == 0;
        _exit(as && open(path.c_str(), flags) >= 0 ? 0 : 1);
    }
    int status = 0;
    return child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The database server's account passes the run folder by an access-list entry of its own when the
// folder's group is another account's: it reaches what lies inside, and still cannot list it.
TEST(LetAccountPass, TheAccountPassesTheFolderAndCannotListIt) {
    if (geteuid() != 0) GTEST_SKIP() << "acting as another account needs root";
    const auto nobody = platform::AccountIdsNamed("nobody");
    if (!nobody) GTEST_SKIP() << "no account 'nobody' here";
    TempFolder folder;
    chmod(folder.Path("").c_str(), 0755);
    if (!AccountMayOpen(*nobody, folder.Path(""), O_RDONLY | O_DIRECTORY))
        GTEST_SKIP() << "other accounts cannot reach " << folder.Path("");
    const std::string run = folder.Path("run");
    folder.Write("run/inside", "x");
    chmod(run.c_str(), 0710);
    chmod(folder.Path("run/inside").c_str(), 0644);
    ASSERT_FALSE(AccountMayOpen(*nobody, folder.Path("run/inside"), O_RDONLY));
    ASSERT_TRUE(platform::LetAccountPass(run, nobody->user));
    EXPECT_TRUE(AccountMayOpen(*nobody, folder.Path("run/inside"), O_RDONLY));
    EXPECT_FALSE(AccountMayOpen(*nobody, run, O_RDONLY | O_DIRECTORY));
    EXPECT_EQ(OwnerOf(run).mode, 0710u) << "owner, group and other keep their rights";
}

}  // namespace
#endif
