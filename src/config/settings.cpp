/*
 * Reads the settings file into CSettings and holds the table of every key it knows. Load resets
 * the record, then reads each key through CSettingsFile with the section and default taken from
 * kSettingKeys via FindSettingKey, so every key Load reads needs a row in that table. Some raw
 * text values are then reshaped: server-name and address tokens are substituted, browser names
 * become codes, a colour becomes packed bytes and the title list is split. The helpers in the
 * unnamed namespace do that parsing and are used only here.
 */
#include "config/settings.h"

#include <cstddef>
#include <stdexcept>
#include <utility>

#include "config/path_macros.h"
#include "config/settings_file.h"
#include "platform/local_address.h"
#include "platform/this_system.h"

namespace {

// Load always puts these titles first, in this order, ahead of any from WorkOfflineTitle.
const char* const kBuiltInOfflineTitles[] = {"Work Offline", "Offline arbeiten", "Offlinebetrieb"};

// Every occurrence of token (matched exactly) replaced by value.
std::string ReplaceAll(std::string text, const std::string& token, const std::string& value) {
    // The next search starts after the inserted value, so a value that itself contains the token
    // is not replaced again: with token "{SERVER_NAME}" and value "Site", "{SERVER_NAME} can't"
    // becomes "Site can't".
    for (std::size_t at = text.find(token); at != std::string::npos; at = text.find(token, at + value.size()))
        text.replace(at, token.size(), value);
    return text;
}

// Compares ASCII letters without regard to case and all other bytes exactly; equal only when both
// strings end at the same position, so "firefox" matches "FIREFOX" but "FIREFOXX" does not.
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
        {"PORTABLEFIREFOX", kBrowserPortableFirefox}, {"CHROMIUM", kBrowserChromium},
    };
    // An empty name, which is also what a missing key gives since its default is empty, counts as
    // DEFAULT; a name matching no row gives kBrowserUnknown (0) rather than an error.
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
    // The text after the last separator is always pushed, so there is one more piece than
    // separators: "" gives one empty piece and "a,,b" gives "a", "", "b".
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
    // Negation wraps too: "-1" gives 0xFFFFFFFF and so 255, "300" gives 300 & 0xFF = 44, and text
    // with no digits gives 0.
    if (negative) value = 0u - value;
    return value & 0xFF;
}

// "red,green,blue" as red | green << 8 | blue << 16; anything but three pieces gives 0.
std::uint32_t ParseColour(const std::string& text) {
    const std::vector<std::string> pieces = Split(text, ',');
    // The empty default splits into one piece and so gives 0; "255,128,0" gives 0xFF | 0x80 << 8 |
    // 0 << 16 = 0x0080FF, and a piece such as "12px" still counts as 12.
    if (pieces.size() != 3) return 0;
    return LowByteOfNumber(pieces[0]) | LowByteOfNumber(pieces[1]) << 8 | LowByteOfNumber(pieces[2]) << 16;
}

using T = SettingType;

