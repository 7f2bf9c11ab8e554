/*
 * Tests CSettings::Load on files written into a temporary folder. The cases are the built-in
 * defaults, reading each key from its section, how values are mapped and normalised, when the
 * local-address lookup runs, and what survives a second Load. LoadText writes the text to
 * vur_config.ini and loads it with a lookup returning a fixed address, and ExpectDefaults lists
 * the built-in value of every field. Tables of rows run under SCOPED_TRACE, so a failing case is
 * reported by its name.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "config/path_macros.h"
#include "config/settings.h"
#include "platform/folders.h"
#include "support/temp_folder.h"

namespace {


// What the default lookup returns; because the default HostName is built from it, ExpectDefaults
// expects HostName to equal it.
const char kAddress[] = "192.0.2.7";

// Each call overwrites the same vur_config.ini in the folder, so rows can share one TempFolder.
// The address lookup can be replaced, for example to count calls.
CSettings LoadText(const TempFolder& folder, const std::string& text,
                   const std::function<std::string()>& address = [] { return std::string(kAddress); }) {
    CSettings settings;
    settings.Load(folder.Write("vur_config.ini", text), address);
    return settings;
}

// The three built-in titles always come first; titles from the file are appended after them.
const std::vector<std::string> kBuiltInTitles = {"Work Offline", "Offline arbeiten", "Offlinebetrieb"};

// The list fields always have fixed sizes (10 parsing files, 3 startup and 3 shutdown commands),
// filled with empty strings when unset. Paths are compared through NativeSeparators because the
// reader converts them for the running system.
void ExpectDefaults(const CSettings& s) {
    EXPECT_EQ(s.Port, 7452);
    EXPECT_FALSE(s.PortMandantory);
    EXPECT_EQ(s.PortMandantoryErrorMessage, "Port is already in use. Kalvoro can't be started");
    EXPECT_EQ(s.HostName, kAddress);
    EXPECT_EQ(s.DefaultFile, "index.php");
    EXPECT_EQ(s.UrlParam, "");
    EXPECT_EQ(s.DefaultRoot, "htdocs");
    EXPECT_EQ(s.BrowserType, kBrowserDefault);
    EXPECT_EQ(s.StartLocal, 0);
    EXPECT_EQ(s.BrowserPath, "");
    EXPECT_EQ(s.BrowserCmdOptions, "");
    EXPECT_FALSE(s.KeepRunningAfterBrowserClose);
    EXPECT_EQ(s.WorkOfflineTitles, kBuiltInTitles);
    EXPECT_EQ(s.AdditionalParsingFiles, std::vector<std::string>(10));
    EXPECT_EQ(s.StartupCommands, std::vector<std::string>(3));
    EXPECT_EQ(s.ShutdownCommands, std::vector<std::string>(3));
    EXPECT_FALSE(s.DeleteDatabaseFiles);
    EXPECT_FALSE(s.DeleteHttpTemp);
    EXPECT_EQ(s.UseSplash, "splash.bmp");
    EXPECT_EQ(s.SplashTransparencyColor, 0u);
    EXPECT_FALSE(s.ShowTrayIcon);
    EXPECT_TRUE(s.ShowStartupProgress);
    EXPECT_TRUE(s.HideTempFolder);
    EXPECT_EQ(s.ShowShutdownMessage, "");
    EXPECT_EQ(s.ServerName, "Kalvoro");
    EXPECT_FALSE(s.AllowOnlySingleInstance);
    EXPECT_FALSE(s.LocalMirror);
    EXPECT_FALSE(s.OverwriteLocalMirror);
    EXPECT_FALSE(s.UseMySQL);
    EXPECT_EQ(s.MySQLPort, 3306);
    EXPECT_EQ(s.MirrorFolder, "");
    EXPECT_EQ(s.BrowserSize, "");
    EXPECT_EQ(s.MySQLCmd, "");
    EXPECT_FALSE(s.HideMirrorFolder);
    EXPECT_FALSE(s.MySQLMode);
    EXPECT_EQ(s.PathToApache, NativeSeparators("server\\Apache\\Apache.exe"));
    EXPECT_EQ(s.PathToMySqlBin, NativeSeparators("server\\mysql\\bin"));
    EXPECT_EQ(s.PathToMySqlData, NativeSeparators("server\\mysql\\data"));
    EXPECT_EQ(s.PathToMySqlShare, NativeSeparators("server\\mysql\\share"));
    EXPECT_EQ(s.PathToPhpIni, NativeSeparators("server\\config_tpl\\php.ini"));
    EXPECT_EQ(s.PathToHttpdConf, NativeSeparators("server\\config_tpl\\httpd.conf"));
    EXPECT_EQ(s.PathToMyIni, NativeSeparators("server\\config_tpl\\my.ini"));
}

}  // namespace

TEST(Settings, EmptyOrMissingFileGivesTheBuiltInDefaults) {
    TempFolder folder;
    {
        SCOPED_TRACE("empty file");
        ExpectDefaults(LoadText(folder, ""));
    }
    {
        SCOPED_TRACE("sections without keys");
        // Sections with no keys must change nothing, just as an empty file does.
        ExpectDefaults(LoadText(folder, "[http]\r\n[General]\r\n[Browser]\r\n[database]\r\n[Path]\r\n"));
    }
    {
        SCOPED_TRACE("missing file");
        CSettings settings;
        // absent.ini is never written; a missing file gives the defaults rather than an error.
        settings.Load(folder.Path("absent.ini"), [] { return std::string(kAddress); });
        ExpectDefaults(settings);
    }
}

TEST(Settings, KeysAreReadFromTheirSections) {
    TempFolder folder;
    const CSettings s = LoadText(folder,
                                 "[http]\r\nPort=8080\r\nPortMandantory=1\r\nHostName=127.0.0.1\r\n"
                                 "DefaultFile=start.php\r\nDefaultRoot=www\\site\r\nDeleteHttpTemp=1\r\n"
                                 "HideTempFolder=0\r\n"
                                 "[Browser]\r\nBrowserType=EXTERNAL\r\nBrowserPath=C:\\b\\b.exe\r\n"
                                 "BrowserCmdOptions=-x\r\nBrowserSize=800x600\r\n"
                                 "[General]\r\nStartLocal=2\r\nKeepRunningAfterBrowserClose=1\r\nShowTrayIcon=1\r\n"
                                 "ShowStartupProgress=0\r\nAllowOnlySingleInstance=1\r\nServerName=Shop\r\n"
                                 "[database]\r\nUseMySQL=1\r\nMySQLPort=3307\r\nLocalMirror=1\r\n"
                                 "OverwriteLocalMirror=1\r\nMySQLCmd=--skip\r\nDeleteDatabaseFiles=1\r\n"
                                 "HideMirrorFolder=1\r\nMySQLMode=1\r\n"
                                 "[Path]\r\nPathToApache=a\\httpd.exe\r\nPathToMyIni=m\\my.cnf\r\n"
                                 "[AdditionalParsing]\r\nFile3=conf\\x.conf\r\nFile10=last\r\n"
                                 "[Startup]\r\nStartup2=run me\r\n[Shutdown]\r\nShutdown1=stop\r\n");
    EXPECT_EQ(s.Port, 8080);
    EXPECT_TRUE(s.PortMandantory);
    EXPECT_EQ(s.HostName, "127.0.0.1");
    EXPECT_EQ(s.DefaultFile, "start.php");
    // Path-like keys are converted to native separators, while plain texts such as
    // BrowserCmdOptions and BrowserSize stay as written.
    EXPECT_EQ(s.DefaultRoot, NativeSeparators("www\\site"));
    EXPECT_TRUE(s.DeleteHttpTemp);
    EXPECT_FALSE(s.HideTempFolder);
    EXPECT_EQ(s.BrowserType, kBrowserExternal);
    EXPECT_EQ(s.BrowserPath, NativeSeparators("C:\\b\\b.exe"));
    EXPECT_EQ(s.BrowserCmdOptions, "-x");
    EXPECT_EQ(s.BrowserSize, "800x600");
    EXPECT_EQ(s.StartLocal, 2);  // an integer, not a flag
    EXPECT_TRUE(s.KeepRunningAfterBrowserClose);
    EXPECT_TRUE(s.ShowTrayIcon);
    EXPECT_FALSE(s.ShowStartupProgress);
    EXPECT_TRUE(s.AllowOnlySingleInstance);
    EXPECT_EQ(s.ServerName, "Shop");
    EXPECT_TRUE(s.UseMySQL);
    EXPECT_EQ(s.MySQLPort, 3307);
    EXPECT_TRUE(s.LocalMirror);
    EXPECT_TRUE(s.OverwriteLocalMirror);
    EXPECT_EQ(s.MySQLCmd, "--skip");
    EXPECT_TRUE(s.DeleteDatabaseFiles);
    EXPECT_TRUE(s.HideMirrorFolder);
    EXPECT_TRUE(s.MySQLMode);
    EXPECT_EQ(s.PathToApache, NativeSeparators("a\\httpd.exe"));
    EXPECT_EQ(s.PathToMyIni, NativeSeparators("m\\my.cnf"));
    // A path key missing from [Path] keeps its default while its neighbours are read.
    EXPECT_EQ(s.PathToMySqlBin, NativeSeparators("server\\mysql\\bin"));
    // Numbered keys are one-based: File3 fills index 2 and File10 fills the last of the ten slots.
    EXPECT_EQ(s.AdditionalParsingFiles,
              (std::vector<std::string>{"", "", NativeSeparators("conf\\x.conf"), "", "", "", "", "", "", "last"}));
    EXPECT_EQ(s.StartupCommands, (std::vector<std::string>{"", "run me", ""}));
    EXPECT_EQ(s.ShutdownCommands, (std::vector<std::string>{"stop", "", ""}));
}

TEST(Settings, ValuesAreMappedAndNormalised) {
    TempFolder folder;
    // A 2000-character value; the row expects it back uncut.
    const std::string longValue(2000, 'o');
    // The colour rows pack three comma-separated numbers r,g,b as r | g<<8 | b<<16, so "1, 2 ,3"
    // gives 0x030201. Any count other than three gives 0. Each number keeps only its low 8 bits
    // and a non-number reads as 0, so "256,-1,x" gives 0, 0xFF, 0, which is 0x00FF00.
    const struct {
        const char* name;
        std::string text;
        // In the splash rows, "1" means the default splash.bmp, "0" or empty means no splash, and
        // any other text is kept as a file name.
        std::function<void(const CSettings&)> check;
    } rows[] = {
        {"browser in lower case", "[Browser]\r\nBrowserType=firefox\r\n",
         [](const CSettings& s) { EXPECT_EQ(s.BrowserType, kBrowserFirefox); }},
        {"unknown browser", "[Browser]\r\nBrowserType=Opera\r\n",
         [](const CSettings& s) { EXPECT_EQ(s.BrowserType, kBrowserUnknown); }},
        {"empty browser", "[Browser]\r\nBrowserType=\r\n",
         [](const CSettings& s) { EXPECT_EQ(s.BrowserType, kBrowserDefault); }},
        {"offline titles", "[Browser]\r\nWorkOfflineTitle=A;;B;\r\n",
         [](const CSettings& s) {
             // "A;;B;" is split at ';' and the empty pieces are dropped, so only A and B are
             // appended after the built-ins.
             std::vector<std::string> titles = kBuiltInTitles;
             titles.insert(titles.end(), {"A", "B"});
             EXPECT_EQ(s.WorkOfflineTitles, titles);
         }},
        {"offline titles keep their blanks", "[Browser]\r\nWorkOfflineTitle=Go on ; Stop\r\n",
         [](const CSettings& s) {
             // Blanks around a piece are kept; only completely empty pieces are dropped.
             std::vector<std::string> titles = kBuiltInTitles;
             titles.insert(titles.end(), {"Go on ", " Stop"});
             EXPECT_EQ(s.WorkOfflineTitles, titles);
         }},
        {"colour", "[General]\r\nSplashTransparencyColor=255,0,255\r\n",
         [](const CSettings& s) { EXPECT_EQ(s.SplashTransparencyColor, 0xFF00FFu); }},
        {"colour with blanks", "[General]\r\nSplashTransparencyColor=1, 2 ,3\r\n",
         [](const CSettings& s) { EXPECT_EQ(s.SplashTransparencyColor, 0x030201u); }},
        {"colour of two numbers", "[General]\r\nSplashTransparencyColor=255,255\r\n",
         [](const CSettings& s) { EXPECT_EQ(s.SplashTransparencyColor, 0u); }},
        {"colour of four numbers", "[General]\r\nSplashTransparencyColor=1,2,3,4\r\n",
         [](const CSettings& s) { EXPECT_EQ(s.SplashTransparencyColor, 0u); }},
        {"colour keeps low bits", "[General]\r\nSplashTransparencyColor=256,-1,x\r\n",
         [](const CSettings& s) { EXPECT_EQ(s.SplashTransparencyColor, 0x00FF00u); }},
        {"splash 1", "[General]\r\nUseSplash=1\r\n",
         [](const CSettings& s) { EXPECT_EQ(s.UseSplash, "splash.bmp"); }},
        {"splash 0", "[General]\r\nUseSplash=0\r\n", [](const CSettings& s) { EXPECT_EQ(s.UseSplash, ""); }},
        {"splash empty", "[General]\r\nUseSplash=\r\n", [](const CSettings& s) { EXPECT_EQ(s.UseSplash, ""); }},
        {"splash file", "[General]\r\nUseSplash=Logo.PNG\r\n",
         [](const CSettings& s) { EXPECT_EQ(s.UseSplash, "Logo.PNG"); }},
        {"flag word", "[General]\r\nShowTrayIcon=true\r\nAllowOnlySingleInstance=17\r\n",
         [](const CSettings& s) {
             // A flag is read as a number: "true" reads as 0 and is false, while any nonzero
             // number such as 17 is true.
             EXPECT_FALSE(s.ShowTrayIcon);
             EXPECT_TRUE(s.AllowOnlySingleInstance);
         }},
        {"integer word", "[http]\r\nPort=abc\r\n", [](const CSettings& s) { EXPECT_EQ(s.Port, 0); }},
        {"integer without a value keeps the default", "[http]\r\nPort=\r\n",
         [](const CSettings& s) { EXPECT_EQ(s.Port, 7452); }},
        {"present but empty texts", "[http]\r\nDefaultRoot=\r\nDefaultFile=\r\n",
         [](const CSettings& s) {
             // A present but empty text overrides its default. A number differs: "Port=" keeps
             // 7452, while "Port=abc" gives 0.
             EXPECT_EQ(s.DefaultRoot, "");
             EXPECT_EQ(s.DefaultFile, "");
         }},
        {"server name in the messages",
         "[General]\r\nServerName=Shop\r\nShowShutdownMessage={SERVER_NAME} stops; {SERVER_NAME} bye\r\n",
         [](const CSettings& s) {
             // {SERVER_NAME} is replaced by the loaded ServerName wherever it appears, both in the
             // default error message and in every place in ShowShutdownMessage. The lower-case
             // spelling is left as written.
             EXPECT_EQ(s.PortMandantoryErrorMessage, "Port is already in use. Shop can't be started");
             EXPECT_EQ(s.ShowShutdownMessage, "Shop stops; Shop bye");
         }},
        {"server name token is case-sensitive", "[http]\r\nPortMandantoryErrorMessage={server_name} busy\r\n",
         [](const CSettings& s) { EXPECT_EQ(s.PortMandantoryErrorMessage, "{server_name} busy"); }},
        {"address token in the middle", "[http]\r\nHostName=a.{local_ip}.b\r\n",
         [](const CSettings& s) { EXPECT_EQ(s.HostName, "a.192.0.2.7.b"); }},
        {"address token is case-sensitive", "[http]\r\nHostName={LOCAL_IP}\r\n",
         [](const CSettings& s) { EXPECT_EQ(s.HostName, "{LOCAL_IP}"); }},
        {"long value read whole", "[Browser]\r\nBrowserCmdOptions=" + longValue + "\r\n",
         [&](const CSettings& s) { EXPECT_EQ(s.BrowserCmdOptions, longValue); }},
        {"mirror folder macros", "[database]\r\nMirrorFolder={tmp}db\\data\r\n",
         [](const CSettings& s) { EXPECT_EQ(s.MirrorFolder, platform::TempFolder() + NativeSeparators("db\\data")); }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Every row reloads the shared file from scratch. In the mirror-folder row, {tmp} expands
        // to platform::TempFolder() and the rest is converted to native separators.
        row.check(LoadText(folder, row.text));
    }
}

// The address lookup runs only when a value holds the {local_ip} token. A custom host gives 0
// lookups; an empty file uses the default host and gives 1. The token is replaced anywhere in the
// text, only in lower case, and disappears when the lookup returns an empty string.
TEST(Settings, LocalAddressIsLookedUpOnlyForTheToken) {
    TempFolder folder;
    int lookups = 0;
    const auto counting = [&] {
        ++lookups;
        return std::string(kAddress);
    };
    EXPECT_EQ(LoadText(folder, "[http]\r\nHostName=shop.local\r\n", counting).HostName, "shop.local");
    EXPECT_EQ(lookups, 0);
    EXPECT_EQ(LoadText(folder, "", counting).HostName, kAddress);
    EXPECT_EQ(lookups, 1);
    // Without an address (no network, socket library unavailable) the token is removed.
    EXPECT_EQ(LoadText(folder, "", [] { return std::string(); }).HostName, "");
}

// Load resets every field except UrlParam. After two loads there are 4 titles (the 3 built-ins
// plus A), not 5, and still exactly 10 parsing slots, so nothing builds up across loads.
TEST(Settings, LoadStartsFromAFreshRecordButKeepsTheUrlParameter) {
    TempFolder folder;
    CSettings settings;
    settings.UrlParam = "?page=2";
    const std::string path = folder.Write("twice.ini", "[Browser]\r\nWorkOfflineTitle=A\r\n");
    settings.Load(path, [] { return std::string(kAddress); });
    settings.Load(path, [] { return std::string(kAddress); });
    EXPECT_EQ(settings.UrlParam, "?page=2");
    EXPECT_EQ(settings.WorkOfflineTitles.size(), 4u);
    EXPECT_EQ(settings.AdditionalParsingFiles.size(), 10u);
}
