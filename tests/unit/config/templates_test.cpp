// Configuration written from templates: placeholders per file kind, pieces of long lines, the
// generated files and the additional files with their backups.
#include "config/templates.h"

#include <gtest/gtest.h>

#include <cstdio>
#ifdef _WIN32
#include <share.h>
#endif

#include "config/backup_record.h"
#include "support/folders.h"
#include "platform/file_identity.h"
#include "platform/file_replace.h"
#include "support/temp_folder.h"

namespace {

std::string Sep() { return std::string(1, platform::FolderSeparator()); }

// Windows-style folder texts, so the doubling for my.ini shows on both builds.
TemplateValues SampleValues() {
    TemplateValues values;
    values.launcherFolder = "C:\\p\\";
    values.tempFolder = "C:\\T\\Kalvoro_7\\";
    values.databaseFolder = "C:\\p\\dbdir\\";
    values.documentRoot = "C:\\p\\htdocs";
    values.hostName = "site.test";
    values.webPort = 8080;
    values.databasePort = 3307;
    values.databaseAddress = "10.1.2.3";
    return values;
}

TEST(ReplacePlaceholders, EachKindReplacesItsOwnPlaceholders) {
    using K = TemplateKind;
    struct Case {
        K kind;
        std::string line;
        std::string expected;
    } cases[] = {
        {K::HttpdConf, "Listen %TARNL:HOST%:%TARNL:PORT% %TARNL:PORT%\n", "Listen site.test:8080 8080\n"},
        {K::HttpdConf, "%TARNL:SRVDIR%|%TARNL:BASEDIR%|%TARNL:RTDIR%", "C:\\p\\server" + Sep() + "|C:\\p\\|C:\\T\\Kalvoro_7\\"},
        {K::HttpdConf, "%TARNL:DBDIR%|%TARNL:DOCROOT%|%TARNL:MYSQLPRT%", "C:\\p\\dbdir\\|C:\\p\\htdocs|3307"},
        {K::HttpdConf, "bind=%TARNL:MYSQLIP%", "bind=%TARNL:MYSQLIP%"},
        {K::PhpIni, "bind=%TARNL:MYSQLIP% port=%TARNL:MYSQLPRT%", "bind=%TARNL:MYSQLIP% port=3307"},
        {K::AdditionalFile, "%TARNL:MYSQLIP% %TARNL:DOCROOT%", "%TARNL:MYSQLIP% C:\\p\\htdocs"},
        {K::MyIni, "bind-address=%TARNL:MYSQLIP%\r\n", "bind-address=10.1.2.3\r\n"},
        {K::MyIni, "%TARNL:SRVDIR%|%TARNL:BASEDIR%|%TARNL:DBDIR%",
         "C:\\\\p\\\\server" + Sep() + "|C:\\\\p\\\\|C:\\\\p\\\\dbdir\\\\"},
        {K::MyIni, "%TARNL:RTDIR%|%TARNL:DOCROOT%|%TARNL:PORT%|%TARNL:HOST%",
         "C:\\\\T\\\\Kalvoro_7\\\\|C:\\\\p\\\\htdocs|8080|site.test"},
        {K::MyIni, "a\\b %TARNL:MYSQLPRT%", "a\\b 3307"},  // the template's own text is not doubled
        {K::HttpdConf, "%tarnl:port% %TARNL:port% %TARNL:PORT", "%tarnl:port% %TARNL:port% %TARNL:PORT"},
        {K::PhpIni, "no placeholders at all\n", "no placeholders at all\n"},
    };
    const TemplateValues values = SampleValues();
    for (const auto& c : cases) EXPECT_EQ(ReplacePlaceholders(c.line, c.kind, values), c.expected) << c.line;
}

// A value holding a placeholder's text shows the order: a placeholder replaced later acts on the
// inserted value, one replaced earlier does not.
TEST(ReplacePlaceholders, OrderDiffersPerKind) {
    TemplateValues values = SampleValues();
    values.hostName = "%TARNL:MYSQLPRT%";  // HOST before MYSQLPRT in httpd.conf, last in my.ini
    EXPECT_EQ(ReplacePlaceholders("%TARNL:HOST%", TemplateKind::HttpdConf, values), "3307");
    EXPECT_EQ(ReplacePlaceholders("%TARNL:HOST%", TemplateKind::PhpIni, values), "%TARNL:MYSQLPRT%");
    EXPECT_EQ(ReplacePlaceholders("%TARNL:HOST%", TemplateKind::MyIni, values), "%TARNL:MYSQLPRT%");
    values = SampleValues();
    values.databaseFolder = "%TARNL:PORT%";  // DBDIR after PORT in httpd.conf, before it in my.ini
    EXPECT_EQ(ReplacePlaceholders("%TARNL:DBDIR%", TemplateKind::HttpdConf, values), "%TARNL:PORT%");
    EXPECT_EQ(ReplacePlaceholders("%TARNL:DBDIR%", TemplateKind::MyIni, values), "8080");
    EXPECT_EQ(ReplacePlaceholders("%TARNL:DBDIR%", TemplateKind::PhpIni, values), "8080");
}

TEST(WriteFromTemplate, LongLinesAreHandledInPiecesAndLineBreaksKept) {
    TempFolder folder;
    // A 5,000-byte line: one placeholder inside the first piece, one across the piece boundary,
    // one inside the second piece.
    const std::string placeholder = "%TARNL:PORT%";
    std::string longLine = placeholder + std::string(kTemplatePieceSize - placeholder.size() - 5, 'a');
    longLine += placeholder;  // starts 5 bytes before the boundary
    longLine += std::string(100, 'b') + placeholder;
    longLine += std::string(5000 - longLine.size(), 'c');
    const std::string source = longLine + "\r\nPort %TARNL:PORT%\n\nlast %TARNL:PORT%";
    folder.Write("t.conf", source);

    ASSERT_TRUE(WriteFromTemplate(folder.Path("t.conf"), folder.Path("out.conf"), TemplateKind::HttpdConf, SampleValues()));
    std::string expectedLong = "8080" + std::string(kTemplatePieceSize - placeholder.size() - 5, 'a') + placeholder +
                               std::string(100, 'b') + "8080" + std::string(5000 - (longLine.find('b') + 100 + placeholder.size()), 'c');
    EXPECT_EQ(folder.Read("out.conf"), expectedLong + "\r\nPort 8080\n\nlast 8080");
}

TEST(WriteFromTemplate, MissingTemplateStillCreatesAnEmptyOutput) {
    TempFolder folder;
    folder.Write("out.conf", "stale contents");
    EXPECT_FALSE(WriteFromTemplate(folder.Path("missing.conf"), folder.Path("out.conf"), TemplateKind::PhpIni, SampleValues()));
    EXPECT_TRUE(folder.Exists("out.conf"));
    EXPECT_EQ(folder.Read("out.conf"), "");
    folder.Write("t.conf", "x");
    EXPECT_FALSE(WriteFromTemplate(folder.Path("t.conf"), folder.Path("no/such/folder/out.conf"), TemplateKind::PhpIni,
                                   SampleValues()));
    // A template that cannot be read (a folder of that name) is no empty template.
    std::filesystem::create_directories(folder.Fs("folder.conf"));
    folder.Write("out.conf", "stale contents");
    EXPECT_FALSE(WriteFromTemplate(folder.Path("folder.conf"), folder.Path("out.conf"), TemplateKind::PhpIni,
                                   SampleValues()));
    EXPECT_EQ(folder.Read("out.conf"), "");
}

TEST(ConfigOutputFolders, StartLocalOneWritesIntoTheServerTree) {
    const std::string base = "/m" + Sep();
    const std::string temp = "/t" + Sep();
    const std::string s = Sep();
    for (const int startLocal : {0, 2, -1}) {
        const ServerConfigFolders folders = ConfigOutputFolders(startLocal, base, temp);
        EXPECT_EQ(folders.httpdConf, temp);
        EXPECT_EQ(folders.myIni, temp);
        EXPECT_EQ(folders.phpIni, temp);
    }
    const ServerConfigFolders local = ConfigOutputFolders(1, base, temp);
    EXPECT_EQ(local.httpdConf, NativeSeparators("/m//server/apache/conf/"));
    EXPECT_EQ(local.myIni, NativeSeparators("/m//server/mysql/"));
    EXPECT_EQ(local.phpIni, NativeSeparators("/m//server/php/"));
}

class ServerTemplates : public testing::Test {
protected:
    void SetUp() override {
        const std::string line = "port=%TARNL:PORT% ip=%TARNL:MYSQLIP% db=%TARNL:DBDIR%\n";
        folder.Write("medium/server/config_tpl/httpd.conf", "httpd " + line);
        folder.Write("medium/server/config_tpl/my.ini", "my " + line);
        folder.Write("medium/tpl/php.tpl", "php " + line);
        std::filesystem::create_directories(folder.Fs("temp"));
        settings.PathToHttpdConf = "server\\config_tpl\\httpd.conf";
        settings.PathToMyIni = "server/config_tpl/my.ini";
        settings.PathToPhpIni = "tpl\\php.tpl";
        values = SampleValues();
        values.launcherFolder = folder.Path("medium/");
        values.tempFolder = folder.Path("temp/");
        values.databaseFolder = "D:\\db\\";
    }
    TempFolder folder;
    CSettings settings;
    TemplateValues values;
};

TEST_F(ServerTemplates, ThreeFilesGoToTheTemporaryFolder) {
    settings.StartLocal = 0;
    const ServerConfigFolders folders = WriteServerConfigFiles(settings, values);
    EXPECT_EQ(folders.httpdConf, values.tempFolder);
    EXPECT_EQ(folder.Read("temp/httpd.conf"), "httpd port=8080 ip=%TARNL:MYSQLIP% db=D:\\db\\\n");
    EXPECT_EQ(folder.Read("temp/my.ini"), "my port=8080 ip=10.1.2.3 db=D:\\\\db\\\\\n");
    EXPECT_EQ(folder.Read("temp/php.ini"), "php port=8080 ip=%TARNL:MYSQLIP% db=D:\\db\\\n");
}

TEST_F(ServerTemplates, StartLocalWritesIntoTheServerTreeAndSkipsMissingFolders) {
    settings.StartLocal = 1;
    std::filesystem::create_directories(folder.Fs("medium/server/apache/conf"));
    std::filesystem::create_directories(folder.Fs("medium/server/php"));
    WriteServerConfigFiles(settings, values);
    EXPECT_EQ(folder.Read("medium/server/apache/conf/httpd.conf"), "httpd port=8080 ip=%TARNL:MYSQLIP% db=D:\\db\\\n");
    EXPECT_EQ(folder.Read("medium/server/php/php.ini"), "php port=8080 ip=%TARNL:MYSQLIP% db=D:\\db\\\n");
    EXPECT_FALSE(folder.Exists("medium/server/mysql/my.ini"));
    EXPECT_FALSE(folder.Exists("temp/httpd.conf"));
}

TEST(DocumentRootFolder, RelativeRootHangsBelowTheLauncherFolder) {
    const std::string s = Sep();
    EXPECT_EQ(DocumentRootFolder("", "/m" + s), NativeSeparators("/m/htdocs"));
    EXPECT_EQ(DocumentRootFolder("www\\site", "/m" + s), NativeSeparators("/m/www/site"));
    const std::string absolute = s == "/" ? "/srv/www" : "E:\\www";
    EXPECT_EQ(DocumentRootFolder(absolute, "/m" + s), absolute);
    EXPECT_EQ(DatabaseAddress(false, "10.0.0.5"), "127.0.0.1");
    EXPECT_EQ(DatabaseAddress(true, "10.0.0.5"), "10.0.0.5");
}

TEST_F(ServerTemplates, AdditionalFilesAreRewrittenAndRestored) {
    folder.Write("medium/app/config.php", "$port = %TARNL:PORT%; $ip = '%TARNL:MYSQLIP%';\n");
    folder.Write("medium/app/untouched.txt", "%TARNL:PORT%");
    settings.AdditionalParsingFiles = {"app\\config.php", "", "app/missing.txt", "", "", "", "", "", "", ""};

    EXPECT_EQ(RewriteAdditionalFiles(settings, values, "run1"),
              std::vector<std::string>{NativeSeparators(folder.Path("medium/app/config.php"))});
    EXPECT_EQ(folder.Read("medium/app/config.php"), "$port = 8080; $ip = '%TARNL:MYSQLIP%';\n");
    EXPECT_EQ(folder.Read("medium/app/config.php.bak"), "$port = %TARNL:PORT%; $ip = '%TARNL:MYSQLIP%';\n");
    EXPECT_TRUE(folder.Exists(std::string("medium/") + kBackupRecordName));
    EXPECT_FALSE(folder.Exists("medium/app/missing.txt"));
    EXPECT_FALSE(folder.Exists("medium/app/missing.txt.bak"));

    // Another run's restore leaves this run's backup alone.
    RestoreAdditionalFiles(values.launcherFolder, "run2");
    EXPECT_TRUE(folder.Exists("medium/app/config.php.bak"));
    RestoreAdditionalFiles(values.launcherFolder, "run1");
    EXPECT_EQ(folder.Read("medium/app/config.php"), "$port = %TARNL:PORT%; $ip = '%TARNL:MYSQLIP%';\n");
    EXPECT_FALSE(folder.Exists("medium/app/config.php.bak"));
    EXPECT_EQ(folder.Read("medium/app/untouched.txt"), "%TARNL:PORT%");
    EXPECT_FALSE(folder.Exists(std::string("medium/") + kBackupRecordName)) << "an empty list is deleted";
}

// Two runs on one medium at once (two accounts: each keeps its run record to itself). The second
// leaves the first's copy and file alone while the first goes on, and its end puts back nothing
// of the first's; once the first is gone, a later start puts its copy back.
TEST_F(ServerTemplates, AnotherRunThatGoesOnKeepsItsFiles) {
    const std::string original = "$port = %TARNL:PORT%;\n";
    folder.Write("medium/app/config.php", original);
    settings.AdditionalParsingFiles = {"app/config.php"};
    const BackupMaker first{4100, 77, "boot-1"}, second{4200, 99, "boot-1"};
    bool firstRuns = true;
    const auto stillRunning = [&](const BackupMaker& maker) { return maker == first && firstRuns; };
    values.webPort = 8080;
    RewriteAdditionalFiles(settings, values, "first", first, stillRunning);
    ASSERT_EQ(folder.Read("medium/app/config.php"), "$port = 8080;\n");

    values.webPort = 8181;
    EXPECT_TRUE(RewriteAdditionalFiles(settings, values, "second", second, stillRunning).empty());
    EXPECT_EQ(folder.Read("medium/app/config.php"), "$port = 8080;\n") << "the first run's file changed under it";
    RestoreAdditionalFiles(values.launcherFolder, "second");
    EXPECT_EQ(folder.Read("medium/app/config.php"), "$port = 8080;\n") << "the second run put back the first's";
    EXPECT_EQ(folder.Read("medium/app/config.php.bak"), original);

    // The first launcher was killed: the next start puts its copy back, then rewrites for itself.
    firstRuns = false;
    values.webPort = 8282;
    RewriteAdditionalFiles(settings, values, "third", second, stillRunning);
    EXPECT_EQ(folder.Read("medium/app/config.php"), "$port = 8282;\n");
    RestoreAdditionalFiles(values.launcherFolder, "third");
    EXPECT_EQ(folder.Read("medium/app/config.php"), original);
    EXPECT_FALSE(folder.Exists(std::string("medium/") + kBackupRecordName));
}

// The list keeps who made each copy; a list of an older launcher, without that, is still read, and
// its copies go back at the next start as a crashed run's.
TEST_F(ServerTemplates, TheListKeepsWhoMadeACopyAndReadsOlderLists) {
    BackupRecord written(values.launcherFolder);
    ASSERT_TRUE(written.Load());
    written.Entries().push_back({"r1", "app/a.php", 5, 0xabc, {4100, 123456789, "5b0c3a8e-1f7d"}});
    ASSERT_TRUE(written.Save());
    BackupRecord read(values.launcherFolder);
    ASSERT_TRUE(read.Load());
    ASSERT_EQ(read.Entries().size(), 1u);
    EXPECT_EQ(read.Entries()[0].maker, (BackupMaker{4100, 123456789, "5b0c3a8e-1f7d"}));
    EXPECT_EQ(read.Entries()[0].file, "app/a.php");

    const std::string original = "$port = %TARNL:PORT%;\n";
    folder.Write("medium/app/config.php", "$port = 8080;\n");
    folder.Write("medium/app/config.php.bak", original);
    const ContentsMark mark = MarkOf(original);
    char line[128];
    std::snprintf(line, sizeof line, "old\t%llx\t%llx\tapp/config.php\n", static_cast<unsigned long long>(mark.size),
                  static_cast<unsigned long long>(mark.hash));
    folder.Write(std::string("medium/") + kBackupRecordName, line);
    settings.AdditionalParsingFiles = {};
    RewriteAdditionalFiles(settings, values, "next", {}, [](const BackupMaker&) { return true; });
    EXPECT_EQ(folder.Read("medium/app/config.php"), original);
    EXPECT_FALSE(folder.Exists("medium/app/config.php.bak"));
}

// A run that did not shut down left its rewritten file and its backup. The next run puts the
// backup back first, also when the settings no longer name the file, and then rewrites from the
// placeholders, not from the old run's values.
TEST_F(ServerTemplates, BackupOfACrashedRunIsPutBackFirst) {
    const std::string original = "$port = %TARNL:PORT%;\n";
    for (const bool stillListed : {true, false}) {
        folder.Write("medium/app/config.php", original);
        settings.AdditionalParsingFiles = {"app/config.php"};
        values.webPort = 8080;
        RewriteAdditionalFiles(settings, values, "crashed");
        ASSERT_EQ(folder.Read("medium/app/config.php"), "$port = 8080;\n");

        if (!stillListed) settings.AdditionalParsingFiles = {};
        values.webPort = 81;
        RewriteAdditionalFiles(settings, values, "next");
        EXPECT_EQ(folder.Read("medium/app/config.php"), stillListed ? "$port = 81;\n" : original) << stillListed;
        EXPECT_EQ(folder.Exists("medium/app/config.php.bak"), stillListed);
        RestoreAdditionalFiles(values.launcherFolder, "next");
        EXPECT_EQ(folder.Read("medium/app/config.php"), original);
        EXPECT_FALSE(folder.Exists("medium/app/config.php.bak"));
        EXPECT_FALSE(folder.Exists(std::string("medium/") + kBackupRecordName));
    }
}

// A ".bak" the launcher did not make, or one it made but someone replaced after a crash, is
// neither the source of the rewrite nor put back nor deleted: its file is not rewritten.
TEST_F(ServerTemplates, BackupTheLauncherDidNotMakeIsLeftAlone) {
    settings.AdditionalParsingFiles = {"app/config.php"};
    folder.Write("medium/app/config.php", "$port = %TARNL:PORT%;\n");
    folder.Write("medium/app/config.php.bak", "$port = 1999; // the developer's old copy\n");
    EXPECT_TRUE(RewriteAdditionalFiles(settings, values, "run").empty());
    RestoreAdditionalFiles(values.launcherFolder, "run");
    EXPECT_EQ(folder.Read("medium/app/config.php"), "$port = %TARNL:PORT%;\n");
    EXPECT_EQ(folder.Read("medium/app/config.php.bak"), "$port = 1999; // the developer's old copy\n");

    std::filesystem::remove(folder.Fs("medium/app/config.php.bak"));
    RewriteAdditionalFiles(settings, values, "crashed");
    folder.Write("medium/app/config.php.bak", "$port = 2000; // written over after the crash\n");
    EXPECT_TRUE(RewriteAdditionalFiles(settings, values, "next").empty());
    EXPECT_EQ(folder.Read("medium/app/config.php"), "$port = 8080;\n");
    EXPECT_EQ(folder.Read("medium/app/config.php.bak"), "$port = 2000; // written over after the crash\n");
    EXPECT_FALSE(folder.Exists(std::string("medium/") + kBackupRecordName));
}

// Where the list of backups cannot be written (a read-only medium, a full disk) no backup is made
// and nothing is rewritten.
TEST_F(ServerTemplates, NothingIsRewrittenWhenTheBackupCannotBeListed) {
    settings.AdditionalParsingFiles = {"app/config.php"};
    folder.Write("medium/app/config.php", "$port = %TARNL:PORT%;\n");
    platform::SetWriteFaultsForTesting({0, true, false});
    EXPECT_TRUE(RewriteAdditionalFiles(settings, values, "run").empty());
    platform::SetWriteFaultsForTesting({});
    EXPECT_EQ(folder.Read("medium/app/config.php"), "$port = %TARNL:PORT%;\n");
    EXPECT_FALSE(folder.Exists("medium/app/config.php.bak"));
    EXPECT_FALSE(folder.Exists(std::string("medium/") + kBackupRecordName));
}

// A template named so that it is its own output (StartLocal 1 with the template setting naming the
// generated file, by the same name, in another letter case, or through a hard link) would be
// emptied by creating the output: it is refused and keeps its text.
TEST_F(ServerTemplates, TemplateThatIsItsOwnOutputIsKept) {
    settings.StartLocal = 1;
    const std::string text = "php %TARNL:PORT%\n";
    for (const char* name : {"server\\php\\php.ini", "Server/PHP/php.ini", "tpl/linked.ini"}) {
        folder.Write("medium/server/php/php.ini", text);
        std::filesystem::remove(folder.Fs("medium/tpl/linked.ini"));
        std::filesystem::create_hard_link(folder.Fs("medium/server/php/php.ini"), folder.Fs("medium/tpl/linked.ini"));
        settings.PathToPhpIni = name;
        WriteServerConfigFiles(settings, values);
        EXPECT_EQ(folder.Read("medium/server/php/php.ini"), text) << name;
    }
    EXPECT_FALSE(WriteFromTemplate(folder.Path("medium/tpl/linked.ini"), folder.Path("medium/server/php/php.ini"),
                                   TemplateKind::PhpIni, values));
    EXPECT_EQ(folder.Read("medium/server/php/php.ini"), text);
}

// The medium's server tree spelled in another letter case than the fixed names: the generated
// files go into the folders that exist, and templates are found whatever case the setting uses.
TEST_F(ServerTemplates, ServerTreeIsFoundWhateverItsLetterCase) {
    settings.StartLocal = 1;
    settings.PathToMyIni = "SERVER\\Config_TPL\\my.ini";
    std::filesystem::create_directories(folder.Fs("medium/server/Apache/conf"));
    std::filesystem::create_directories(folder.Fs("medium/server/MySQL"));
    std::filesystem::create_directories(folder.Fs("medium/server/php"));
    const ServerConfigFolders folders = WriteServerConfigFiles(settings, values);
    EXPECT_EQ(folder.Read("medium/server/Apache/conf/httpd.conf"), "httpd port=8080 ip=%TARNL:MYSQLIP% db=D:\\db\\\n");
    EXPECT_EQ(folder.Read("medium/server/MySQL/my.ini"), "my port=8080 ip=10.1.2.3 db=D:\\\\db\\\\\n");
    EXPECT_TRUE(platform::IsSameFile(WithoutTrailingSeparators(folders.httpdConf), folder.Path("medium/server/Apache/conf")))
        << folders.httpdConf;
}

// A backup that is there but cannot be read (another program holds it, or the rights changed)
// skips its entry: the file keeps what it has instead of being emptied.
TEST_F(ServerTemplates, UnreadableBackupLeavesTheFileAlone) {
    folder.Write("medium/app/config.php", "$port = 8080;\n");
    const std::string backup = folder.Write("medium/app/config.php.bak", "$port = %TARNL:PORT%;\n");
    settings.AdditionalParsingFiles = {"app/config.php"};
#ifdef _WIN32
    std::FILE* lock = _wfsopen(folder.Fs("medium/app/config.php.bak").c_str(), L"rb", _SH_DENYRW);
    ASSERT_NE(lock, nullptr);
#else
    std::filesystem::permissions(folder.Fs("medium/app/config.php.bak"), std::filesystem::perms::none);
    if (platform::OpenFile(backup, "rb")) GTEST_SKIP() << "the rights do not stop this account from reading";
#endif
    RewriteAdditionalFiles(settings, values, "run");
    EXPECT_EQ(folder.Read("medium/app/config.php"), "$port = 8080;\n");
#ifdef _WIN32
    std::fclose(lock);
#endif
}

}  // namespace
