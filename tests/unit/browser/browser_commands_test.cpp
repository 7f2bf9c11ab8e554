// The command lines the browser starters run and the choice of the default browser's starter.
#include "browser/browser_commands.h"

#include <gtest/gtest.h>

#include <set>

namespace {

using Browser::DefaultBrowserStarter;

constexpr const char* kUrl = "http://127.0.0.1:7452/index.php";

// The browser opens the site in the run's profile folder, given by its path: any folder name
// works (blanks, non-ASCII letters), and no user profile is named.
TEST(BrowserCommands, MozillaBrowserCommandOpensTheSiteInTheRunsProfileFolder) {
    struct Case {
        const char* name;
        const char* openCommand;
        const char* profileFolder;
        const char* browser;
    };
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
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Browser::MozillaBrowserCommand(c.openCommand, kUrl, c.profileFolder), c.browser);
    }
}

TEST(BrowserCommands, InternetExplorerProgramFallsBackToTheProgramFilesFolderThenToTheName) {
    struct Case {
        const char* name;
        const char* registered;
        std::set<std::string> files;
        const char* program;
    };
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
        EXPECT_EQ(Browser::InternetExplorerProgram(c.registered, pf,
                                                   [&](const std::string& path) { return c.files.count(path) > 0; }),
                  c.program);
    }
}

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
        SCOPED_TRACE(std::string(c.version) + " / " + c.size);
        EXPECT_EQ(Browser::InternetExplorerCommand(c.program, c.version, c.size, kUrl), c.command);
    }
}

