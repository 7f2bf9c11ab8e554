#pragma once
// The command lines the browser starters run, and the choice of the default browser's starter:
// plain text work, kept apart from the starters so each rule can be read and checked on its own.
#include <functional>
#include <string>

#include "platform/browsers.h"

namespace Browser {

// text with every occurrence of from replaced by to (letter case counts).
std::string ReplaceEvery(std::string text, const std::string& from, const std::string& to);

// The command of a Firefox or Mozilla run, made from the browser's open command ("%1" for the
// address): the site in the profile folder given (no closing separator), joining no browser that
// is open already.
std::string MozillaBrowserCommand(const std::string& openCommand, const std::string& url,
                                  const std::string& profileFolder);

// Internet Explorer's program with "%1" for the address: the registered command, else the first
// iexplore.exe found under the program-files folder, else "iexplore %1".
std::string InternetExplorerProgram(const std::string& registeredCommand, const std::string& programFilesFolder,
                                    const std::function<bool(const std::string&)>& fileExists);

// The whole Internet Explorer command: the program with the address, then " -k " for a KIOSK
// window and " -nomerge " for version 8 (only the version text's first character counts).
std::string InternetExplorerCommand(const std::string& program, const std::string& versionText,
                                    const std::string& browserSize, const std::string& url);

// The kinds of browser the launcher can give a profile of the run's own.
enum class BrowserFamily { Firefox, Mozilla, Chromium, Other };

// The family of a Windows file type or protocol owner ("FirefoxURL-308046B0AF4A39CB",
// "ChromeHTML", "MSEdgeHTM", ...; letter case does not count, nor a suffix after "-" or ".").
BrowserFamily FamilyOfType(const std::string& typeName);
// The family of a browser program, by its file name ("/usr/bin/firefox-esr", "chrome.exe").
BrowserFamily FamilyOfProgram(const std::string& path);

// The program an open command runs: its first word, quotes taken off.
std::string ProgramOfCommand(const std::string& command);

// The command of a Chromium-family run: the site in a new window of the profile folder given (no
// closing separator), without first-run pages or the default-browser question; BrowserSize
// "<w>x<h>" gives the window's size, "MAXIMIZE" a maximized window, "KIOSK" the kiosk mode.
std::string ChromiumBrowserCommand(const std::string& program, const std::string& url,
                                   const std::string& profileFolder, const std::string& browserSize);

// Which starter opens the machine's default browser.
enum class DefaultBrowserStarter {
    Mozilla,
    Firefox,
    Chromium,
    InternetExplorer,
    Direct,  // the browser program the machine names, run on its own
    None,    // the machine names no browser that can be opened
};
struct DefaultBrowserChoice {
    DefaultBrowserStarter starter = DefaultBrowserStarter::None;
    // Firefox and Mozilla: the browser's open command ("%1" for the address), empty for the
    // starter's own lookup. Chromium and Direct: the program to run.
    std::string command;
};
// The user's choice for the "http" protocol first (Windows), then the desktop's default program
// (Linux), then the owner of ".html" files; Internet Explorer where none of these names a
// browser the launcher knows and Internet Explorer can exist.
DefaultBrowserChoice ChooseDefaultBrowser(const platform::WebPageBrowser& browser, bool internetExplorerCanExist);

}  // namespace Browser
