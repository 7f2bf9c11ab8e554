#include "platform/browsers.h"

#include <windows.h>
#include <shlwapi.h>

#include <cstring>
#include <vector>

#include "platform/environment.h"
#include "platform/folders.h"
#include "platform/registry.h"
#include "platform/win32/wide.h"

namespace platform {
namespace {

constexpr int kApplicationDataFolder = 0x1A;  // CSIDL_APPDATA
constexpr int kLocalApplicationDataFolder = 0x1C;  // CSIDL_LOCAL_APPDATA
// Finding a browser only reads: an account without the right to change the classes can still use it.
constexpr std::uint32_t kKeyRead = 0x20019;

constexpr const char* kHttpUserChoice =
    "Software\\Microsoft\\Windows\\Shell\\Associations\\UrlAssociations\\http\\UserChoice";
constexpr const char* kAppPaths = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\";
constexpr const char* kOpenCommand = "\\shell\\open\\command";

// A value of a key: nullopt when the key does not open, empty text when it holds no text there.
std::optional<std::string> Value(RegistryKey root, const std::string& path, const std::string& name = "") {
    RegistryKey key = 0;
    if (RegistryOpenKey(root, path, kKeyRead, key) != kRegistrySuccess) return std::nullopt;
    std::string text;
    std::uint32_t type = kRegNone;
    std::uint32_t size = 0;
    if (RegistryQueryValue(key, name, type, nullptr, size) == kRegistrySuccess && size > 0 &&
        (type == kRegSz || type == kRegExpandSz)) {
        std::vector<char> data(size);
        if (RegistryQueryValue(key, name, type, data.data(), size) == kRegistrySuccess)
            text.assign(data.data(), size > 0 && data[size - 1] == '\0' ? size - 1 : size);
    }
    RegistryCloseKey(key);
    return text;
}

bool IsFile(const std::string& path) {
    const DWORD attributes = GetFileAttributesW(win32::Widen(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// A program path as set-ups write it into "App Paths": possibly quoted, possibly naming
// environment variables ("%ProgramFiles%\...").
std::string ProgramPath(std::string text) {
    if (text.size() >= 2 && text.front() == '"' && text.back() == '"') text = text.substr(1, text.size() - 2);
    if (text.find('%') == std::string::npos) return text;
    const std::wstring wide = win32::Widen(text);
    std::wstring expanded(32768, L'\0');
    const DWORD length = ExpandEnvironmentStringsW(wide.c_str(), expanded.data(), static_cast<DWORD>(expanded.size()));
    if (length == 0 || length > expanded.size()) return text;
    expanded.resize(length - 1);
    return win32::Narrow(expanded);
}

// The program a set-up registered under "App Paths" for this file name, the user's entry before
// the machine's; only one that exists counts (an uninstall may leave the entry behind).
std::optional<std::string> AppPathsProgram(const std::string& fileName) {
    for (const RegistryKey root : {kRegistryCurrentUser, kRegistryLocalMachine}) {
        const std::string program = ProgramPath(Value(root, kAppPaths + fileName).value_or(""));
        if (!program.empty() && IsFile(program)) return program;
    }
    return std::nullopt;
}

bool StartsWithIgnoringCase(const std::string& text, const char* start) {
    return _strnicmp(text.c_str(), start, std::strlen(start)) == 0;
}

// The open command of the first class whose name starts with "FirefoxHTML-": current Firefox
// registers its type only with its installation's suffix ("FirefoxHTML-308046B0AF4A39CB").
std::optional<std::string> SuffixedFirefoxCommand() {
    std::string name;
    for (std::uint32_t index = 0; RegistryEnumKey(kRegistryClassesRoot, index, name) == kRegistrySuccess; ++index) {
        if (!StartsWithIgnoringCase(name, "FirefoxHTML-")) continue;
        if (auto command = Value(kRegistryClassesRoot, name + kOpenCommand)) return command;
    }
    return std::nullopt;
}

std::optional<std::string> FirefoxOpenCommand() {
    if (auto command = Value(kRegistryClassesRoot, std::string("FirefoxHTML") + kOpenCommand)) return command;
    if (auto command = SuffixedFirefoxCommand()) return command;
    if (auto program = AppPathsProgram("firefox.exe")) return "\"" + *program + "\" -osint -url \"%1\"";
    return std::nullopt;
}

// Known to the association functions of Windows 8 (the flag) and Windows 10 (the string); the
// build targets Windows 7, where the call fails and the registry answers alone.
constexpr ASSOCF kAssocIsProtocol = 0x1000;
constexpr auto kAssocProgId = static_cast<ASSOCSTR>(20);

std::string AssociatedHttpProgId() {
    wchar_t progId[256] = {};
    DWORD length = sizeof progId / sizeof progId[0];
    if (FAILED(AssocQueryStringW(kAssocIsProtocol, kAssocProgId, L"http", nullptr, progId, &length))) return {};
    return win32::Narrow(progId);
}

// The type that opens "http" addresses: the user's choice, else the association's. Wine answers
// E_NOTIMPL for the association's type; there, as on systems that keep no per-user choice, the
// protocol's own class is its type when it holds an open command.
std::string HttpProtocolOwner() {
    if (auto chosen = Value(kRegistryCurrentUser, kHttpUserChoice, "ProgId"); chosen && !chosen->empty()) return *chosen;
    if (std::string associated = AssociatedHttpProgId(); !associated.empty()) return associated;
    return Value(kRegistryClassesRoot, std::string("http") + kOpenCommand) ? "http" : "";
}

// The Chromium family as found on Windows: the name a set-up registers under "App Paths" and
// where its program lies below an install folder. Edge comes last: it is on every current
// Windows, while any other was installed by the user, who would rather see that one.
struct ChromiumBrowser {
    const char* fileName;
    const char* below;
};
constexpr ChromiumBrowser kChromiumBrowsers[] = {
    {"chrome.exe", "Google\\Chrome\\Application\\chrome.exe"},
    {"chromium.exe", "Chromium\\Application\\chrome.exe"},
    {"brave.exe", "BraveSoftware\\Brave-Browser\\Application\\brave.exe"},
    {"vivaldi.exe", "Vivaldi\\Application\\vivaldi.exe"},
    {"msedge.exe", "Microsoft\\Edge\\Application\\msedge.exe"},
};

// The browser's program in the machine's program folders or, for a set-up per user, in the
// user's local application data.
std::optional<std::string> InstalledProgram(const char* below) {
    for (const char* folder : {"ProgramFiles", "ProgramFiles(x86)", "LOCALAPPDATA"}) {
        const std::string root = GetEnvironmentValue(folder).value_or("");
        if (root.empty()) continue;
        const std::string program = root + (root.back() == '\\' ? "" : "\\") + below;
        if (IsFile(program)) return program;
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> MozillaOpenCommand(MozillaBrowser browser) {
    if (browser == MozillaBrowser::Firefox) return FirefoxOpenCommand();
    return Value(kRegistryClassesRoot, std::string("MozillaHTML") + kOpenCommand);
}

MozillaFolders MozillaProfileFolders() {
    const std::string data = SpecialFolderPath(kApplicationDataFolder);
    const std::string localData = SpecialFolderPath(kLocalApplicationDataFolder);
    return {data + "\\Mozilla\\Firefox\\",
            data + "\\Mozilla\\Firefox\\Profiles\\",
            localData + "\\Mozilla\\Firefox\\Profiles\\",
            data + "\\Mozilla\\Profiles\\",
            {data + "\\Mozilla\\Firefox\\", data + "\\Mozilla\\", localData + "\\Mozilla\\Firefox\\Profiles\\",
             localData + "\\Mozilla\\Firefox\\", localData + "\\Mozilla\\"}};
}

WebPageBrowser FindWebPageBrowser() {
    WebPageBrowser browser;
    browser.protocolOwner = HttpProtocolOwner();
    if (!browser.protocolOwner.empty())
        browser.protocolCommand = Value(kRegistryClassesRoot, browser.protocolOwner + kOpenCommand).value_or("");
    browser.htmlOwner = Value(kRegistryClassesRoot, ".html").value_or("");
    return browser;
}

// Each browser in turn, its "App Paths" entry before its usual install folders.
std::optional<std::string> FindChromiumProgram() {
    for (const ChromiumBrowser& browser : kChromiumBrowsers) {
        if (auto program = AppPathsProgram(browser.fileName)) return program;
        if (auto program = InstalledProgram(browser.below)) return program;
    }
    return std::nullopt;
}

bool InternetExplorerCanExist() { return true; }

}  // namespace platform
