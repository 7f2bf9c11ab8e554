#include "browser/browser_commands.h"
#include "support/text_compare.h"

#include <algorithm>
#include <cctype>

namespace Browser {
namespace {

bool EqualIgnoringCase(const std::string& a, const std::string& b) { return EqualIgnoringAsciiCase(a, b); }

// Switches of the system's own way of calling the browser, which a run of its own must not carry.
std::string WithoutSystemSwitches(std::string command) {
    command = ReplaceEvery(command, "-requestPending", "");
    return ReplaceEvery(command, "-osint", "");
}

}  // namespace

std::string ReplaceEvery(std::string text, const std::string& from, const std::string& to) {
    if (from.empty()) return text;
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

std::string MozillaBrowserCommand(const std::string& openCommand, const std::string& url,
                                  const std::string& profileFolder) {
    return WithoutSystemSwitches(ReplaceEvery(openCommand, "%1", url)) + " -no-remote -profile \"" + profileFolder + "\"";
}

std::string InternetExplorerProgram(const std::string& registeredCommand, const std::string& programFilesFolder,
                                    const std::function<bool(const std::string&)>& fileExists) {
    if (!registeredCommand.empty()) return registeredCommand;
    for (const char* place : {"\\Internet Explorer\\iexplore.exe", "\\Plus!\\Microsoft Internet\\iexplore.exe"}) {
        const std::string program = programFilesFolder + place;
        if (fileExists(program)) return program + " %1";
    }
    return "iexplore %1";
}

std::string InternetExplorerCommand(const std::string& program, const std::string& versionText,
                                    const std::string& browserSize, const std::string& url) {
    std::string options;
    if (EqualIgnoringCase(browserSize, "KIOSK")) options += " -k ";
    if (versionText.substr(0, 1) == "8") options += " -nomerge ";
    return ReplaceEvery(program, "%1", url) + options;
}

DefaultBrowserStarter ChooseDefaultBrowserStarter(const platform::WebPageBrowser& browser,
                                                  bool internetExplorerCanExist) {
    if (EqualIgnoringCase(browser.htmlOwner, "MozillaHtml")) return DefaultBrowserStarter::Mozilla;
    if (EqualIgnoringCase(browser.htmlOwner, "FirefoxHtml")) return DefaultBrowserStarter::Firefox;
    if (!browser.program.empty()) return DefaultBrowserStarter::Direct;
    return internetExplorerCanExist ? DefaultBrowserStarter::InternetExplorer : DefaultBrowserStarter::None;
}

}  // namespace Browser
