// A launcher copy made by tarnel-pack runs with its stored credentials: it unpacks an archive made
// for it and starts the database server and its administration tool with the stored user and
// password (Windows: from its rewritten string table). The stand-ins record the command lines they were started with.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <random>

#include "app/run/stack_sequences.h"
#include "pack/launcher_credentials.h"
#include "platform/database_account.h"
#include "platform/filesystem.h"
#include "platform/folders.h"
#include "platform/process.h"
#include "support/child_process.h"
#include "support/launcher_probe.h"
#include "support/socket.h"
#include "support/temp_folder.h"
#include "support/test_paths.h"

namespace {

constexpr int kTimeoutMs = 60000;

std::string Exe() { return platform::ProcessNamesCarryExeExtension() ? ".exe" : ""; }

int FreePort() {
    CPureSocket socket;
    if (!socket.Create() || !socket.BindAddress("127.0.0.1", 0)) return 0;
    return socket.GetLocalPort().value_or(0);
}

int RunTool(const std::vector<std::string>& arguments) {
    ChildProcess tool;
    if (!tool.Start(testing_support::PackToolPath(), arguments)) return -1;
    return tool.WaitForExit(kTimeoutMs).value_or(-2);
}

TEST(PatchedLauncher, RunsWithTheStoredCredentialsAndOpensItsArchive) {
    TempFolder folder;
    const std::string medium = folder.Path("medium/");
    const std::string helpers = testing_support::HelperDir();
    std::filesystem::create_directories(folder.Fs("medium/server/mysql/bin"));
    std::filesystem::create_directories(folder.Fs("medium/server/Apache"));
    std::filesystem::create_directories(folder.Fs("medium/browser"));
    for (const auto& [from, to] : {std::pair{"tarnel_stand_in_web_server", "server/Apache/Apache.exe"},
                                   std::pair{"tarnel_stand_in_database", "server/mysql/bin/mysqld.exe"},
                                   std::pair{"tarnel_stand_in_database_admin", "server/mysql/bin/mysqladmin.exe"},
                                   std::pair{"tarnel_fetch_browser", "browser/fetch.exe"}})
        std::filesystem::copy_file(helpers + from + Exe(), folder.Fs("medium/" + std::string(to)));
    folder.Write("medium/server/mysql/share/english/errmsg.sys", "");
    folder.Write("medium/server/config_tpl/httpd.conf", "Listen %TARNL:HOST%:%TARNL:PORT%\n");
    folder.Write("medium/server/config_tpl/my.ini", "[mysqld]\nport=%TARNL:MYSQLPRT%\ndatadir=%TARNL:DBDIR%\n");
    folder.Write("medium/server/config_tpl/php.ini", "\n");
    folder.Write("medium/htdocs/index.php", "<?php echo 'site';\n");
    const int webPort = FreePort(), databasePort = FreePort();
    ASSERT_NE(webPort, 0);
    ASSERT_NE(databasePort, 0);
    const std::string serverName = "TarnelPacked" + std::to_string(std::random_device{}());
    folder.Write("medium/vur_config.ini",
                 "[General]\nServerName=" + serverName +
                     "\nUseSplash=0\nShowStartupProgress=0\nKeepRunningAfterBrowserClose=0\n"
                     "[http]\nHostName=127.0.0.1\nPort=" + std::to_string(webPort) +
                     "\nPortMandantory=1\nDeleteHttpTemp=0\nHideTempFolder=0\n"
                     "[Browser]\nBrowserType=EXTERNAL\nBrowserPath=" + folder.Path("medium/browser/fetch.exe") + "\n"
                     "[database]\nUseMySQL=1\nMySQLPort=" + std::to_string(databasePort) + "\n");

    // The copy is made next to the medium, then the archive for it from a small data folder.
    const std::string launcher = medium + LauncherFileName();
    ASSERT_EQ(RunTool({"credentials", testing_support::LauncherPath(), launcher, "--user", "site", "--password",
                       "s3cret-\xc3\xa4"}),
              0);
    folder.Write("data/mysql/user.frm", "users");
    folder.Write("data/shop/items.MYD", "items");
    ASSERT_EQ(RunTool({"make", folder.Path("data"), medium + "dbdir.aes", "--launcher", launcher}), 0);

    folder.Write("records/.keep", "");
    folder.Write("run/.keep", "");
    ChildProcess run;
    ASSERT_TRUE(run.Start(launcher, {}, folder.Path("launcher-err.txt"),
                          {"TARNEL_RUNTIME_DIR=" + folder.Path("run/"), "TARNEL_STAND_IN_RECORDS=" + folder.Path("records/"),
                           "TARNEL_BROWSER_SAVE=" + folder.Path("page.txt"), "TARNEL_BROWSER_HOLD_MS=5500"}));  // a browser that ends sooner handed the site on
    // A message box (Windows) would hold the launcher: each is taken and reported as a failure.
    std::optional<int> code;
    WaitUntil([&] {
        for (const std::string& caption : {std::string("Error"), serverName})
            if (auto text = TakeMessageBox(run.Id(), caption, 0)) ADD_FAILURE() << caption << ": " << *text;
        return (code = run.WaitForExit(0)).has_value();
    }, kTimeoutMs);
    const std::string runFolder = RunTempFolderName(platform::TempFolder(), static_cast<std::uint32_t>(run.Id()),
                                                    platform::FolderSeparator());
    EXPECT_EQ(code, 0) << folder.Read("launcher-err.txt");
    EXPECT_EQ(folder.Read("launcher-err.txt").find("database archive"), std::string::npos)
        << folder.Read("launcher-err.txt");

    const std::string database = folder.Read("records/database.txt");
    const std::string admin = folder.Read("records/database_admin.txt");
    // The stored user is the server's "--user" only where that names a database account
    // (Windows); where it names a system account (Linux) it is the tool's alone.
    EXPECT_EQ(database.find(" --user=site") != std::string::npos, !platform::DatabaseUserIsSystemAccount())
        << database;
    EXPECT_EQ(database.find("--user=root"), std::string::npos) << database;
    // The tool's credentials came in its option file, which went with the stop.
    EXPECT_EQ(admin.find("s3cret"), std::string::npos) << admin;
    EXPECT_EQ(admin.find("--user"), std::string::npos) << admin;
    EXPECT_NE(admin.find("admin-client.ini"), std::string::npos) << admin;
    EXPECT_NE(database.find(runFolder), std::string::npos) << database;
    const auto path = [](const std::string& text) { return std::filesystem::path(std::u8string(text.begin(), text.end())); };
    const char s = platform::FolderSeparator();
    EXPECT_FALSE(std::filesystem::exists(path(runFolder + s + "admin-client.ini")));
    // The run's folder was kept (DeleteHttpTemp=0); the decrypted database was not.
    EXPECT_TRUE(std::filesystem::exists(path(runFolder)));
    EXPECT_FALSE(std::filesystem::exists(path(runFolder + s + "encdb")));
    std::error_code ignored;
    std::filesystem::remove_all(std::filesystem::path(std::u8string(runFolder.begin(), runFolder.end())), ignored);
}

}  // namespace
