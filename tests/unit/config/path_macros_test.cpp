/*
 * Tests the path helpers that the configuration uses. ReplaceNoCase swaps tokens without regard to
 * case. ExpandPathMacros fills the {PF}, {WIN}, {MD} and {TMP} macros from given folders or from
 * the machine's own. Other tests cover the launcher's folder, the temporary folder taken from the
 * environment, and special folders with their fallbacks, including the Program Files fallback read
 * from the registry. The expectations are built with the system's own separator, so the same tests
 * run on Windows and Linux.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "config/path_macros.h"
#include "platform/environment.h"
#include "platform/filesystem.h"
#include "platform/folders.h"
#include "platform/registry.h"
#include "support/environment_scope.h"
#include "support/registry.h"
#include "support/temp_folder.h"

namespace {


// The system's folder separator as a one-character string, so expected paths can be built for
// either system.
const std::string kSep(1, platform::FolderSeparator());

using ScopedVariable = EnvironmentScope;

}  // namespace

// Tokens match regardless of case, while the text around them keeps its own case. An empty token
// leaves the text as it is.
TEST(PathMacros, ReplaceNoCaseKeepsTheCaseAroundTheTokens) {
    const struct {
        const char* text;
        const char* token;
        const char* value;
        const char* expected;
    } rows[] = {
        {"{tmp}mirror", "{TMP}", "T/", "T/mirror"},
        {"A{Md}b{MD}C", "{md}", "x", "AxbxC"},
        {"No Macros Here", "{PF}", "x", "No Macros Here"},
        {"{PF}{pf}", "{PF}", "{pf}", "{pf}{pf}"},  // the search goes on after the inserted value
        {"{PF}", "{PF}", "", ""},
        {"abc", "", "x", "abc"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(ReplaceNoCase(row.text, row.token, row.value), row.expected);
    }
}

TEST(PathMacros, ExpandReplacesTheFourMacrosInOrder) {
    const struct {
        const char* text;
        const char* expected;
    } rows[] = {
        {"{tmp}mirror", "TEMP/mirror"},
        {"{MD}\\a;{md}\\b", "DOCS\\a;DOCS\\b"},
        {"{PF}\\x {Win}", "PROG\\x WIN"},
        {"Plain\\Path", "Plain\\Path"},
        {"{pf-out}", "{pf-out}"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(ExpandPathMacros(row.text, "PROG", "WIN", "DOCS", "TEMP/"), row.expected);
    }
    // A folder holding a later macro gets that macro replaced too: {PF} goes first.
    EXPECT_EQ(ExpandPathMacros("{PF}", "{WIN}x", "W", "", ""), "Wx");
    // {TMP} is replaced after {PF}, so a {PF} that the temporary folder brings in stays as
    // written.
    EXPECT_EQ(ExpandPathMacros("{TMP}", "", "", "", "{PF}"), "{PF}");
    // An empty folder removes its macro.
    EXPECT_EQ(ExpandPathMacros("{MD}db", "", "", "", ""), "db");
}

TEST(PathMacros, ExpandUsesTheMachinesFolders) {
    // The one-argument form takes the machine's folders. {md} is the personal documents folder,
    // and case outside the macros is kept.
    EXPECT_EQ(ExpandPathMacros("{tmp}mirror"), platform::TempFolder() + "mirror");
    EXPECT_EQ(ExpandPathMacros("{md}|{MD}"), GetSpecialFolder(CSIDL_PERSONAL) + "|" + GetSpecialFolder(CSIDL_PERSONAL));
    EXPECT_EQ(ExpandPathMacros("Keep\\Case"), "Keep\\Case");
}

// FolderOfExecutable keeps everything up to and including the last separator. A name with no
// separator comes back whole.
TEST(PathMacros, LauncherFolderEndsInASeparator) {
    EXPECT_EQ(FolderOfExecutable("E:" + kSep + "start.exe"), "E:" + kSep);
    EXPECT_EQ(FolderOfExecutable("a" + kSep + "b" + kSep + "c.exe"), "a" + kSep + "b" + kSep);
    EXPECT_EQ(FolderOfExecutable("start.exe"), "start.exe");

    const std::string executable = platform::ExecutablePath();
    const std::string folder = GetLauncherFolder();
    ASSERT_FALSE(folder.empty());
    EXPECT_EQ(folder.back(), platform::FolderSeparator());
    // rfind with position 0 only matches at the start, so this checks that the executable path
    // begins with the launcher folder.
    EXPECT_EQ(executable.rfind(folder, 0), 0u);
    EXPECT_NE(executable.find("tarnel_tests", folder.size()), std::string::npos);
}

TEST(PathMacros, TempFolderFollowsTheEnvironment) {
    TempFolder scratch;
    const std::string folder = scratch.Path();  // ends in a separator
    const std::string bare = folder.substr(0, folder.size() - 1);
    // Both variables are set, so whichever of them a system consults points at the scratch folder.
    // TempFolder adds back the separator stripped from bare.
    ScopedVariable tmpdir("TMPDIR", bare);
    ScopedVariable tmp("TMP", bare);
    EXPECT_EQ(platform::TempFolder(), folder);
}

TEST(PathMacros, SpecialFoldersHaveNoTrailingSeparator) {
    for (int csidl : {CSIDL_PROGRAM_FILES, CSIDL_WINDOWS, CSIDL_PERSONAL, CSIDL_APPDATA, CSIDL_SYSTEM}) {
        SCOPED_TRACE(csidl);
        const std::string folder = GetSpecialFolder(csidl);
        ASSERT_FALSE(folder.empty());
        EXPECT_NE(folder.back(), platform::FolderSeparator());
    }
    // A number that names no known folder gives an empty string.
    EXPECT_EQ(GetSpecialFolder(0x7FFF), "");
}

TEST(PathMacros, FallbacksApplyOnlyWhenTheShellGivesNothing) {
    // Only the Windows folder has a fixed fallback, and it is "C:Windows" with no separator. The
    // personal and system folders fall back to nothing.
    EXPECT_EQ(SpecialFolderOrFallback(CSIDL_WINDOWS, ""), "C:Windows");
    EXPECT_EQ(SpecialFolderOrFallback(CSIDL_WINDOWS, "D:" + kSep + "Win"), "D:" + kSep + "Win");
    EXPECT_EQ(SpecialFolderOrFallback(CSIDL_PERSONAL, ""), "");
    EXPECT_EQ(SpecialFolderOrFallback(CSIDL_SYSTEM, ""), "");
}

TEST(PathMacros, ProgramFilesFallbackReadsTheRegistry) {
    // Linux: a registry store of this test's own (Windows ignores the variable and reads the
    // system's value).
    TempFolder store;
    ScopedVariable root("TARNEL_REGISTRY_ROOT", store.Path());
    const char* const keyPath = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion";
    std::string expected;
    {
        CXRegistry key(platform::kRegistryLocalMachine, keyPath, false, platform::kKeyAllAccess);
        // expected stays empty when the key or the value is missing. The fallback must then also
        // give an empty string.
        if (key.IsOpen()) key.ReadString("ProgramFilesDir", expected);
    }
    EXPECT_EQ(SpecialFolderOrFallback(CSIDL_PROGRAM_FILES, ""), expected);
    if (expected.empty()) {  // the test's own store: give it the value
        CXRegistry key(platform::kRegistryLocalMachine, keyPath, true, platform::kKeyAllAccess);
        ASSERT_TRUE(key.WriteString("ProgramFilesDir", "/opt/programs"));
        EXPECT_EQ(SpecialFolderOrFallback(CSIDL_PROGRAM_FILES, ""), "/opt/programs");
    }
}

// Backslashes become the system's separator, so on Windows the text is unchanged.
TEST(PathMacros, NativeSeparatorsTurnBackslashesIntoTheSystemSeparator) {
    EXPECT_EQ(NativeSeparators("server\\mysql\\bin"), "server" + kSep + "mysql" + kSep + "bin");
    EXPECT_EQ(NativeSeparators(""), "");
}
