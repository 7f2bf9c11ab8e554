#include "config/settings.h"

#include <cstddef>
#include <utility>

#include "config/ini_file.h"
#include "config/path_macros.h"
#include "platform/local_address.h"

namespace {

const char* const kBuiltInOfflineTitles[] = {"Work Offline", "Offline arbeiten", "Offlinebetrieb"};

// Every occurrence of token (matched exactly) replaced by value.
std::string ReplaceAll(std::string text, const std::string& token, const std::string& value) {
    for (std::size_t at = text.find(token); at != std::string::npos; at = text.find(token, at + value.size()))
        text.replace(at, token.size(), value);
    return text;
}

bool EqualsNoCase(const std::string& a, const char* b) {
    std::size_t i = 0;
    for (; i < a.size() && b[i]; ++i) {
        auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return i == a.size() && !b[i];
}

int BrowserCodeOf(const std::string& name) {
    static const std::pair<const char*, int> codes[] = {
        {"IEXPLORER", kBrowserIExplorer}, {"MOZILLA", kBrowserMozilla},
        {"FIREFOX", kBrowserFirefox},     {"DEFAULT", kBrowserDefault},
        {"EXTERNAL", kBrowserExternal},   {"NONE", kBrowserNone},
        {"PORTABLEFIREFOX", kBrowserPortableFirefox},
    };
    if (name.empty()) return kBrowserDefault;
    for (const auto& [text, code] : codes)
        if (EqualsNoCase(name, text)) return code;
    return kBrowserUnknown;
}

std::vector<std::string> Split(const std::string& text, char separator) {
    std::vector<std::string> pieces;
    std::size_t start = 0;
    for (std::size_t at; (at = text.find(separator, start)) != std::string::npos; start = at + 1)
        pieces.push_back(text.substr(start, at - start));
    pieces.push_back(text.substr(start));
    return pieces;
}

// The low 8 bits of the number atoi reads: blanks, a sign, then decimal digits. The
// arithmetic wraps, which leaves the low bits exact however long the number is.
std::uint32_t LowByteOfNumber(const std::string& text) {
    std::size_t at = 0;
    while (at < text.size() && (text[at] == ' ' || (text[at] >= '\t' && text[at] <= '\r'))) ++at;
    bool negative = false;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) negative = text[at++] == '-';
    std::uint32_t value = 0;
    for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at)
        value = value * 10 + static_cast<std::uint32_t>(text[at] - '0');
    if (negative) value = 0u - value;
    return value & 0xFF;
}

// "red,green,blue" as red | green << 8 | blue << 16; anything but three pieces gives 0.
std::uint32_t ParseColour(const std::string& text) {
    const std::vector<std::string> pieces = Split(text, ',');
    if (pieces.size() != 3) return 0;
    return LowByteOfNumber(pieces[0]) | LowByteOfNumber(pieces[1]) << 8 | LowByteOfNumber(pieces[2]) << 16;
}

}  // namespace

void CSettings::Load(const std::string& path) { Load(path, platform::LocalIpv4Address); }

