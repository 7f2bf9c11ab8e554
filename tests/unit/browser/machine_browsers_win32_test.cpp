// The browsers the machine names, found in the registry and the install folders a test sets up:
// the default browser's type and open command, Firefox's open command and a Chromium-family
// program. The classes are written to HKEY_CLASSES_ROOT itself (wine does not merge the user's
// classes into it) and every key is put back as it was when a case ends.
#ifdef _WIN32
#include <gtest/gtest.h>
#include <windows.h>
#include <shlwapi.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/browsers.h"
#include "platform/registry.h"
#include "support/environment_scope.h"
#include "support/registry_value_scope.h"
#include "support/temp_folder.h"

namespace {

using platform::kRegistryClassesRoot;
using platform::kRegistryCurrentUser;
using platform::kRegistryLocalMachine;

// The per-user choice for http addresses: its ProgId value names the type the tests make the
// user's default browser.
constexpr const char* kUserChoice =
    "Software\\Microsoft\\Windows\\Shell\\Associations\\UrlAssociations\\http\\UserChoice";
// Ends in a backslash so a program's file name can be appended. It is used under both the current
// user and the local machine.
constexpr const char* kAppPaths = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\";

// "{temp}" in a value or path stands for the case's own folder.
struct Value {
    platform::RegistryKey root;
    std::string key;
    // An empty name writes the key's default value, which is where the command keys hold their
    // command.
    std::string name;
    std::string text;
};

// A machine of the case's own: its install folders in a temporary folder, its program files,
// and its registry values, put back when it goes.
class Machine {
public:
    // Points the three install-folder variables at subfolders pf, pf86 and local of the case's
    // folder. This needs temp_ to be built first, which its declaration ahead of the scopes
    // ensures.
    Machine()
        : programFiles_("ProgramFiles", Expand("{temp}\\pf")),
          programFiles86_("ProgramFiles(x86)", Expand("{temp}\\pf86")),
          localData_("LOCALAPPDATA", Expand("{temp}\\local")) {}

