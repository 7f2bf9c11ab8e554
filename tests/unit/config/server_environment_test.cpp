// The variables handed to the servers and the web application.
#include "config/server_environment.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

#include "support/folders.h"
#include "platform/environment.h"
#include "platform/name_case.h"
#include "support/temp_folder.h"

namespace {

// Returns the platform's folder separator as a one-character string, so expected paths are built
// the same way the code under test builds them on each system.
std::string Sep() { return std::string(1, platform::FolderSeparator()); }

// Each test gets a fresh TempFolder, settings and inputs. SetUp creates the medium folder and
// points the launcher, temp and database folders into the temp folder; the tests append names
// straight onto launcherFolder, as in base + "htdocs".
class ServerEnvironment : public testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directories(folder.Fs("medium"));
        // Written with backslashes and set directly, not through Load; the edition test still
        // expects mysqld under medium/server/mysql/bin to be found from it.
        settings.PathToMySqlBin = "server\\mysql\\bin";
        settings.HostName = "site.test";  // the run reaches the site at another host: the run's counts
        inputs.siteHost = "127.0.0.1";
        inputs.launcherFolder = folder.Path("medium/");
        inputs.tempFolder = folder.Path("temp/");
        inputs.databaseFolder = folder.Path("medium/dbdir/");
        inputs.webPort = 8080;
        inputs.databasePort = 3306;
    }
    // Returns the value of the first variable with that name. A missing name gives "<unset>", so
    // it fails differently from a variable that is present but empty, such as PHP_INI_SCAN_DIR.
    std::string Value(const EnvironmentVariables& variables, const std::string& name) {
        const auto found = std::find_if(variables.begin(), variables.end(), [&](const auto& v) { return v.first == name; });
        return found == variables.end() ? "<unset>" : found->second;
    }
    TempFolder folder;
    CSettings settings;
    ServerEnvironmentInputs inputs;
};

// The code is worked out from the medium on each call. It starts as "PS", a mysqld file adds M, a
// perl2 folder adds P (after M), and removing the mysql tree drops the M again, giving "PSP".
TEST_F(ServerEnvironment, EditionNamesWhatTheMediumHolds) {
    const std::string base = inputs.launcherFolder;
    EXPECT_EQ(EditionCode(settings, base), "PS");
    folder.Write("medium/server/mysql/bin/mysqld", "");
    EXPECT_EQ(EditionCode(settings, base), "PSM");
    std::filesystem::create_directories(folder.Fs("medium/server/perl2"));
    EXPECT_EQ(EditionCode(settings, base), "PSMP");
    std::filesystem::remove_all(folder.Fs("medium/server/mysql"));
    EXPECT_EQ(EditionCode(settings, base), "PSP");
}

// Even with DefaultRoot empty, the test expects the document root to be base + "htdocs".
TEST_F(ServerEnvironment, VariablesInTheirOrderWithTheirValues) {
    settings.DefaultRoot = "";
    const EnvironmentVariables variables = ServerEnvironmentVariables(settings, inputs, "/usr/bin");
    std::vector<std::string> names;
    for (const auto& variable : variables) names.push_back(variable.first);
    // The order is checked as well as the names: twelve variables, with PATH last.
    EXPECT_EQ(names, (std::vector<std::string>{"KVR_EDITION", "PHPRC", "PHP_INI_SCAN_DIR", "KVR_SERVER_SOFTWARE", "KVR_SERVER_APPROOT",
                                               "KVR_SERVER_DOCROOT", "KVR_DB_PATH", "KVR_TEMP_FOLDER",
                                               "KVR_APACHE_PORT", "KVR_BASE_URL", "KVR_MYSQL_PORT", "PATH"}));
    const std::string base = inputs.launcherFolder;
    EXPECT_EQ(Value(variables, "KVR_EDITION"), "PS");
    // With the default StartLocal of 0, PHPRC names the temp folder; the StartLocal test covers 1
    // and 2.
    EXPECT_EQ(Value(variables, "PHPRC"), inputs.tempFolder);
    EXPECT_EQ(Value(variables, "PHP_INI_SCAN_DIR"), "");
    EXPECT_EQ(Value(variables, "KVR_SERVER_SOFTWARE"), "Kalvoro 1.8.1");
    EXPECT_EQ(Value(variables, "KVR_SERVER_APPROOT"), base);
    EXPECT_EQ(Value(variables, "KVR_SERVER_DOCROOT"), base + "htdocs");
    EXPECT_EQ(Value(variables, "KVR_DB_PATH"), inputs.databaseFolder);
    EXPECT_EQ(Value(variables, "KVR_TEMP_FOLDER"), inputs.tempFolder);
    EXPECT_EQ(Value(variables, "KVR_APACHE_PORT"), "8080");
    EXPECT_EQ(Value(variables, "KVR_BASE_URL"), "http://127.0.0.1:8080");
    EXPECT_EQ(Value(variables, "KVR_MYSQL_PORT"), "3306");
}

