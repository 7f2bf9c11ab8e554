// One settings file for both systems: "[http.linux]" and "[http.windows]" override keys of
// "[http]" on their system only.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/path_macros.h"
#include "config/settings.h"
#include "config/settings_file.h"
#include "platform/this_system.h"
#include "support/temp_folder.h"

namespace {

// The lines end in CRLF. The section names mix letter cases, and the linux database section and
// the windows Startup section come before their plain sections, so file order must not matter. The
// macos section must have no effect on linux or windows.
const char kSharedFile[] =
    "[General]\r\nServerName=Shop\r\n"
    "[http]\r\nPort=8000\r\nDefaultFile=start.php\r\nHostName=127.0.0.1\r\n"
    "[HTTP.Linux]\r\nPort=8001\r\n"
    "[http.windows]\r\nPort=8002\r\nDefaultFile=win.php\r\n"
    "[http.macos]\r\nPort=8003\r\n"
    "[database.linux]\r\nMySQLCmd=\r\n"
    "[database]\r\nMySQLCmd=--skip-grant-tables\r\n"
    "[Path.linux]\r\nPathToApache=server/Apache/bin/Apache\r\nPathToHttpdConf=server\\config_tpl\\httpd-linux.conf\r\n"
    "[Startup.windows]\r\nStartup2=win.bat\r\n"
    "[Startup]\r\nStartup1=first\r\nStartup2=second\r\n";

// Loads as the named system with a fixed address, so {local_ip} never depends on the machine.
CSettings LoadAs(const std::string& path, const std::string& systemName) {
    CSettings settings;
    settings.Load(path, [] { return std::string("192.0.2.7"); }, systemName);
    return settings;
}

TEST(SettingsSystemSections, EachSystemReadsItsOwnSectionsOverThePlainOnes) {
    TempFolder folder;
    const std::string path = folder.Write("vur_config.ini", kSharedFile);
    const CSettings onLinux = LoadAs(path, "linux");
    EXPECT_EQ(onLinux.Port, 8001);  // section names compare without regard to case
    EXPECT_EQ(onLinux.DefaultFile, "start.php");
    EXPECT_EQ(onLinux.HostName, "127.0.0.1");
    EXPECT_EQ(onLinux.ServerName, "Shop");
    EXPECT_EQ(onLinux.MySQLCmd, "");  // a present empty value overrides too
    // Taken from the linux Path section; both slash and backslash forms come out in native
    // separators.
    EXPECT_EQ(onLinux.PathToApache, NativeSeparators("server/Apache/bin/Apache"));
    EXPECT_EQ(onLinux.PathToHttpdConf, NativeSeparators("server\\config_tpl\\httpd-linux.conf"));
    EXPECT_EQ(onLinux.PathToPhpIni, NativeSeparators("server\\config_tpl\\php.ini"));  // the default
    // Startup stays a three-slot list: the first two slots come from the plain section and the
    // third stays empty.
    EXPECT_EQ(onLinux.StartupCommands, (std::vector<std::string>{"first", "second", ""}));

    const CSettings onWindows = LoadAs(path, "windows");
    EXPECT_EQ(onWindows.Port, 8002);
    EXPECT_EQ(onWindows.DefaultFile, "win.php");
    EXPECT_EQ(onWindows.MySQLCmd, "--skip-grant-tables");
    // There is no Path.windows section, so windows gets the built-in default path.
    EXPECT_EQ(onWindows.PathToApache, NativeSeparators("server\\Apache\\Apache.exe"));
    // The windows Startup section replaces only slot 2; slot 1 still comes from the plain section.
    EXPECT_EQ(onWindows.StartupCommands, (std::vector<std::string>{"first", "win.bat", ""}));

    // Without a system only the plain sections count.
    const CSettings plain = LoadAs(path, "");
    // With no system name, the override sections are ignored, including the windows Port of 8002.
    EXPECT_EQ(plain.Port, 8000);
    EXPECT_EQ(plain.MySQLCmd, "--skip-grant-tables");
}

TEST(SettingsSystemSections, TheLauncherReadsAsItsOwnSystem) {
    TempFolder folder;
    const std::string path = folder.Write("vur_config.ini", kSharedFile);
    CSettings settings;
    // Load without a system name reads as platform::SystemName(). Every system the file names
    // overrides Port, so the result cannot be the plain 8000.
    settings.Load(path, [] { return std::string(); });
    EXPECT_EQ(settings.Port, LoadAs(path, platform::SystemName()).Port);
    EXPECT_NE(settings.Port, 8000);
}

// A number the system's section leaves empty reads as it would in the plain section: the default.
TEST(SettingsSystemSections, AnEmptyNumberInTheSystemsSectionGivesTheDefault) {
    TempFolder folder;
    // An empty Port in the linux section takes the place of the plain 8000 and then reads as
    // empty, giving the default 7452. Windows has no section of its own and keeps 8000. An empty
    // text such as MySQLCmd instead stays empty.
    const std::string path = folder.Write("vur_config.ini", "[http]\nPort=8000\n[http.linux]\nPort=\n");
    EXPECT_EQ(LoadAs(path, "linux").Port, 7452);
    EXPECT_EQ(LoadAs(path, "windows").Port, 8000);
}

TEST(SettingsSystemSections, OriginNamesTheSectionAValueComesFrom) {
    TempFolder folder;
    // Opened directly as linux, to ask where each value would come from rather than what it is.
    CSettingsFile file(folder.Write("vur_config.ini", kSharedFile), "linux");
    struct Case {
        const char* key;
        const char* section;
        SettingOrigin::Kind kind;
        const char* from;
    };
    // Port comes from http.linux. DefaultFile is absent from http.linux, so it comes from http.
    // BrowserType is in no section, so it is Default with an empty section name. Startup2 is
    // overridden only on windows, so linux reads it from the plain section.
    const std::vector<Case> cases = {
        {"Port", "http", SettingOrigin::Kind::System, "http.linux"},
        {"DefaultFile", "http", SettingOrigin::Kind::Plain, "http"},
        {"BrowserType", "Browser", SettingOrigin::Kind::Default, ""},
        {"Startup2", "Startup", SettingOrigin::Kind::Plain, "Startup"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        const SettingOrigin origin = file.Origin(c.key, c.section);
        EXPECT_EQ(origin.kind, c.kind);
        EXPECT_EQ(origin.section, c.from);
    }
}

}  // namespace