// The one place holding each key's section, default and meaning; a row with a count stands for its
// numbered keys. FindSettingKey matches by key alone, so a repeated key name would always resolve
// to its first row, and keys read by ReadNumber need a decimal default.
const std::vector<SettingKey> kSettingKeys = {
    {"General", "ServerName", T::Text, "Kalvoro",
     "Name shown in captions, messages and the tray tip; also names the single-instance mark."},
    {"General", "AllowOnlySingleInstance", T::Flag, "0",
     "1: a second launcher with the same ServerName refuses to start and brings the first forward."},
    {"General", "StartLocal", T::Number, "0",
     "1: the servers' generated configuration files go into the server tree on the medium instead of the run folder."},
    {"General", "KeepRunningAfterBrowserClose", T::Flag, "0",
     "1: closing the browser leaves the servers running; the tray's Close or -shutdown ends them."},
    {"General", "UseSplash", T::Splash, "splash.bmp",
     "Picture shown while starting; a relative path is read from the current folder (the launcher's own "
     "when started there); \"1\" means splash.bmp, \"0\" or empty means none."},
    {"General", "ShowStartupProgress", T::Flag, "1", "1: the splash window shows a progress bar."},
    {"General", "SplashTransparencyColor", T::Colour, "",
     "\"red,green,blue\" (0-255 each); read and kept, not used."},
    {"General", "ShowTrayIcon", T::Flag, "0", "1: a tray icon with a Close command while the site runs."},
    {"General", "ShowShutdownMessage", T::Text, "",
     "Text of the window shown while shutting down ({SERVER_NAME} becomes ServerName); empty: no window."},
    {"http", "Port", T::Number, "7452",
     "Web server port wanted; when it is taken the next free port is used, unless PortMandantory is 1."},
    {"http", "PortMandantory", T::Flag, "0", "1: a taken Port stops the start with PortMandantoryErrorMessage."},
    {"http", "PortMandantoryErrorMessage", T::Text, "Port is already in use. {SERVER_NAME} can't be started",
     "Message shown when a mandatory port is taken ({SERVER_NAME} becomes ServerName)."},
    {"http", "HostName", T::Text, "{local_ip}",
     "Host name of the site's address ({local_ip} becomes the machine's IPv4 address); a name other than "
     "127.0.0.1, localhost or the local address gets a hosts-file entry, and 127.0.0.1 is used when that "
     "entry cannot be written."},
    {"http", "DefaultFile", T::Text, "index.php", "Page the browser opens below the site's address."},
    {"http", "DefaultRoot", T::Path, "htdocs", "Document root, below the launcher's folder unless absolute."},
    {"http", "DeleteHttpTemp", T::Flag, "0",
     "1: the run folder (generated configuration, sessions, unpacked or mirrored database) is deleted at the end."},
    {"http", "HideTempFolder", T::Flag, "1", "1: the run folder is made hidden."},
    {"Browser", "BrowserType", T::Browser, "",
     "Which browser opens the site: IEXPLORER, MOZILLA, FIREFOX, CHROMIUM (Chrome, Chromium, Edge, Brave or "
     "Vivaldi), DEFAULT (the same as empty), EXTERNAL, NONE or PORTABLEFIREFOX; any other text opens the "
     "system's default browser. Firefox, Mozilla and the Chromium family run in a profile of the run's own, "
     "deleted at the end. A browser that ends within 5 seconds of its start has handed the page to another "
     "one: the servers then run until the launcher is closed."},
    {"Browser", "BrowserPath", T::Path, "",
     "The browser program for EXTERNAL and PORTABLEFIREFOX; for CHROMIUM, when set, the Chromium-family "
     "program to run (a portable one on the medium) instead of the installed one."},
    {"Browser", "BrowserCmdOptions", T::Text, "", "Read and kept, not used."},
    {"Browser", "WorkOfflineTitle", T::TextList, "",
     "Further titles of the browser's \"work offline\" question, separated by \";\"; the built-in titles are "
     "Work Offline, Offline arbeiten and Offlinebetrieb."},
    {"Browser", "BrowserSize", T::Text, "",
     "Size of the browser window: \"<width>x<height>\" (a number alone is the height), MAXIMIZE, or KIOSK "
     "(Internet Explorer's kiosk mode); empty: the browser's own."},
    {"database", "UseMySQL", T::Flag, "0", "1: the database server is started."},
    {"database", "MySQLPort", T::Number, "3306", "Database server port wanted; the next free port when taken."},
    {"database", "MySQLMode", T::Flag, "0",
     "1: the database server listens on the machine's IPv4 address instead of 127.0.0.1."},
    {"database", "MySQLCmd", T::Text, "", "Further command-line options for the database server."},
    {"database", "LocalMirror", T::Flag, "0",
     "1: the database folder is copied to the machine (MirrorFolder, or the run folder) and used from there."},
    {"database", "OverwriteLocalMirror", T::Flag, "0", "1: an existing mirror is replaced by a fresh copy."},
    {"database", "MirrorFolder", T::Path, "", "Folder of the local mirror; path macros are expanded."},
    {"database", "HideMirrorFolder", T::Flag, "0", "1: the mirror folder is made hidden."},
    {"database", "DeleteDatabaseFiles", T::Flag, "0", "1: MirrorFolder is deleted at the end."},
    {"Path", "PathToApache", T::Path, "server\\Apache\\Apache.exe", "The web server program."},
    {"Path", "PathToMySqlBin", T::Path, "server\\mysql\\bin", "Folder of the database server's programs."},
    {"Path", "PathToMySqlData", T::Path, "server\\mysql\\data",
     "Holds the database server's system database (\"mysql\"), which a local mirror copies beside the site's "
     "databases."},
    {"Path", "PathToMySqlShare", T::Path, "server\\mysql\\share", "The database server's shared files."},
    {"Path", "PathToPhpIni", T::Path, "server\\config_tpl\\php.ini", "Template of php.ini."},
    {"Path", "PathToHttpdConf", T::Path, "server\\config_tpl\\httpd.conf", "Template of httpd.conf."},
    {"Path", "PathToMyIni", T::Path, "server\\config_tpl\\my.ini", "Template of my.ini."},
    {"AdditionalParsing", "File", T::Path, "",
     "Further files below the launcher's folder whose placeholders are replaced in place; each is saved as "
     "\".bak\" and put back at the end.",
     10},
    {"Startup", "Startup", T::Text, "", "Commands run before the servers start, once their configuration is written.",
     3},
    {"Shutdown", "Shutdown", T::Text, "", "Commands run while shutting down, after the servers have stopped.", 3},
};

