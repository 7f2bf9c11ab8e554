/*
 * Builds the command lines the browser starters run and picks the starter for the machine's
 * default browser, as string work whose only outside call is the fileExists callback. FamilyOfType
 * and FamilyOfProgram map a type name or a program's file name to a BrowserFamily.
 * ChooseDefaultBrowser tries them in order (protocol owner, program, ".html" owner) and returns a
 * starter kind with an open command or a program path. The Mozilla and Chromium builders add
 * profile switches, and ReplaceEvery does every "%1" and switch substitution.
 */
#include "browser/browser_commands.h"
#include "support/text_compare.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <initializer_list>

namespace Browser {
namespace {

bool EqualIgnoringCase(const std::string& a, const std::string& b) { return EqualIgnoringAsciiCase(a, b); }

// Switches of the system's own way of calling the browser, which a run of its own must not carry.
std::string WithoutSystemSwitches(std::string command) {
    // Only the switch text goes and its spaces stay, so "x.exe -osint -url %1" becomes "x.exe
    // -url %1".
    command = ReplaceEvery(command, "-requestPending", "");
    return ReplaceEvery(command, "-osint", "");
}

}  // namespace

std::string ReplaceEvery(std::string text, const std::string& from, const std::string& to) {
    // An empty from returns the text as is, since find("") would match at every position and never
    // end.
    if (from.empty()) return text;
    // The search goes on after the inserted text, so a to that contains from is not replaced
    // again: ReplaceEvery("a", "a", "aa") gives "aa".
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

std::string MozillaBrowserCommand(const std::string& openCommand, const std::string& url,
                                  const std::string& profileFolder) {
    // The address goes in first and the system switches come out after it; -no-remote and the
    // quoted profile are then added at the end.
    return WithoutSystemSwitches(ReplaceEvery(openCommand, "%1", url)) + " -no-remote -profile \"" + profileFolder + "\"";
}

std::string InternetExplorerProgram(const std::string& registeredCommand, const std::string& programFilesFolder,
                                    const std::function<bool(const std::string&)>& fileExists) {
    // A registered command is returned whole, with whatever address placeholder it carries.
    if (!registeredCommand.empty()) return registeredCommand;
    for (const char* place : {"\\Internet Explorer\\iexplore.exe", "\\Plus!\\Microsoft Internet\\iexplore.exe"}) {
        const std::string program = programFilesFolder + place;
        // " %1" is added so that InternetExplorerCommand can put the address in.
        if (fileExists(program)) return program + " %1";
    }
    return "iexplore %1";
}

std::string InternetExplorerCommand(const std::string& program, const std::string& versionText,
                                    const std::string& browserSize, const std::string& url) {
    std::string options;
    if (EqualIgnoringCase(browserSize, "KIOSK")) options += " -k ";
    // Only the first character counts: "8.0.7601" gives -nomerge, while "11.0" and an empty
    // version give none.
    if (versionText.substr(0, 1) == "8") options += " -nomerge ";
    return ReplaceEvery(program, "%1", url) + options;
}

namespace {

std::string Lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// name is one of the names, alone or followed by a suffix after one of the separators.
bool NamedAs(const std::string& name, std::initializer_list<const char*> names, const char* separators) {
    const std::string lower = Lower(name);
    for (const char* candidate : names) {
        const std::string known = candidate;
        // The lowered name must begin with the candidate. For "FirefoxURL-308046B0AF4A39CB" the
        // candidate "firefoxurl" matches, then '-' is a separator, so it is true; "firefoxurlx"
        // fails because 'x' is not one.
        if (lower.compare(0, known.size(), known) != 0) continue;
        if (lower.size() == known.size() || std::strchr(separators, lower[known.size()])) return true;
    }
    return false;
}

}  // namespace

BrowserFamily FamilyOfType(const std::string& typeName) {
    if (NamedAs(typeName, {"firefoxhtml", "firefoxurl"}, "-.")) return BrowserFamily::Firefox;
    if (NamedAs(typeName, {"mozillahtml", "mozillaurl", "seamonkeyhtml", "seamonkeyurl"}, "-."))
        return BrowserFamily::Mozilla;
    if (NamedAs(typeName,
                {"chromehtml", "chromebhtml", "chromedhtml", "chromesshtm", "chromiumhtm", "msedgehtm", "msedgebhtml",
                 "msedgedhtml", "msedgeshtml", "bravehtml", "bravebhtml", "bravedhtml", "bravesshtm", "vivaldihtm"},
                "-."))
        return BrowserFamily::Chromium;
    return BrowserFamily::Other;
}

BrowserFamily FamilyOfProgram(const std::string& path) {
    const size_t separator = path.find_last_of("/\\");
    std::string name = Lower(separator == std::string::npos ? path : path.substr(separator + 1));
    // The ".exe" ending is dropped only from a longer name: "C:\\B\\Chrome.EXE" becomes "chrome",
    // and ".exe" alone stays.
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".exe") == 0) name.resize(name.size() - 4);
    const auto among = [&](std::initializer_list<const char*> names) {
        return std::any_of(names.begin(), names.end(), [&](const char* known) { return name == known; });
    };
    if (among({"firefox", "firefox-esr", "firefox-bin", "iceweasel"})) return BrowserFamily::Firefox;
    if (among({"seamonkey", "mozilla"})) return BrowserFamily::Mozilla;
    if (among({"chromium", "chromium-browser", "chrome", "google-chrome", "google-chrome-stable", "google-chrome-beta",
               "google-chrome-unstable", "msedge", "microsoft-edge", "microsoft-edge-stable", "microsoft-edge-beta",
               "microsoft-edge-dev", "brave", "brave-browser", "vivaldi", "vivaldi-stable"}))
        return BrowserFamily::Chromium;
    return BrowserFamily::Other;
}

