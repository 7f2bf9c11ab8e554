#pragma once
// The machine's browsers as the starters find them: the open commands of the Mozilla family,
// where those browsers keep their profiles, and which browser opens web pages.
//
// Windows: the registry. A Mozilla-family browser's open command is the default value of
// HKEY_CLASSES_ROOT "FirefoxHTML\shell\open\command" or "MozillaHTML\shell\open\command"; the
// owner of web pages is the default value of HKEY_CLASSES_ROOT ".html". Profiles lie below the
// application-data folder ("\Mozilla\Firefox\", "\Mozilla\Profiles\").
// Linux: Firefox is "firefox" or "firefox-esr" on the search path, Mozilla is "seamonkey". Firefox
// keeps its profiles in ~/.mozilla/firefox when that folder exists and otherwise, as newer
// versions do for a user who never ran an older one, in $XDG_CONFIG_HOME/mozilla/firefox; the
// profiles' caches lie in $XDG_CACHE_HOME/mozilla/firefox. Mozilla's are in ~/.mozilla/seamonkey. The desktop's default browser comes from
// "xdg-settings get default-web-browser", else the BROWSER variable, "x-www-browser" and
// "sensible-browser"; a default of the Mozilla family is reported by the owner name Windows uses
// for it, any other browser as the program to run.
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

// The browser that opens web pages. htmlOwner: the name of the type that owns web pages
// ("FirefoxHTML", "MozillaHTML", another name, or empty). program: a browser to run directly
// with the address (Linux, for a default outside the Mozilla family). Both empty when the
// machine names none.
struct WebPageBrowser {
    std::string htmlOwner;
    std::string program;
};
WebPageBrowser FindWebPageBrowser();

// Whether Internet Explorer can be on this machine (Windows: yes; Linux: never).
bool InternetExplorerCanExist();

}  // namespace platform