void CSettings::Load(const std::string& path, const std::function<std::string()>& localAddress) {
    const std::string urlParam = UrlParam;  // set from the command line, not from the file
    *this = CSettings();
    UrlParam = urlParam;

    CIniFile ini(path);
    Port = ini.GetInt("Port", 7452, "http");
    HostName = ini.GetString("HostName", "{local_ip}", "http");
    ServerName = ini.GetString("ServerName", "Kalvoro", "General");
    PortMandantory = ini.GetBool("PortMandantory", false, "http");
    PortMandantoryErrorMessage = ReplaceAll(
        ini.GetString("PortMandantoryErrorMessage", "Port is already in use. {SERVER_NAME} can't be started", "http"),
        "{SERVER_NAME}", ServerName);

    // The address is looked up only when the host name asks for it; without one the token
    // is removed.
    const std::string localIpToken = "{local_ip}";
    if (HostName.find(localIpToken) != std::string::npos)
        HostName = ReplaceAll(HostName, localIpToken, localAddress ? localAddress() : std::string());

    DefaultFile = ini.GetString("DefaultFile", "index.php", "http");
    DefaultRoot = NativeSeparators(ini.GetString("DefaultRoot", "htdocs", "http"));
    DeleteHttpTemp = ini.GetBool("DeleteHttpTemp", false, "http");
    HideTempFolder = ini.GetBool("HideTempFolder", true, "http");

    BrowserType = BrowserCodeOf(ini.GetString("BrowserType", "", "Browser"));

    BrowserCmdOptions = ini.GetString("BrowserCmdOptions", "", "Browser");
    BrowserPath = NativeSeparators(ini.GetString("BrowserPath", "", "Browser"));
    const std::string offlineTitles = ini.GetString("WorkOfflineTitle", "", "Browser");
    WorkOfflineTitles.assign(std::begin(kBuiltInOfflineTitles), std::end(kBuiltInOfflineTitles));
    for (std::string& title : Split(offlineTitles, ';'))
        if (!title.empty()) WorkOfflineTitles.push_back(std::move(title));

    BrowserSize = ini.GetString("BrowserSize", "", "Browser");
    UseMySQL = ini.GetBool("UseMySQL", false, "database");
    MySQLPort = ini.GetInt("MySQLPort", 3306, "database");
    LocalMirror = ini.GetBool("LocalMirror", false, "database");
    OverwriteLocalMirror = ini.GetBool("OverwriteLocalMirror", false, "database");
    MirrorFolder = NativeSeparators(ExpandPathMacros(ini.GetString("MirrorFolder", "", "database")));

    MySQLCmd = ini.GetString("MySQLCmd", "", "database");
    DeleteDatabaseFiles = ini.GetBool("DeleteDatabaseFiles", false, "database");
    HideMirrorFolder = ini.GetBool("HideMirrorFolder", false, "database");
    MySQLMode = ini.GetBool("MySQLMode", false, "database");
    UseSplash = ini.GetString("UseSplash", "splash.bmp", "General");
    ShowShutdownMessage = ReplaceAll(ini.GetString("ShowShutdownMessage", "", "General"), "{SERVER_NAME}", ServerName);

    StartLocal = ini.GetInt("StartLocal", 0, "General");
    AllowOnlySingleInstance = ini.GetBool("AllowOnlySingleInstance", false, "General");

    if (UseSplash == "1") UseSplash = "splash.bmp";
    if (UseSplash == "0") UseSplash.clear();
    UseSplash = NativeSeparators(UseSplash);

    ShowStartupProgress = ini.GetBool("ShowStartupProgress", true, "General");
    SplashTransparencyColor = ParseColour(ini.GetString("SplashTransparencyColor", "", "General"));

    KeepRunningAfterBrowserClose = ini.GetBool("KeepRunningAfterBrowserClose", false, "General");
    ShowTrayIcon = ini.GetBool("ShowTrayIcon", false, "General");
    const struct {
        std::string* field;
        const char* key;
        const char* fallback;
    } paths[] = {
        {&PathToApache, "PathToApache", "server\\Apache\\Apache.exe"},
        {&PathToMySqlBin, "PathToMySqlBin", "server\\mysql\\bin"},
        {&PathToMySqlData, "PathToMySqlData", "server\\mysql\\data"},
        {&PathToMySqlShare, "PathToMySqlShare", "server\\mysql\\share"},
        {&PathToPhpIni, "PathToPhpIni", "server\\config_tpl\\php.ini"},
        {&PathToHttpdConf, "PathToHttpdConf", "server\\config_tpl\\httpd.conf"},
        {&PathToMyIni, "PathToMyIni", "server\\config_tpl\\my.ini"},
    };
    for (const auto& path : paths) *path.field = NativeSeparators(ini.GetString(path.key, path.fallback, "Path"));

    for (int i = 1; i <= 10; ++i)
        AdditionalParsingFiles.push_back(
            NativeSeparators(ini.GetString("File" + std::to_string(i), "", "AdditionalParsing")));
    for (int i = 1; i <= 3; ++i)
        StartupCommands.push_back(ini.GetString("Startup" + std::to_string(i), "", "Startup"));
    for (int i = 1; i <= 3; ++i)
        ShutdownCommands.push_back(ini.GetString("Shutdown" + std::to_string(i), "", "Shutdown"));
}