// Reads of one key with its section and default from the table.
int ReadNumber(CSettingsFile& ini, const std::string& key) {
    const SettingKey& entry = FindSettingKey(key);
    // std::stoi throws std::invalid_argument if the row's default is not a number; the file's own
    // value is parsed by CSettingsFile.
    return ini.GetInt(key, std::stoi(entry.defaultValue), entry.section);
}

bool ReadFlag(CSettingsFile& ini, const std::string& key) {
    const SettingKey& entry = FindSettingKey(key);
    // Any default other than "0" means true, so a missing key with default "1" reads as true.
    return ini.GetBool(key, std::string(entry.defaultValue) != "0", entry.section);
}

std::string ReadText(CSettingsFile& ini, const std::string& key) {
    const SettingKey& entry = FindSettingKey(key);
    return ini.GetString(key, entry.defaultValue, entry.section);
}

// One of the numbered keys: stem plus its number.
std::string ReadNumbered(CSettingsFile& ini, const std::string& stem, int number) {
    const SettingKey& entry = FindSettingKey(stem);
    // Section and default come from the stem's single row, so File3 is read as key "File3" in
    // [AdditionalParsing] with an empty default.
    return ini.GetString(stem + std::to_string(number), entry.defaultValue, entry.section);
}

}  // namespace

const std::vector<SettingKey>& SettingKeys() { return kSettingKeys; }

const SettingKey& FindSettingKey(const std::string& key) {
    // Linear search comparing key names exactly, with case; the section plays no part.
    for (const SettingKey& entry : kSettingKeys)
        if (key == entry.key) return entry;
    // Reached only for a key with no row, as when a read is added to Load without a table entry.
    throw std::out_of_range("no setting " + key);
}

// Passes the platform's address lookup and, through the next overload, the running system's name.
void CSettings::Load(const std::string& path) { Load(path, platform::LocalIpv4Address); }

void CSettings::Load(const std::string& path, const std::function<std::string()>& localAddress) {
    Load(path, localAddress, platform::SystemName());
}