// The default browser as Windows names it (the user's choice for http, with its open command,
// then the owner of ".html") and as a Linux desktop does (a program, and where its links lead).
TEST(BrowserCommands, DefaultBrowserIsChosenFromTheHttpChoiceThenTheDesktopsProgramThenTheHtmlOwner) {
    using S = Browser::DefaultBrowserStarter;
    const std::string firefoxOpen = R"("C:\Program Files\Mozilla Firefox\firefox.exe" -osint -url "%1")";
    const std::string chrome = R"(C:\Program Files\Google\Chrome\Application\chrome.exe)";
    const std::string chromeOpen = "\"" + chrome + "\" --single-argument %1";
    const std::string edge = R"(C:\Program Files (x86)\Microsoft\Edge\Application\msedge.exe)";
    struct Case {
        const char* name;
        std::string protocolOwner, protocolCommand, htmlOwner, program, programTarget;
        bool internetExplorerCanExist;
        S starter;
        std::string command;
    };
    const Case cases[] = {
        // Windows: the http choice decides, with the browser from its own open command.
        {"suffixed Firefox", "FirefoxURL-308046B0AF4A39CB", firefoxOpen, "htmlfile", "", "", true, S::Firefox, firefoxOpen},
        {"Firefox, other case", "firefoxhtml-1", firefoxOpen, "", "", "", true, S::Firefox, firefoxOpen},
        {"Mozilla", "MozillaURL", "seamonkey.exe -url \"%1\"", "", "", "", true, S::Mozilla, "seamonkey.exe -url \"%1\""},
        {"Chrome", "ChromeHTML", chromeOpen, "htmlfile", "", "", true, S::Chromium, chrome},
        {"Chrome with a suffix", "ChromeHTML.QHDW7KQXSUHMB3JNWCUAFAPF6A", chromeOpen, "", "", "", true, S::Chromium, chrome},
        {"Edge, unquoted", "MSEdgeHTM", "msedge.exe --single-argument %1", "", "", "", true, S::Chromium, "msedge.exe"},
        {"Edge, quoted with blanks", "MSEdgeHTM", "\"" + edge + "\" %1", "", "", "", true, S::Chromium, edge},
        {"Brave", "BraveHTML", R"("C:\b\brave.exe" -- "%1")", "", "", "", true, S::Chromium, R"(C:\b\brave.exe)"},
        {"Vivaldi", "VivaldiHTM.ABC", R"("C:\v\vivaldi.exe" %1)", "", "", "", true, S::Chromium, R"(C:\v\vivaldi.exe)"},
        {"Chrome without a command: .html decides", "ChromeHTML", "", "FirefoxHTML", "", "", true, S::Firefox, ""},
        {"a name that only starts like Chrome's", "ChromeHTMLX", chromeOpen, "", "", "", true, S::InternetExplorer, ""},
        // Where the http choice names no browser the launcher knows, the ".html" owner decides.
        {"Internet Explorer's http", "IE.HTTP", "", "FirefoxHTML", "", "", true, S::Firefox, ""},
        {"suffixed .html owner", "", "", "FirefoxHTML-308046B0AF4A39CB", "", "", true, S::Firefox, ""},
        {".html, other case", "", "", "firefoxhtml", "", "", true, S::Firefox, ""},
        {".html Mozilla", "", "", "MOZILLAHTML", "", "", false, S::Mozilla, ""},
        {".html htmlfile", "OperaStable", "opera.exe %1", "htmlfile", "", "", true, S::InternetExplorer, ""},
        {"nothing named", "", "", "", "", "", true, S::InternetExplorer, ""},
        {"nothing named, no IE", "", "", "", "", "", false, S::None, ""},
        // Linux: the desktop's program, by its name or by where its links lead.
        {"firefox-esr", "", "", "", "/usr/bin/firefox-esr", "/usr/lib/firefox-esr/firefox-esr", false, S::Firefox,
         "\"/usr/bin/firefox-esr\" -url \"%1\""},
        {"x-www-browser to Firefox", "", "", "", "/usr/bin/x-www-browser", "/usr/bin/firefox-esr", false, S::Firefox,
         "\"/usr/bin/x-www-browser\" -url \"%1\""},
        {"seamonkey", "", "", "", "/usr/bin/seamonkey", "/usr/bin/seamonkey", false, S::Mozilla,
         "\"/usr/bin/seamonkey\" -url \"%1\""},
        {"chromium", "", "", "", "/usr/bin/chromium", "/usr/bin/chromium", false, S::Chromium, "/usr/bin/chromium"},
        {"snap's chromium keeps its name", "", "", "", "/snap/bin/chromium", "/usr/bin/snap", false, S::Chromium,
         "/snap/bin/chromium"},
        {"google-chrome", "", "", "", "/usr/bin/google-chrome", "/opt/google/chrome/google-chrome", false, S::Chromium,
         "/usr/bin/google-chrome"},
        {"microsoft-edge", "", "", "", "/usr/bin/microsoft-edge-stable", "/opt/microsoft/msedge/microsoft-edge", false,
         S::Chromium, "/usr/bin/microsoft-edge-stable"},
        {"another browser runs on its own", "", "", "", "/usr/bin/epiphany", "/usr/bin/epiphany", false, S::Direct,
         "/usr/bin/epiphany"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        platform::WebPageBrowser browser;
        browser.protocolOwner = c.protocolOwner;
        browser.protocolCommand = c.protocolCommand;
        browser.htmlOwner = c.htmlOwner;
        browser.program = c.program;
        browser.programTarget = c.programTarget;
        const Browser::DefaultBrowserChoice choice = Browser::ChooseDefaultBrowser(browser, c.internetExplorerCanExist);
        EXPECT_EQ(choice.starter, c.starter);
        EXPECT_EQ(choice.command, c.command);
    }
}

TEST(BrowserCommands, ChromiumRunsInTheProfileGivenWithTheWindowTheSettingsAskFor) {
    const std::string start = R"("/opt/my chrome/chrome" --user-data-dir="/tmp/Kalvoro 12/browser-profile")"
                              " --no-first-run --no-default-browser-check --password-store=basic --new-window";
    const std::string url = "http://127.0.0.1:8080/index.php";
    const struct {
        const char* size;
        std::string options;
    } cases[] = {
        {"", ""},
        {"800x600", " --window-size=800,600"},
        {"KIOSK", " --kiosk"},
        {"kiosk", " --kiosk"},
        {"Maximize", " --start-maximized"},
        {"800x", ""},
        {"0x600", ""},
        {"800x600x2", ""},
        {"big", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        EXPECT_EQ(Browser::ChromiumBrowserCommand("/opt/my chrome/chrome", url, "/tmp/Kalvoro 12/browser-profile", c.size),
                  start + c.options + " \"" + url + "\"");
    }
}

TEST(BrowserCommands, ReplaceEveryReplacesEachOccurrenceOnceAndNeverItsOwnResult) {
    EXPECT_EQ(Browser::ReplaceEvery("%1 and %1", "%1", "x%1"), "x%1 and x%1");
    EXPECT_EQ(Browser::ReplaceEvery("aaa", "a", ""), "");
    EXPECT_EQ(Browser::ReplaceEvery("text", "", "x"), "text");
}

}  // namespace
