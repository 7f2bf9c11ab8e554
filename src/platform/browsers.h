#pragma once
// The machine's browsers as the starters find them: the open commands of the Mozilla family,
// where those browsers keep their profiles, and which browser opens web pages.
//
// Windows: the registry. A Mozilla-family browser's open command is the default value of
// HKEY_CLASSES_ROOT "FirefoxHTML\shell\open\command" or "MozillaHTML\shell\open\command"; a
// Firefox that registers only suffixed types ("FirefoxHTML-308046B0AF4A39CB") is found through
// the first such type that has an open command, else through its "App Paths" entry (a program
// that exists). The default browser is the user's choice for
// the "http" protocol, and the owner of ".html" files. Profiles lie below the
// application-data folder ("\Mozilla\Firefox\", "\Mozilla\Profiles\").
// Linux: Firefox is "firefox" or "firefox-esr" on the search path, Mozilla is "seamonkey". Firefox
// keeps its profiles in ~/.mozilla/firefox when that folder exists and otherwise, as newer
// versions do for a user who never ran an older one, in $XDG_CONFIG_HOME/mozilla/firefox; the
// profiles' caches lie in $XDG_CACHE_HOME/mozilla/firefox. Mozilla's are in ~/.mozilla/seamonkey. The desktop's default browser comes from
// "xdg-settings get default-web-browser", else the BROWSER variable, "x-www-browser" and
// "sensible-browser".
#include <optional>
#include <string>
#include <vector>

namespace platform {

enum class MozillaBrowser { Firefox, Mozilla };

// The browser's open command, "%1" standing for the address (Windows: as the registry holds it,
// empty text when the key has no command; Linux: "\"<program>\" -url \"%1\""). nullopt when the
// browser is not installed.
std::optional<std::string> MozillaOpenCommand(MozillaBrowser browser);

// Folders of the Mozilla family, each ending in a separator.
struct MozillaFolders {
    std::string firefox;          // holds Firefox's profile list, "profiles.ini"
    std::string firefoxProfiles;  // holds Firefox's profile folders
    std::string firefoxCaches;    // holds the caches of Firefox's profiles, one folder each
    std::string mozillaProfiles;  // holds Mozilla's profile folders
    // Other folders the Mozilla family makes for itself on a first start, even for a profile kept
    // elsewhere (crash reports, pending pings): each deeper one before the folder that holds it.
    std::vector<std::string> sideFolders;
};
MozillaFolders MozillaProfileFolders();

// The browser that opens web pages, as the machine names it; the starters decide from these
// facts which of them opens the site. All empty when the machine names none.
struct WebPageBrowser {
    // Windows: the type the user chose for the "http" protocol (the UserChoice ProgId, else the
    // association's ProgId: "ChromeHTML", "MSEdgeHTM", "FirefoxURL-308046B0AF4A39CB", ...), and
    // that type's open command ("shell\open\command", "%1" standing for the address).
    std::string protocolOwner;
    std::string protocolCommand;
    // Windows: the name of the type that owns ".html" files ("FirefoxHTML", "htmlfile", ...).
    std::string htmlOwner;
    // Linux: the desktop's default browser, the program to run as found, and the file it leads
    // to once links are followed (x-www-browser is a link to the browser, whose family then
    // shows in the name; a launcher such as snap's must be run by the name it was found as).
    std::string program;
    std::string programTarget;
};
WebPageBrowser FindWebPageBrowser();

// A browser of the Chromium family (Chrome, Chromium, Edge, Brave, Vivaldi) installed on the
// machine, the program to run; nullopt when none is. Windows: Chrome, Chromium, Brave, Vivaldi,
// then Edge (on every current Windows, so only when the user installed none of the others), each
// through the registry's "App Paths" of the user, then of the machine, then its usual install
// folder under %ProgramFiles%, %ProgramFiles(x86)% and %LOCALAPPDATA%; only a program that exists
// counts. Linux: the search path.
std::optional<std::string> FindChromiumProgram();

// Whether Internet Explorer can be on this machine (Windows: yes; Linux: never).
bool InternetExplorerCanExist();

}  // namespace platform