    // Turns "{temp}" into the case's folder without its trailing separator. For example,
    // "{temp}\\pf" becomes the folder followed by a single "\\pf". Each match is six characters
    // long and is replaced in turn until none is left.
    std::string Expand(std::string text) const {
        std::string folder = temp_.Path();
        folder.pop_back();
        for (std::size_t at; (at = text.find("{temp}")) != std::string::npos;) text.replace(at, 6, folder);
        return text;
    }
    bool Set(const Value& value) {
        // The scope writes the value now and is kept in keys_, so the old value comes back only
        // when the Machine goes.
        keys_.push_back(std::make_unique<RegistryValueScope>(value.root, value.key, value.name, Expand(value.text)));
        return keys_.back()->Written();
    }
    // The file stays empty. The cases only need a file at that path.
    void MakeProgram(const std::string& relative) { temp_.Write(relative, ""); }

private:
    TempFolder temp_;
    EnvironmentScope programFiles_, programFiles86_, localData_;
    std::vector<std::unique_ptr<RegistryValueScope>> keys_;
};

// Whether the prefix holds browser registrations of its own, which the cases would not expect.
bool MachineHasItsOwnBrowsers() {
    // The Machine exists only so that the install-folder variables point at empty folders.
    // Anything still found then comes from the prefix's own registry or folders.
    const Machine empty;
    return platform::MozillaOpenCommand(platform::MozillaBrowser::Firefox) || platform::FindChromiumProgram();
}

// A Firefox-like open command that serves both as a command key's value and as the expected
// result.
const std::string kCommand = "\"C:\\Browser\\browser.exe\" -osint -url \"%1\"";

TEST(MachineBrowsers, FirefoxAndChromiumAreFoundInTheRegistryAndTheInstallFolders) {
    // Every case expects to find only the values and files it made itself.
    if (MachineHasItsOwnBrowsers()) GTEST_SKIP() << "the wine prefix registers browsers of its own";
    // The command expected when Firefox is found through App Paths: the program path in quotes
    // plus the open arguments, whether or not the App Paths value was quoted.
    const std::string firefoxOpen = "\"{temp}\\bin\\firefox.exe\" -osint -url \"%1\"";
    // Both firefox and chromium use nullopt for "not found". An empty string for firefox means the
    // type was found but its command key had no default value, and the suffixed type is then not
    // used. The lowercase "firefoxhtml-tarnel1" row expects the type to match regardless of case,
    // and its command to win over App Paths.
    const struct Case {
        const char* name;
        std::vector<Value> values;
        std::vector<std::string> programs;  // files made below the case's folder
        std::optional<std::string> firefox;
        std::optional<std::string> chromium;
    } cases[] = {
        {"nothing installed", {}, {}, std::nullopt, std::nullopt},
        {"Firefox's own type before a suffixed one",
         {{kRegistryClassesRoot, "FirefoxHTML\\shell\\open\\command", "", "own"},
          {kRegistryClassesRoot, "FirefoxHTML-TARNEL1\\shell\\open\\command", "", "suffixed"}},
         {}, "own", std::nullopt},
        {"Firefox's own command key without a command",
         {{kRegistryClassesRoot, "FirefoxHTML\\shell\\open\\command", "DelegateExecute", "{0}"},
          {kRegistryClassesRoot, "FirefoxHTML-TARNEL1\\shell\\open\\command", "", "suffixed"}},
         {}, "", std::nullopt},
        {"Firefox's own type without a command key",
         {{kRegistryClassesRoot, "FirefoxHTML", "", "Firefox HTML Document"},
          {kRegistryClassesRoot, "FirefoxHTML-TARNEL1\\shell\\open\\command", "", "suffixed"}},
         {}, "suffixed", std::nullopt},
        {"the suffixed type that has a command",
         {{kRegistryClassesRoot, "FirefoxHTML-TARNEL0", "", "no command"},
          {kRegistryClassesRoot, "firefoxhtml-tarnel1\\shell\\open\\command", "", kCommand},
          {kRegistryCurrentUser, std::string(kAppPaths) + "firefox.exe", "", "{temp}\\bin\\firefox.exe"}},
         {"bin/firefox.exe"}, kCommand, std::nullopt},
        {"Firefox through the user's App Paths",
         {{kRegistryCurrentUser, std::string(kAppPaths) + "firefox.exe", "", "\"{temp}\\bin\\firefox.exe\""}},
         {"bin/firefox.exe"}, firefoxOpen, std::nullopt},
        {"Firefox through the machine's App Paths",
         {{kRegistryLocalMachine, std::string(kAppPaths) + "firefox.exe", "", "{temp}\\bin\\firefox.exe"}},
         {"bin/firefox.exe"}, firefoxOpen, std::nullopt},
        {"an App Paths entry an uninstall left behind",
         {{kRegistryCurrentUser, std::string(kAppPaths) + "firefox.exe", "", "{temp}\\bin\\firefox.exe"},
          {kRegistryCurrentUser, std::string(kAppPaths) + "chrome.exe", "", "{temp}\\bin\\chrome.exe"}},
         {}, std::nullopt, std::nullopt},
        {"Edge in the program folder", {}, {"pf/Microsoft/Edge/Application/msedge.exe"}, std::nullopt,
         "{temp}\\pf\\Microsoft\\Edge\\Application\\msedge.exe"},
        {"Chrome the user installed before the system's Edge", {},
         {"pf/Microsoft/Edge/Application/msedge.exe", "local/Google/Chrome/Application/chrome.exe"}, std::nullopt,
         "{temp}\\local\\Google\\Chrome\\Application\\chrome.exe"},
        {"Chrome through App Paths, quoted, before its folders",
         {{kRegistryCurrentUser, std::string(kAppPaths) + "chrome.exe", "", "\"{temp}\\bin\\chrome.exe\""}},
         {"bin/chrome.exe", "pf/Google/Chrome/Application/chrome.exe"}, std::nullopt, "{temp}\\bin\\chrome.exe"},
        {"App Paths naming a variable",
         {{kRegistryLocalMachine, std::string(kAppPaths) + "brave.exe", "", "%LOCALAPPDATA%\\Brave\\brave.exe"}},
         {"local/Brave/brave.exe", "pf/Microsoft/Edge/Application/msedge.exe"}, std::nullopt,
         "{temp}\\local\\Brave\\brave.exe"},
        {"a 32-bit Vivaldi", {}, {"pf86/Vivaldi/Application/vivaldi.exe"}, std::nullopt,
         "{temp}\\pf86\\Vivaldi\\Application\\vivaldi.exe"},
        {"a folder in the program's place", {}, {"pf/Chromium/Application/chrome.exe/x"}, std::nullopt,
         std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh Machine for each case, so the previous case's values and variables are already
        // put back.
        Machine machine;
        for (const Value& value : c.values) ASSERT_TRUE(machine.Set(value)) << value.key;
        for (const std::string& program : c.programs) machine.MakeProgram(program);
        // Runs the expected texts through Expand so they name the case's folder, and keeps nullopt
        // as it is.
        const auto expanded = [&](const std::optional<std::string>& text) {
            return text ? std::optional(machine.Expand(*text)) : std::nullopt;
        };
        EXPECT_EQ(platform::MozillaOpenCommand(platform::MozillaBrowser::Firefox), expanded(c.firefox));
        EXPECT_EQ(platform::FindChromiumProgram(), expanded(c.chromium));
    }
}

// The shell's own command for "http" addresses, as the association reports it.
std::string AssociatedHttpCommand() {
    // Asks the shell for the command it runs for the http protocol and returns it as UTF-8. Any
    // failure gives an empty string.
    wchar_t command[1024] = {};
    // In characters, not bytes. The call updates it.
    DWORD length = sizeof command / sizeof command[0];
    constexpr ASSOCF kIsProtocol = 0x1000;  // ASSOCF_IS_PROTOCOL, beyond the build's Windows 7 headers
    if (FAILED(AssocQueryStringW(kIsProtocol, ASSOCSTR_COMMAND, L"http", nullptr, command, &length))) return {};
    char narrow[2048] = {};
    // A length of -1 converts through the terminator, so narrow stays a terminated string.
    WideCharToMultiByte(CP_UTF8, 0, command, -1, narrow, sizeof narrow, nullptr, nullptr);
    return narrow;
}

TEST(MachineBrowsers, TheDefaultBrowserIsTheUsersChoiceForWebAddresses) {
    if (MachineHasItsOwnBrowsers()) GTEST_SKIP() << "the wine prefix registers browsers of its own";
    const struct Case {
        const char* name;
        std::vector<Value> values;
        // The ProgId under the user's choice. The command is read from that type's open command
        // and may be empty when the type is gone.
        std::string owner;
        std::string command;
        // Empty means the .html owner is not checked for that case.
        std::string htmlOwner;
    } cases[] = {
        {"the user's choice and its command",
         {{kRegistryCurrentUser, kUserChoice, "ProgId", "TarnelTestURL-1"},
          {kRegistryClassesRoot, "TarnelTestURL-1\\shell\\open\\command", "", kCommand},
          {kRegistryClassesRoot, ".html", "", "TarnelTestHTML"}},
         "TarnelTestURL-1", kCommand, "TarnelTestHTML"},
        {"a choice whose type is gone", {{kRegistryCurrentUser, kUserChoice, "ProgId", "TarnelTestURL-2"}},
         "TarnelTestURL-2", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Machine machine;
        for (const Value& value : c.values) ASSERT_TRUE(machine.Set(value)) << value.key;
        const platform::WebPageBrowser browser = platform::FindWebPageBrowser();
        EXPECT_EQ(browser.protocolOwner, c.owner);
        EXPECT_EQ(browser.protocolCommand, c.command);
        if (!c.htmlOwner.empty()) {
            EXPECT_EQ(browser.htmlOwner, c.htmlOwner);
        }
    }

    // Without a choice of the user's, the association's type, whose command is the one the shell
    // runs for web addresses.
    Machine machine;
    // An empty ProgId counts as no choice, so the owner comes from the system's association and
    // must still be non-empty.
    ASSERT_TRUE(machine.Set({kRegistryCurrentUser, kUserChoice, "ProgId", ""}));
    const platform::WebPageBrowser browser = platform::FindWebPageBrowser();
    EXPECT_FALSE(browser.protocolOwner.empty());
    EXPECT_EQ(browser.protocolCommand, AssociatedHttpCommand());
}

}  // namespace
#endif