void CSettings::Load(const std::string& path, const std::function<std::string()>& localAddress,
                     const std::string& systemName) {
    // UrlParam survives the reset because it comes from the command line; every other field
    // returns to its default, which also empties the vectors Load appends to, so a second Load
    // does not duplicate titles, files or commands.
    const std::string urlParam = UrlParam;  // set from the command line, not from the file
    *this = CSettings();
    UrlParam = urlParam;

    // systemName selects which per-system sections may override plain ones; see
    // CSettingsFile::SectionOf.
    CSettingsFile ini(path, systemName);
    Port = ReadNumber(ini, "Port");
    HostName = ReadText(ini, "HostName");
    // ServerName must be read before the two messages that substitute it; read after them, it
    // would still be empty and the token would become empty text.
    ServerName = ReadText(ini, "ServerName");
    PortMandantory = ReadFlag(ini, "PortMandantory");
    PortMandantoryErrorMessage = ReplaceAll(
        ReadText(ini, "PortMandantoryErrorMessage"),
        "{SERVER_NAME}", ServerName);

    // The address is looked up only when the host name asks for it; without one the token
    // is removed.
    const std::string localIpToken = "{local_ip}";
    if (HostName.find(localIpToken) != std::string::npos)
        HostName = ReplaceAll(HostName, localIpToken, localAddress ? localAddress() : std::string());

    DefaultFile = ReadText(ini, "DefaultFile");
    DefaultRoot = NativeSeparators(ReadText(ini, "DefaultRoot"));
    DeleteHttpTemp = ReadFlag(ini, "DeleteHttpTemp");
    HideTempFolder = ReadFlag(ini, "HideTempFolder");

    BrowserType = BrowserCodeOf(ReadText(ini, "BrowserType"));

    BrowserCmdOptions = ReadText(ini, "BrowserCmdOptions");
    BrowserPath = NativeSeparators(ReadText(ini, "BrowserPath"));
    const std::string offlineTitles = ReadText(ini, "WorkOfflineTitle");
    // assign replaces the list with the built-ins, then each non-empty piece of the key follows,
    // so "A;;B" adds A and B; titles repeating a built-in one are kept.
    WorkOfflineTitles.assign(std::begin(kBuiltInOfflineTitles), std::end(kBuiltInOfflineTitles));
    for (std::string& title : Split(offlineTitles, ';'))
        if (!title.empty()) WorkOfflineTitles.push_back(std::move(title));

    BrowserSize = ReadText(ini, "BrowserSize");
    UseMySQL = ReadFlag(ini, "UseMySQL");
    MySQLPort = ReadNumber(ini, "MySQLPort");
    LocalMirror = ReadFlag(ini, "LocalMirror");
    OverwriteLocalMirror = ReadFlag(ini, "OverwriteLocalMirror");
    // Path macros are expanded first, and NativeSeparators is applied to the expanded result.
    MirrorFolder = NativeSeparators(ExpandPathMacros(ReadText(ini, "MirrorFolder")));

    MySQLCmd = ReadText(ini, "MySQLCmd");
    DeleteDatabaseFiles = ReadFlag(ini, "DeleteDatabaseFiles");
    HideMirrorFolder = ReadFlag(ini, "HideMirrorFolder");
    MySQLMode = ReadFlag(ini, "MySQLMode");
    UseSplash = ReadText(ini, "UseSplash");
    ShowShutdownMessage = ReplaceAll(ReadText(ini, "ShowShutdownMessage"), "{SERVER_NAME}", ServerName);

    // Read as a number, not a flag, so a value such as 2 is kept as it is.
    StartLocal = ReadNumber(ini, "StartLocal");
    AllowOnlySingleInstance = ReadFlag(ini, "AllowOnlySingleInstance");

    // Exact matches only, checked before NativeSeparators: "1" becomes splash.bmp and "0" becomes
    // empty, while any other text, such as " 1", stays a file name.
    if (UseSplash == "1") UseSplash = "splash.bmp";
    if (UseSplash == "0") UseSplash.clear();
    UseSplash = NativeSeparators(UseSplash);

    ShowStartupProgress = ReadFlag(ini, "ShowStartupProgress");
    SplashTransparencyColor = ParseColour(ReadText(ini, "SplashTransparencyColor"));

    KeepRunningAfterBrowserClose = ReadFlag(ini, "KeepRunningAfterBrowserClose");
    ShowTrayIcon = ReadFlag(ini, "ShowTrayIcon");
    // Pairs each path field with its key so the seven paths are read in one loop; a new path needs
    // a field, a row here and a row in kSettingKeys.
    const struct {
        std::string* field;
        const char* key;
    } paths[] = {
        {&PathToApache, "PathToApache"},     {&PathToMySqlBin, "PathToMySqlBin"},
        {&PathToMySqlData, "PathToMySqlData"}, {&PathToMySqlShare, "PathToMySqlShare"},
        {&PathToPhpIni, "PathToPhpIni"},     {&PathToHttpdConf, "PathToHttpdConf"},
        {&PathToMyIni, "PathToMyIni"},
    };
    for (const auto& path : paths) *path.field = NativeSeparators(ReadText(ini, path.key));

    // Reads key1 to keyN with N from the table's count (10 files, 3 startup and 3 shutdown
    // commands) and pushes every value, empty or not, so position i-1 always holds key i.
    for (int i = 1; i <= FindSettingKey("File").count; ++i)
        AdditionalParsingFiles.push_back(NativeSeparators(ReadNumbered(ini, "File", i)));
    for (int i = 1; i <= FindSettingKey("Startup").count; ++i)
        StartupCommands.push_back(ReadNumbered(ini, "Startup", i));
    for (int i = 1; i <= FindSettingKey("Shutdown").count; ++i)
        ShutdownCommands.push_back(ReadNumbered(ini, "Shutdown", i));
}
