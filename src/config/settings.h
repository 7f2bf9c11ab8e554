#pragma once
// The settings record: every value of "vur_config.ini", filled once at start by Load and read
// by the whole launcher afterwards. Only UrlParam (command line) and HostName (start-up may
// fall back to "127.0.0.1") change after Load. A key of a section for this system only
// ("[http.linux]") takes the place of the plain section's (config/settings_file.h).
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// BrowserType codes: one bit per starter.
enum BrowserCode : int {
    kBrowserUnknown = 0,  // an unknown name: the system default browser is used
    kBrowserIExplorer = 1,
    kBrowserMozilla = 2,
    kBrowserFirefox = 4,
    kBrowserDefault = 8,
    kBrowserExternal = 16,
    kBrowserNone = 32,
    kBrowserPortableFirefox = 64,
    kBrowserChromium = 128,  // Chrome, Chromium, Edge, Brave, Vivaldi
};

// One key of "vur_config.ini" as the reader reads it: where it is, what it holds, the value a
// missing key gives, and what it does. Numbered keys (File1..File10) are one entry with a count.
enum class SettingType { Number, Flag, Text, Path, Browser, Colour, TextList, Splash };

struct SettingKey {
    const char* section;
    const char* key;
    SettingType type;
    const char* defaultValue;  // as the file would spell it
    const char* meaning;
    int count = 0;  // 0: the key itself; n: key1 .. keyn
};

// Every key CSettings::Load reads, in the order of the settings reference page; Load takes each
// key's section and default from here, so the page printed from this table is the reader's own.
const std::vector<SettingKey>& SettingKeys();
// The entry of a key (numbered keys by their stem, "File"); throws std::out_of_range for none.
const SettingKey& FindSettingKey(const std::string& key);

class CSettings {
public:
    // Reads every key from the file at path; a missing file, section or key gives the default.
    // "{local_ip}" in HostName becomes the machine's IPv4 address.
    void Load(const std::string& path);
    // Load with the local address taken from localAddress (empty text when there is none).
    void Load(const std::string& path, const std::function<std::string()>& localAddress);
    // Load as the launcher of system systemName reads the file (see config/settings_file.h);
    // an empty name reads the plain sections only.
    void Load(const std::string& path, const std::function<std::string()>& localAddress,
              const std::string& systemName);

    int Port = 0;
    bool PortMandantory = false;
    std::string PortMandantoryErrorMessage;
    std::string HostName;
    std::string DefaultFile;
    std::string UrlParam;
    std::string DefaultRoot;
    int BrowserType = 0;
    int StartLocal = 0;
    std::string BrowserPath;
    std::string BrowserCmdOptions;
    bool KeepRunningAfterBrowserClose = false;
    std::vector<std::string> WorkOfflineTitles;
    std::vector<std::string> AdditionalParsingFiles;  // File1..File10, empty entries kept
    std::vector<std::string> StartupCommands;         // Startup1..Startup3
    std::vector<std::string> ShutdownCommands;        // Shutdown1..Shutdown3
    bool DeleteDatabaseFiles = false;
    bool DeleteHttpTemp = false;
    std::string UseSplash;
    std::uint32_t SplashTransparencyColor = 0;  // red | green << 8 | blue << 16
    bool ShowTrayIcon = false;
    bool ShowStartupProgress = false;
    bool HideTempFolder = false;
    std::string ShowShutdownMessage;
    std::string ServerName;
    bool AllowOnlySingleInstance = false;
    bool LocalMirror = false;
    bool OverwriteLocalMirror = false;
    bool UseMySQL = false;
    int MySQLPort = 0;
    std::string MirrorFolder;
    std::string BrowserSize;
    std::string MySQLCmd;
    bool HideMirrorFolder = false;
    bool MySQLMode = false;
    std::string PathToApache;
    std::string PathToMySqlBin;
    std::string PathToMySqlData;
    std::string PathToMySqlShare;
    std::string PathToPhpIni;
    std::string PathToHttpdConf;
    std::string PathToMyIni;
};
