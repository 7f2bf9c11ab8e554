// Which database folder a run uses, the local mirror's preparation and its removal.
#include "database/database_folder.h"

#include <gtest/gtest.h>

#include "support/folders.h"
#include "support/temp_folder.h"

namespace {

std::string Sep() { return std::string(1, platform::FolderSeparator()); }

// A medium with the server's system database and one site database.
class DatabaseMedium : public testing::Test {
protected:
    void SetUp() override {
        folder.Write("medium/server/mysql/data/mysql/user.frm", "system");
        folder.Write("medium/dbdir/site/table.frm", "site v1");
        folder.Write("medium/dbdir/site/old.frm", "old");
        std::filesystem::create_directories(folder.Fs("temp"));
        settings.PathToMySqlData = "server\\mysql\\data";
    }
    std::string Base() const { return folder.Path("medium/"); }
    std::string Temp() const { return folder.Path("temp/"); }

    TempFolder folder;
    CSettings settings;
};

TEST_F(DatabaseMedium, ModeFollowsArchiveThenMirrorThenMedium) {
    struct Case {
        bool archive;
        bool localMirror;
        std::string mirrorFolder;
        DatabaseMode mode;
        std::string folder;  // "{base}" and "{temp}" stand for the two folders
    } cases[] = {
        {true, true, "", DatabaseMode::Encrypted, "{temp}" + Sep() + "encdb" + Sep() + "dbdir" + Sep()},
        {true, false, "", DatabaseMode::Encrypted, "{temp}" + Sep() + "encdb" + Sep() + "dbdir" + Sep()},
        {false, true, "", DatabaseMode::LocalMirror, "{temp}database" + Sep()},
        {false, true, "{base}mirror\\", DatabaseMode::LocalMirror, "{base}mirror" + Sep()},
        {false, true, "{base}mirror", DatabaseMode::LocalMirror, "{base}mirror" + Sep()},
        {false, false, "{base}mirror\\", DatabaseMode::Medium, "{base}dbdir" + Sep()},
    };
    auto fill = [this](std::string text) {
        for (const auto& [key, value] : {std::pair{"{base}", Base()}, std::pair{"{temp}", Temp()}})
            if (auto at = text.find(key); at != std::string::npos) text.replace(at, std::string(key).size(), value);
        return text;
    };
    for (const auto& c : cases) {
        if (c.archive)
            folder.Write("medium/dbdir.aes", "x");
        else
            std::filesystem::remove(folder.Fs("medium/dbdir.aes"));
        settings.LocalMirror = c.localMirror;
        settings.MirrorFolder = fill(c.mirrorFolder);
        const DatabaseFolderChoice choice = ChooseDatabaseFolder(settings, Base(), Temp());
        EXPECT_EQ(choice.mode, c.mode) << c.folder;
        EXPECT_EQ(choice.folder, NativeSeparators(fill(c.folder)));
    }
    EXPECT_FALSE(folder.Exists("temp/database"));  // choosing copies nothing
}

TEST_F(DatabaseMedium, FirstRunFillsTheMirrorInTheTemporaryFolder) {
    settings.LocalMirror = true;
    const std::string mirror = MirrorFolderFor(settings, Temp());
    PrepareLocalMirror(settings, Base(), mirror);
    EXPECT_EQ(folder.Read("temp/database/mysql/user.frm"), "system");
    EXPECT_EQ(folder.Read("temp/database/site/table.frm"), "site v1");
}

TEST_F(DatabaseMedium, ExistingMirrorIsRefreshedOnlyWhenAsked) {
    settings.LocalMirror = true;
    settings.MirrorFolder = folder.Path("mirror/");
    PrepareLocalMirror(settings, Base(), settings.MirrorFolder);
    folder.Write("medium/dbdir/site/table.frm", "site v2");
    std::filesystem::remove(folder.Fs("medium/dbdir/site/old.frm"));

    settings.OverwriteLocalMirror = false;
    PrepareLocalMirror(settings, Base(), settings.MirrorFolder);
    EXPECT_EQ(folder.Read("mirror/site/table.frm"), "site v1");

    settings.OverwriteLocalMirror = true;
    PrepareLocalMirror(settings, Base(), settings.MirrorFolder);
    EXPECT_EQ(folder.Read("mirror/site/table.frm"), "site v2");
    EXPECT_EQ(folder.Read("mirror/site/old.frm"), "old");  // files only the mirror has stay
}

// A refresh that fails half-way (here a folder stands where a file belongs) leaves the mirror
// marked unfinished: the next start copies again even without OverwriteLocalMirror, and once the
// copy is whole the mirror is used as it is.
TEST_F(DatabaseMedium, UnfinishedMirrorIsCopiedAgainAtTheNextStart) {
    settings.LocalMirror = true;
    settings.MirrorFolder = folder.Path("mirror/");
    std::filesystem::create_directories(folder.Fs("mirror/site/old.frm"));
    settings.OverwriteLocalMirror = true;
    PrepareLocalMirror(settings, Base(), settings.MirrorFolder);
    EXPECT_FALSE(folder.Exists("mirror/site/table.frm"));

    std::filesystem::remove(folder.Fs("mirror/site/old.frm"));
    settings.OverwriteLocalMirror = false;
    PrepareLocalMirror(settings, Base(), settings.MirrorFolder);
    EXPECT_EQ(folder.Read("mirror/site/table.frm"), "site v1");

    folder.Write("medium/dbdir/site/table.frm", "site v2");
    PrepareLocalMirror(settings, Base(), settings.MirrorFolder);
    EXPECT_EQ(folder.Read("mirror/site/table.frm"), "site v1");
}

// A medium without the server's own system database has nothing to copy there; that alone does
// not make the mirror unfinished.
TEST_F(DatabaseMedium, MissingSystemDatabaseDoesNotMakeTheMirrorUnfinished) {
    std::filesystem::remove_all(folder.Fs("medium/server"));
    settings.LocalMirror = true;
    settings.MirrorFolder = folder.Path("mirror/");
    PrepareLocalMirror(settings, Base(), settings.MirrorFolder);
    EXPECT_EQ(folder.Read("mirror/site/table.frm"), "site v1");
    folder.Write("medium/dbdir/site/table.frm", "site v2");
    PrepareLocalMirror(settings, Base(), settings.MirrorFolder);
    EXPECT_EQ(folder.Read("mirror/site/table.frm"), "site v1");
}

// Without a closing separator the mirror still lands inside the named folder, and shutdown
// removes that folder and never a neighbour whose name is one letter shorter.
TEST_F(DatabaseMedium, MirrorFolderWithoutClosingSeparatorIsUsedAsAFolder) {
    settings.LocalMirror = true;
    settings.MirrorFolder = folder.Path("mirror");
    folder.Write("mirro/keep.txt", "neighbour");
    const std::string mirror = MirrorFolderFor(settings, Temp());
    PrepareLocalMirror(settings, Base(), mirror);
    EXPECT_EQ(folder.Read("mirror/mysql/user.frm"), "system");
    EXPECT_FALSE(folder.Exists("mirrormysql"));

    settings.DeleteDatabaseFiles = false;
    EXPECT_FALSE(RemoveLocalMirror(settings, Base()));
    EXPECT_TRUE(folder.Exists("mirror"));
    settings.DeleteDatabaseFiles = true;
    EXPECT_TRUE(RemoveLocalMirror(settings, Base()));
    EXPECT_FALSE(folder.Exists("mirror"));
    EXPECT_EQ(folder.Read("mirro/keep.txt"), "neighbour");
    EXPECT_FALSE(RemoveLocalMirror(settings, Base()));  // gone already
}

TEST_F(DatabaseMedium, RemovalLeavesTheTemporaryMirrorToTheTemporaryFolder) {
    settings.LocalMirror = true;
    settings.DeleteDatabaseFiles = true;
    PrepareLocalMirror(settings, Base(), MirrorFolderFor(settings, Temp()));
    EXPECT_FALSE(RemoveLocalMirror(settings, Base()));
    EXPECT_TRUE(folder.Exists("temp/database/mysql/user.frm"));
}

TEST_F(DatabaseMedium, MirrorOfAReadOnlyMediumIsWritable) {
    TempFolder::SetReadOnly(folder.Fs("medium/dbdir/site/table.frm"), true);
    settings.LocalMirror = true;
    PrepareLocalMirror(settings, Base(), MirrorFolderFor(settings, Temp()));
    EXPECT_TRUE(TempFolder::IsWritable(folder.Fs("temp/database/site/table.frm")));
}

}  // namespace

namespace {

// A MirrorFolder that names the medium's databases, the launcher's folder or a folder holding
// them is never deleted at shutdown.
TEST_F(DatabaseMedium, ShutdownNeverDeletesTheMediumOrTheLaunchersFolder) {
    settings.DeleteDatabaseFiles = true;
    for (const std::string& mirror : {Base() + "dbdir\\", Base() + "dbdir\\site\\..\\", Base(), Base() + ".",
                                      folder.Path(""), Base() + "server\\mysql\\data"}) {
        settings.MirrorFolder = mirror;
        EXPECT_FALSE(RemoveLocalMirror(settings, Base())) << mirror;
    }
    EXPECT_EQ(folder.Read("medium/dbdir/site/table.frm"), "site v1");
    EXPECT_EQ(folder.Read("medium/server/mysql/data/mysql/user.frm"), "system");
}

}  // namespace