// The fixed names "server\perl2", "server\Perl2" and "server\php" find the medium's folders
// whatever letter case the medium gives them.
TEST_F(ServerEnvironment, MediumFoldersAreFoundWhateverTheirLetterCase) {
    // The folders are created with other letter cases than the names the code uses, and mysqld
    // lies under Server/MySQL/Bin.
    std::filesystem::create_directories(folder.Fs("medium/Server/PERL2"));
    std::filesystem::create_directories(folder.Fs("medium/Server/PHP"));
    folder.Write("medium/Server/MySQL/Bin/mysqld", "");
    EXPECT_EQ(EditionCode(settings, inputs.launcherFolder), "PSMP");
    const std::string s = Sep();
    const std::string previous = "/usr/bin";
    const std::string path = ServerSearchPath(inputs.launcherFolder, previous);
    // Only the Perl Apache folder and the php folder are checked inside the search path, whose
    // other entries the separate search-path test covers.
    for (const char* folderName : {"medium/Server/PERL2/Apache/", "medium/Server/PHP/"}) {
        // What exists is named as the medium spells it; what does not keeps the written name.
        const std::string expected = platform::FileNamesAreCaseSensitive()
                                         ? folder.Path(folderName)
                                         : inputs.launcherFolder + (std::string(folderName).find("PHP") != std::string::npos
                                                                        ? "server" + s + "php" + s
                                                                        : "server" + s + "Perl2" + s + "Apache" + s);
        EXPECT_NE(path.find(expected), std::string::npos) << path << " lacks " << expected;
    }
    // StartLocal 1 makes PHPRC name the server's php folder. It is compared with equivalent()
    // rather than as text, because the spelling may differ from the folder's on disk.
    settings.StartLocal = 1;
    const std::string phpFolder = Value(ServerEnvironmentVariables(settings, inputs, previous), "PHPRC");
    EXPECT_TRUE(std::filesystem::equivalent(phpFolder, folder.Fs("medium/Server/PHP"))) << phpFolder;
}

// PHPRC names the server tree for any StartLocal but 0, although only 1 writes php.ini there.
TEST_F(ServerEnvironment, PhpConfigurationFolderFollowsStartLocal) {
    // Set directly with a backslash; the document root is expected with the platform separator, so
    // ServerEnvironmentVariables converts it itself.
    settings.DefaultRoot = "www\\site";
    for (const int startLocal : {1, 2}) {
        settings.StartLocal = startLocal;
        const EnvironmentVariables variables = ServerEnvironmentVariables(settings, inputs, "");
        EXPECT_EQ(Value(variables, "PHPRC"), inputs.launcherFolder + Sep() + "server" + Sep() + "php");
        EXPECT_EQ(Value(variables, "KVR_SERVER_DOCROOT"), inputs.launcherFolder + "www" + Sep() + "site");
    }
}

// The order is Perl Apache, Perl bin, php, then the previous path, each medium folder ending in a
// separator.
TEST_F(ServerEnvironment, SearchPathPutsTheMediumFirstAndKeepsThePreviousPathLast) {
    const std::string base = inputs.launcherFolder;
    const std::string s = Sep();
    const char list = platform::SearchPathSeparator();
    const std::string perlApache = base + "server" + s + "Perl2" + s + "Apache" + s;
    const std::string perlBin = base + "server" + s + "Perl2" + s + "bin" + s;
    const std::string php = base + "server" + s + "php" + s;
    const std::string previous = std::string("first") + list + "second";
    if (list == ';') {
        // With ';' lists the expected text has an empty entry between the Perl bin and php
        // folders, and a trailing ';' even when the previous path is empty.
        EXPECT_EQ(ServerSearchPath(base, previous), perlApache + ";" + perlBin + ";;" + php + ";" + previous);
        EXPECT_EQ(ServerSearchPath(base, ""), perlApache + ";" + perlBin + ";;" + php + ";");
    } else {
        // No empty entries: a POSIX search path would read them as the current folder.
        EXPECT_EQ(ServerSearchPath(base, previous), perlApache + ":" + perlBin + ":" + php + ":" + previous);
        // An empty previous path adds nothing, not even a trailing separator.
        EXPECT_EQ(ServerSearchPath(base, ""), perlApache + ":" + perlBin + ":" + php);
    }
}

// The variables land in the launcher's environment, which every child started later receives;
// an empty value (PHP_INI_SCAN_DIR) is set as empty, not taken away.
TEST_F(ServerEnvironment, AppliedVariablesReachTheEnvironmentChildrenGet) {
    // ApplyServerEnvironment changes the process environment shared by later tests, so PATH is
    // saved first and restored at the end.
    const std::optional<std::string> savedPath = platform::GetEnvironmentValue("PATH");
    const EnvironmentVariables expected = ServerEnvironmentVariables(settings, inputs, savedPath.value_or(""));
    // ASSERT rather than EXPECT: if applying fails, the checks below would only report the same
    // failure twelve times.
    ASSERT_TRUE(ApplyServerEnvironment(settings, inputs));
    const std::vector<std::string> block = platform::EnvironmentBlock();
    for (const auto& [name, value] : expected) {
        EXPECT_EQ(platform::GetEnvironmentValue(name), value) << name;
        // Also looks for "name=value" in the environment block, the form a child process receives;
        // an empty value must appear as "PHP_INI_SCAN_DIR=".
        EXPECT_NE(std::find(block.begin(), block.end(), name + "=" + value), block.end()) << name;
    }
    // Puts PATH back (removing it if it was unset) and removes every other variable the test set.
    platform::SetEnvironmentValue("PATH", savedPath);
    for (const auto& [name, value] : expected)
        if (name != "PATH") platform::SetEnvironmentValue(name, std::nullopt);
}

}  // namespace
