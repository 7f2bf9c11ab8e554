// The command lines the browser starters run and the choice of the default browser's starter.
#include "browser/browser_commands.h"

#include <gtest/gtest.h>

#include <set>

namespace {

using Browser::DefaultBrowserStarter;

// All expected command lines below spell out this address in full, so changing it means changing
// every expected string.
constexpr const char* kUrl = "http://127.0.0.1:7452/index.php";

// The browser opens the site in the run's profile folder, given by its path: any folder name
// works (blanks, non-ASCII letters), and no user profile is named.
TEST(BrowserCommands, MozillaBrowserCommandOpensTheSiteInTheRunsProfileFolder) {
    // Each case pairs an open command as registered for the browser and a profile folder with the
    // exact command line expected.
    struct Case {
        const char* name;
        const char* openCommand;
        const char* profileFolder;
        const char* browser;
    };
    // Dropped switches leave their blanks behind: in the second case, removing "-requestPending"
    // and "-osint" leaves three blanks before "-url". "-OSINT" in the last case stays, so only the
    // lower-case spelling is removed. An empty command still gets " -no-remote -profile" with the
    // quoted folder.
    const Case cases[] = {
        {"quoted program, -osint and -url with the address",
         R"("C:\Program Files\Mozilla Firefox\firefox.exe" -osint -url "%1")", R"(C:\Temp\Kalvoro_7\browser-profile)",
         R"("C:\Program Files\Mozilla Firefox\firefox.exe"  -url "http://127.0.0.1:7452/index.php" -no-remote -profile "C:\Temp\Kalvoro_7\browser-profile")"},
        {"the system's -requestPending goes",
         R"("C:\ff\firefox.exe" -requestPending -osint -url "%1")", "P",
         R"("C:\ff\firefox.exe"   -url "http://127.0.0.1:7452/index.php" -no-remote -profile "P")"},
        {"a folder with blanks and other letters stays one argument",
         R"("/usr/bin/firefox-esr" -url "%1")", "/tmp/My Stick Ünï/Kalvoro_7/browser-profile",
         R"("/usr/bin/firefox-esr" -url "http://127.0.0.1:7452/index.php" -no-remote -profile "/tmp/My Stick Ünï/Kalvoro_7/browser-profile")"},
        {"every %1 is the address", R"(mozilla.exe %1 -url "%1")", "P",
         R"(mozilla.exe http://127.0.0.1:7452/index.php -url "http://127.0.0.1:7452/index.php" -no-remote -profile "P")"},
        {"a key without a command", "", "P", R"( -no-remote -profile "P")"},
        {"switches are matched with regard to case", R"(ff.exe -OSINT -url "%1")", "P",
         R"(ff.exe -OSINT -url "http://127.0.0.1:7452/index.php" -no-remote -profile "P")"},
    };
    for (const auto& c : cases) {
        // SCOPED_TRACE attaches the case name to any failure inside this iteration.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Browser::MozillaBrowserCommand(c.openCommand, kUrl, c.profileFolder), c.browser);
    }
}

// The registered command is used whenever it is not empty. Otherwise the first existing file is
// used, in order: the Internet Explorer folder, then the Plus! folder. Otherwise the bare name is
// used. Both fallbacks get " %1" appended.
TEST(BrowserCommands, InternetExplorerProgramFallsBackToTheProgramFilesFolderThenToTheName) {
    struct Case {
        const char* name;
        const char* registered;
        std::set<std::string> files;
        const char* program;
    };
    // The folder is passed in rather than read from the system, so the expected paths are fixed
    // strings.
    const std::string pf = "C:\\Program Files";
    const Case cases[] = {
        {"registered command wins", R"("C:\ie\iexplore.exe" %1)", {pf + "\\Internet Explorer\\iexplore.exe"},
         R"("C:\ie\iexplore.exe" %1)"},
        {"Internet Explorer folder", "", {pf + "\\Internet Explorer\\iexplore.exe", pf + "\\Plus!\\Microsoft Internet\\iexplore.exe"},
         "C:\\Program Files\\Internet Explorer\\iexplore.exe %1"},
        {"Plus! folder", "", {pf + "\\Plus!\\Microsoft Internet\\iexplore.exe"},
         "C:\\Program Files\\Plus!\\Microsoft Internet\\iexplore.exe %1"},
        {"nothing found", "", {}, "iexplore %1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The existence check is a lambda over the case's set, so no disk is touched; with both
        // files present the Internet Explorer folder wins.
        EXPECT_EQ(Browser::InternetExplorerProgram(c.registered, pf,
                                                   [&](const std::string& path) { return c.files.count(path) > 0; }),
                  c.program);
    }
}

// %1 becomes the address. A size of "kiosk", in any case, adds " -k ". A major version of 8 adds "
// -nomerge ", and "8" and "8.0.6001.18702" both count. Versions 7, 9 and 11 and the sizes MAXIMIZE
// and 800x600 add nothing. With "8" and "kiosk" the two options join with two blanks.
TEST(BrowserCommands, InternetExplorerOptionsFollowTheWindowSizeAndTheMajorVersion) {
    struct Case {
        const char* program;
        const char* version;
        const char* size;
        std::string command;
    };
    const std::string url = kUrl;
    const Case cases[] = {
        {R"("C:\ie\iexplore.exe" %1)", "8.0.6001.18702", "", R"("C:\ie\iexplore.exe" )" + url + " -nomerge "},
        {R"("C:\ie\iexplore.exe" %1)", "11.0.9600", "", R"("C:\ie\iexplore.exe" )" + url},
        {"iexplore %1", "7.0", "KIOSK", "iexplore " + url + " -k "},
        {"iexplore %1", "8", "kiosk", "iexplore " + url + " -k  -nomerge "},
        {"iexplore %1", "", "MAXIMIZE", "iexplore " + url},
        {"iexplore %1", "9", "800x600", "iexplore " + url},
        {"iexplore.exe", "", "", "iexplore.exe"},  // a command without %1 gets no address
    };
    for (const auto& c : cases) {
        // The trace shows version and size, the two inputs that choose the options.
        SCOPED_TRACE(std::string(c.version) + " / " + c.size);
        EXPECT_EQ(Browser::InternetExplorerCommand(c.program, c.version, c.size, kUrl), c.command);
    }
}

// Only the exact owner names FirefoxHTML and MozillaHTML, in any case, pick Firefox or Mozilla,
// even when Internet Explorer cannot exist. A suffixed name such as "FirefoxHTML-308046B0AF4A39CB"
// does not match. Any other owner gives Internet Explorer when it can exist. Otherwise it gives
// Direct when a program is known, and None when none is.
TEST(BrowserCommands, DefaultBrowserStarterFollowsTheOwnerOfWebPages) {
    struct Case {
        const char* owner;
        const char* program;
        bool internetExplorerCanExist;
        DefaultBrowserStarter expected;
    };
    const Case cases[] = {
        {"FirefoxHTML", "", true, DefaultBrowserStarter::Firefox},
        {"firefoxhtml", "", true, DefaultBrowserStarter::Firefox},
        {"MozillaHTML", "", true, DefaultBrowserStarter::Mozilla},
        {"MOZILLAHTML", "", false, DefaultBrowserStarter::Mozilla},
        {"FirefoxHTML-308046B0AF4A39CB", "", true, DefaultBrowserStarter::InternetExplorer},
        {"ChromeHTML", "", true, DefaultBrowserStarter::InternetExplorer},
        {"htmlfile", "", true, DefaultBrowserStarter::InternetExplorer},
        {"", "", true, DefaultBrowserStarter::InternetExplorer},
        {"", "/usr/bin/chromium", false, DefaultBrowserStarter::Direct},
        {"", "", false, DefaultBrowserStarter::None},
        {"ChromeHTML", "", false, DefaultBrowserStarter::None},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.owner) + " / " + c.program);
        // The browser record is built fresh inside the loop, so no field carries over from an
        // earlier case.
        platform::WebPageBrowser browser;
        browser.htmlOwner = c.owner;
        browser.program = c.program;
        EXPECT_EQ(Browser::ChooseDefaultBrowserStarter(browser, c.internetExplorerCanExist), c.expected);
    }
}

// Replacements are not searched again: "%1" becomes "x%1" once per occurrence instead of growing
// without end. An empty pattern leaves the text as it is.
TEST(BrowserCommands, ReplaceEveryReplacesEachOccurrenceOnceAndNeverItsOwnResult) {
    EXPECT_EQ(Browser::ReplaceEvery("%1 and %1", "%1", "x%1"), "x%1 and x%1");
    EXPECT_EQ(Browser::ReplaceEvery("aaa", "a", ""), "");
    EXPECT_EQ(Browser::ReplaceEvery("text", "", "x"), "text");
}

}  // namespace
