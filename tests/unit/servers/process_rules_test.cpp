// Decisions about processes and windows that need no running system.
#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/process.h"
#include "servers/process_enumeration.h"
#include "servers/process_info.h"
#include "servers/process_tree.h"
#include "servers/program_runner_rules.h"
#include "servers/system_version.h"

#ifdef _WIN32
#include <windows.h>
#include <shellapi.h>

#include "platform/win32/wide.h"
#endif

namespace {

using Args = std::vector<std::string>;

// A command line and the argument list it must split into.
struct SplitCase {
    const char* line;
    Args expected;
};

// Backslashes are literal unless a quote follows. 2n backslashes before a quote give n
// backslashes, and the quote opens or closes quoting; 2n+1 give n backslashes and a literal quote.
// For prog a\\"b c" the pair gives one backslash and the quote opens, so the argument is a\b c.
const SplitCase kSplitCases[] = {
    {"", {}},
    {"prog", {"prog"}},
    {"prog a b", {"prog", "a", "b"}},
    {"prog  a\t\tb  ", {"prog", "a", "b"}},
    {"\"C:\\Program Files\\x.exe\" -a", {"C:\\Program Files\\x.exe", "-a"}},
    {"C:\\dir\\x.exe \"two words\"", {"C:\\dir\\x.exe", "two words"}},
    // The program name takes backslashes and quotes without escapes.
    {"\"a\\\"b c", {"a\\", "b", "c"}},
    {"prog \"\"", {"prog", ""}},
    {"prog a\"b c\"d", {"prog", "ab cd"}},
    {"prog \\\\server\\share", {"prog", "\\\\server\\share"}},
    {"prog a\\\\\"b c\"", {"prog", "a\\b c"}},
    {"prog a\\\"b", {"prog", "a\"b"}},
    {"prog a\\\\\\\"b", {"prog", "a\\\"b"}},
    {"prog \"a\\\\\"", {"prog", "a\\"}},
    // A quote right after a closing quote is literal, and the quoted part stays closed.
    {"prog \"a\"\"b\" c", {"prog", "a\"b c"}},
    {"prog \"a\"\"b c", {"prog", "a\"b", "c"}},
    {"prog \"a\"\"\"b", {"prog", "a\"b"}},
    {"prog \"unterminated arg", {"prog", "unterminated arg"}},
    {"\"quoted\"next arg", {"quoted", "next", "arg"}},
};

TEST(SplitCommandLine, FollowsTheWindowsRules) {
    for (const SplitCase& c : kSplitCases) {
        EXPECT_EQ(platform::SplitCommandLine(c.line), c.expected) << "line: " << c.line;
#ifdef _WIN32
        // The system's own splitter agrees (it names the running program for an empty line).
        if (*c.line == '\0') continue;
        int count = 0;
        // Each case is also split by the system for comparison. CommandLineToArgvW returns a
        // single block that one LocalFree releases.
        wchar_t** argv = CommandLineToArgvW(platform::win32::Widen(c.line).c_str(), &count);
        ASSERT_NE(argv, nullptr);
        Args system;
        for (int i = 0; i < count; ++i) system.push_back(platform::win32::Narrow(argv[i]));
        LocalFree(argv);
        EXPECT_EQ(system, c.expected) << "system split of: " << c.line;
#endif
    }
}

TEST(SplitCommandLineFindingProgram, TakesBlanksIntoAnUnquotedProgramPathAsCreateProcessDoes) {
    const std::set<std::string> programs = {"/media/USB DISK/bin/Apache", "/opt/app",
                                            "/opt/app x/run", "/opt/app x/run y"};
    // The set plays the file system: only these four paths count as existing programs.
    const auto exists = [&](const std::string& path) { return programs.count(path) != 0; };
    const SplitCase cases[] = {
        {"/media/USB DISK/bin/Apache -f \"C:\\T\\httpd.conf\"",
         {"/media/USB DISK/bin/Apache", "-f", "C:\\T\\httpd.conf"}},
        {"/media/USB DISK/bin/Apache ", {"/media/USB DISK/bin/Apache"}},
        {"/media/USB DISK/bin/Apache", {"/media/USB DISK/bin/Apache"}},
        // The shortest beginning that names a program wins.
        {"/opt/app x/run y z", {"/opt/app", "x/run", "y", "z"}},
        {"/opt/app\tx", {"/opt/app", "x"}},
        // A quoted program is taken as written; arguments begin at a quote.
        {"\"/media/USB\" DISK/bin/Apache", {"/media/USB", "DISK/bin/Apache"}},
        {"/media/USB \"DISK/bin/Apache\"", {"/media/USB", "DISK/bin/Apache"}},
        // Nothing names a program: the plain split.
        {"/nowhere/a b c", {"/nowhere/a", "b", "c"}},
        {"", {}},
    };
    for (const SplitCase& c : cases)
        EXPECT_EQ(platform::SplitCommandLineFindingProgram(c.line, exists), c.expected)
            << "line: " << c.line;
    // When no beginning names a program, the line is split at each blank.
    const auto nothing = [](const std::string&) { return false; };
    EXPECT_EQ(platform::SplitCommandLineFindingProgram("/opt/app x/run y", nothing),
              (Args{"/opt/app", "x/run", "y"}));
}

// rows holds id, parent id and start time; rootStart is the root's start time if the caller knows
// it.
struct TreeCase {
    const char* name;
    std::vector<ProcessLink> rows;  // id, parent id, start time
    std::uint32_t root;
    std::optional<std::uint64_t> rootStart;
    std::vector<std::uint32_t> expected;
};

TEST(ProcessTreeEndOrder, EndsDescendantsBeforeTheirParents) {
    const auto unknown = std::nullopt;
    // A row is the root's child only if its parent id matches and its start time is known and not
    // before the root's; an equal time counts. The walk is depth first with children ahead of
    // parents. In "three generations" 10 has 11 and 12, 11 has 13, giving 13, 11, 12, 10; 20
    // belongs to 1. If the listed root started after rootStart (300 against 100), its id now names
    // another process and nothing is ended.
    const TreeCase cases[] = {
        {"lone process", {{10, 1, 100}}, 10, 100, {10}},
        {"root not listed any more", {{11, 10, 150}}, 10, 100, {11, 10}},
        {"three generations",
         {{1, 0, 1}, {10, 1, 100}, {11, 10, 110}, {12, 10, 120}, {13, 11, 130}, {20, 1, 200}},
         10,
         100,
         {13, 11, 12, 10}},
        {"other trees stay", {{10, 1, 100}, {30, 1, 50}, {31, 30, 60}}, 10, 100, {10}},
        {"no process", {{1, 0, 1}, {2, 0, 2}}, 0, unknown, {}},
        {"self parent", {{10, 10, 100}, {11, 10, 110}}, 10, 100, {11, 10}},
        {"child started in the same tick", {{10, 1, 100}, {11, 10, 100}}, 10, 100, {11, 10}},
        // A process outlives its parent and keeps its id, which another process took since:
        // it started before that process and is no child of it.
        {"parent's id reused", {{10, 1, 100}, {11, 10, 50}, {12, 11, 120}}, 10, 100, {10}},
        {"loop of reused ids", {{10, 11, 100}, {11, 10, 50}}, 10, 100, {10}},
        {"loop seen from the older", {{10, 11, 100}, {11, 10, 50}}, 11, 50, {10, 11}},
        {"root's start time from the list", {{10, 1, 100}, {11, 10, 90}, {12, 10, 110}}, 10,
         unknown, {12, 10}},
        {"child's start time unknown", {{10, 1, 100}, {11, 10, unknown}}, 10, 100, {10}},
        {"no start time for the root at all", {{11, 10, 150}}, 10, unknown, {10}},
        // The id now names a process that started later than the one the holder knew.
        {"root's id taken by another process", {{10, 1, 300}, {11, 10, 310}}, 10, 100, {}},
    };
    // When the root is not listed and rootStart is unknown, there is no time to compare children
    // with, so only the root id itself is returned.
    for (const TreeCase& c : cases)
        EXPECT_EQ(ProcessTreeEndOrder(c.rows, c.root, c.rootStart), c.expected) << c.name;
}

// Platform 1 with major 4 gives 1 for minor 0 and unknown minors, 2 for minor 10, and 3 for minor
// 90. Platform 2 gives 4 for major 4, and for major 5 gives 5, 6 and 7 for minors 0 to 2, falling
// back to 5. Every other combination gives 0.
TEST(SystemVersion, CodesFollowPlatformAndVersion) {
    struct Case {
        platform::OsVersion version;
        int code;
    };
    const Case cases[] = {
        {{1, 4, 0}, 1},  {{1, 4, 10}, 2}, {{1, 4, 90}, 3}, {{1, 4, 3}, 1},  {{1, 5, 0}, 0},
        {{2, 4, 0}, 4},  {{2, 5, 0}, 5},  {{2, 5, 1}, 6},  {{2, 5, 2}, 7},  {{2, 5, 9}, 5},
        {{2, 6, 1}, 0},  {{2, 10, 0}, 0}, {{0, 4, 0}, 0},  {{3, 5, 1}, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(OsCodeFor(c.version), c.code)
            << c.version.platformId << " " << c.version.major << "." << c.version.minor;
}

// In these rows psapi is never chosen for codes 1, 2 and 3 and always chosen for 4 and 7. For
// codes 5 and 6 it follows prefer.
TEST(ProcessInfo, ChoosesTheInterfaceByCode) {
    struct Case {
        int code;
        bool prefer;
        bool current;
        bool psapi;
    };
    const Case cases[] = {
        {1, true, true, false},  {2, true, true, false},   {4, false, false, true},
        {5, true, false, true},  {5, false, true, false},  {6, false, true, false},
        {6, true, false, true},  {3, true, false, false},  {7, false, true, true},
        {0, true, false, false}, {0, false, true, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ChoosePsapi(c.code, c.prefer, c.current), c.psapi) << "code " << c.code;
}

// Case never matters. A bare "mysqld" matches "mysqld.exe" only where process names carry no
// extension.
TEST(ProcessNameMatches, IgnoresCaseAndWhereNamesLackItTheExtension) {
    EXPECT_TRUE(ProcessNameMatches("MYSQLD.EXE", "mysqld.exe"));
    EXPECT_TRUE(ProcessNameMatches("MySqld.Exe", "mysqld.exe"));
    EXPECT_FALSE(ProcessNameMatches("mysqld-nt.exe", "mysqld.exe"));
    EXPECT_FALSE(ProcessNameMatches("Unknown", "mysqld.exe"));
    EXPECT_EQ(ProcessNameMatches("mysqld", "mysqld.exe"),
              !platform::ProcessNamesCarryExeExtension());
}

// No size text, or an empty one, asks for no size. "maximize" in any letter case asks for a
// maximized window unless the window is hidden, where Hide wins. Any other text sets useSize and
// reads width x height: "600" gives height 600 with width 0, "wide" gives 0 and 0, and "640x480x2"
// ignores the rest. MovesWindow is true only when both sizes are nonzero.
TEST(WindowRequest, FollowsTheSizeText) {
    using platform::WindowShow;
    struct Case {
        bool show;
        std::optional<std::string> size;
        WindowShow state;
        bool useSize;
        int width;
        int height;
        bool moves;
    };
    const Case cases[] = {
        {true, std::nullopt, WindowShow::Show, false, 0, 0, false},
        {false, std::nullopt, WindowShow::Hide, false, 0, 0, false},
        {true, "", WindowShow::Show, false, 0, 0, false},
        {true, "MAXIMIZE", WindowShow::ShowMaximized, false, 0, 0, false},
        {true, "maximize", WindowShow::ShowMaximized, false, 0, 0, false},
        {false, "Maximize", WindowShow::Hide, false, 0, 0, false},
        {true, "800x600", WindowShow::Show, true, 800, 600, true},
        {false, "1024x768", WindowShow::Hide, true, 1024, 768, true},
        {true, "600", WindowShow::Show, true, 0, 600, false},
        {true, "800x", WindowShow::Show, true, 800, 0, false},
        {true, "wide", WindowShow::Show, true, 0, 0, false},
        {true, "640x480x2", WindowShow::Show, true, 640, 480, true},
    };
    for (const Case& c : cases) {
        const WindowRequest request = WindowRequestFor(c.show, c.size);
        const std::string label = c.size.value_or("(none)");
        EXPECT_EQ(request.show, c.state) << label;
        EXPECT_EQ(request.useSize, c.useSize) << label;
        EXPECT_EQ(request.width, c.width) << label;
        EXPECT_EQ(request.height, c.height) << label;
        EXPECT_EQ(request.MovesWindow(), c.moves) << label;
    }
}

// A given exeName wins. Otherwise the name is the last path part of the program, running up to
// ".exe", so the unquoted "firefox -url x.exe" keeps its blanks.
TEST(ExpectedExecutableName, ComesFromTheNameOrTheCommandLine) {
    const auto unchanged = [](const std::string& path) { return path; };
    struct Case {
        std::string commandLine;
        std::optional<std::string> exeName;
        std::string expected;
    };
    const Case cases[] = {
        {"C:\\Browser\\firefox.exe -url x", std::nullopt, "firefox.exe"},
        {"\"C:\\Program Files\\Browser\\FireFox.EXE\" -url x", std::nullopt, "FireFox.EXE"},
        {"firefox.exe http://x/", std::nullopt, "firefox.exe"},
        {"C:\\Browser\\firefox.exe", std::string("browser.exe"), "browser.exe"},
        {"C:\\Browser\\firefox -url x.exe", std::nullopt, "firefox -url x.exe"},
        // Without ".exe" three characters stand in; no program has that name.
        {"C:\\Browser\\firefox", std::nullopt, ""},
        {"/usr/bin/firefox", std::nullopt, "us"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ExpectedExecutableName(c.commandLine, c.exeName, unchanged), c.expected)
            << c.commandLine;
    // The mapping turns the short path into its long form before the name is taken, so
    // FIREFO~1.EXE is reported as firefox.exe.
    const auto longForm = [](const std::string& path) {
        return path == "C:\\PROGRA~1\\MOZILL~1\\FIREFO~1.EXE"
                   ? std::string("C:\\Program Files\\Mozilla Firefox\\firefox.exe")
                   : path;
    };
    EXPECT_EQ(ExpectedExecutableName("C:\\PROGRA~1\\MOZILL~1\\FIREFO~1.EXE -url", std::nullopt,
                                     longForm),
              "firefox.exe");
}

// Names are compared without regard to letter case, and an empty name on either side never
// matches.
TEST(IsExpectedExecutable, NeedsTheSameNameAndNeverMatchesAnEmptyOne) {
    struct Case {
        const char* reported;
        const char* expected;
        bool matches;
    };
    const Case cases[] = {
        {"firefox.exe", "firefox.exe", true},
        {"FIREFOX.EXE", "FireFox.exe", true},
        {"firefox.exe", "firefox", false},
        {"iexplore.exe", "firefox.exe", false},
        // A command line without ".exe" gives no usable name; a process that cannot be read
        // gives none either.
        {"", "", false},
        {"firefox.exe", "", false},
        {"", "firefox.exe", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsExpectedExecutable(c.reported, c.expected), c.matches)
            << "'" << c.reported << "' for '" << c.expected << "'";
}

// The list is in Z order. A titled, visible window of the thread is taken. For thread 5, window 3
// is titled but hidden, window 4 after it is hidden too, so window 5, the next visible one, is
// taken.
TEST(PickThreadWindow, TakesTheTitledWindowOrTheNextVisibleOne) {
    using W = platform::TopLevelWindow;
    // handle, thread, process, title, visible
    const std::vector<W> windows = {
        {1, 7, 70, true, true},  {2, 5, 50, false, true}, {3, 5, 50, true, false},
        {4, 8, 80, true, false}, {5, 9, 90, true, true},  {6, 6, 60, true, false},
    };
    EXPECT_EQ(PickThreadWindow(windows, 7), 1u);
    EXPECT_EQ(PickThreadWindow(windows, 5), 5u) << "hidden: the next visible window in Z order";
    EXPECT_EQ(PickThreadWindow(windows, 6), 0u) << "hidden and nothing visible follows";
    EXPECT_EQ(PickThreadWindow(windows, 4), 0u) << "no window of that thread";
    EXPECT_EQ(PickThreadWindow({}, 7), 0u);
}

// The result lists the second list's new entries in their order, then the first list's entries
// that are gone. {1,2,3} against {2,3,4,5} gives 4, 5, then 1. Order alone is no change.
TEST(ChangedWindows, AreTheWindowsInExactlyOneList) {
    EXPECT_EQ(ChangedWindows({1, 2, 3}, {2, 3, 4, 5}), (std::vector<platform::WindowHandle>{4, 5, 1}));
    EXPECT_TRUE(ChangedWindows({1, 2}, {2, 1}).empty());
}

}  // namespace