std::string ProgramOfCommand(const std::string& command) {
    const size_t start = command.find_first_not_of(" \t");
    if (start == std::string::npos) return "";
    // A quoted program runs to the closing quote, or to the end when the quote is unclosed:
    // "\"C:\\P F\\b.exe\" %1" gives C:\P F\b.exe.
    if (command[start] == '"') {
        const size_t end = command.find('"', start + 1);
        return command.substr(start + 1, end == std::string::npos ? std::string::npos : end - start - 1);
    }
    const size_t end = command.find_first_of(" \t", start);
    return command.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

std::string ChromiumBrowserCommand(const std::string& program, const std::string& url,
                                   const std::string& profileFolder, const std::string& browserSize) {
    // The profile's own folder keeps the run apart from a Chromium the user has open (each
    // folder has its browser process), and the basic password store asks for no keyring.
    std::string command = "\"" + program + "\" --user-data-dir=\"" + profileFolder +
                          "\" --no-first-run --no-default-browser-check --password-store=basic --new-window";
    int width = 0;
    int height = 0;
    char rest = 0;
    if (EqualIgnoringCase(browserSize, "KIOSK"))
        command += " --kiosk";
    else if (EqualIgnoringCase(browserSize, "MAXIMIZE"))
        command += " --start-maximized";
    else if (std::sscanf(browserSize.c_str(), "%dx%d%c", &width, &height, &rest) == 2 && width > 0 && height > 0)
        command += " --window-size=" + std::to_string(width) + "," + std::to_string(height);
    return command + " \"" + url + "\"";
}

DefaultBrowserChoice ChooseDefaultBrowser(const platform::WebPageBrowser& browser, bool internetExplorerCanExist) {
    switch (FamilyOfType(browser.protocolOwner)) {
        case BrowserFamily::Firefox: return {DefaultBrowserStarter::Firefox, browser.protocolCommand};
        case BrowserFamily::Mozilla: return {DefaultBrowserStarter::Mozilla, browser.protocolCommand};
        case BrowserFamily::Chromium:
            // A Chromium owner whose command yields no program goes on to the program lookup
            // below.
            if (const std::string program = ProgramOfCommand(browser.protocolCommand); !program.empty())
                return {DefaultBrowserStarter::Chromium, program};
            break;
        case BrowserFamily::Other: break;
    }
    if (!browser.program.empty()) {
        BrowserFamily family = FamilyOfProgram(browser.program);
        // programTarget is asked only when the program's own file name names no known family.
        if (family == BrowserFamily::Other) family = FamilyOfProgram(browser.programTarget);
        // No open command is registered here, so one is made with -url for the Mozilla-family
        // starters.
        const std::string openCommand = "\"" + browser.program + "\" -url \"%1\"";
        switch (family) {
            case BrowserFamily::Firefox: return {DefaultBrowserStarter::Firefox, openCommand};
            case BrowserFamily::Mozilla: return {DefaultBrowserStarter::Mozilla, openCommand};
            case BrowserFamily::Chromium: return {DefaultBrowserStarter::Chromium, browser.program};
            case BrowserFamily::Other: return {DefaultBrowserStarter::Direct, browser.program};
        }
    }
    // The owner of ".html" files, as older systems name the browser.
    if (EqualIgnoringCase(browser.htmlOwner, "MozillaHtml")) return {DefaultBrowserStarter::Mozilla, ""};
    // An empty command leaves the starter's own lookup to find the open command.
    if (FamilyOfType(browser.htmlOwner) == BrowserFamily::Firefox) return {DefaultBrowserStarter::Firefox, ""};
    // With none of the three naming a known browser, Internet Explorer is the last choice where it
    // can exist.
    return {internetExplorerCanExist ? DefaultBrowserStarter::InternetExplorer : DefaultBrowserStarter::None, ""};
}

}  // namespace Browser
