// The server bundle's manifest: read as the bundling script writes it, and compared with a
// machine and a medium given to the check.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "platform/machine_libraries.h"
#include "platform/this_system.h"
#include "servers/server_bundle.h"
#include "support/temp_folder.h"

namespace {

// The manifest as the bundler writes it: lines starting with ';' are comments, there is one
// [Bundle] section, and each list is a single comma-separated value whose order the reader must
// keep.
const char kManifest[] =
    "; Written by tarnel-bundle: what the Linux servers on this medium need from the machine.\n"
    "[Bundle]\n"
    "System=linux\n"
    "; The newest version of the C library any bundled program asks for.\n"
    "CLibrary=2.34\n"
    "; Libraries the bundled programs load from the machine (the C library's own).\n"
    "MachineLibraries=libc.so.6,libm.so.6,ld-linux-x86-64.so.2\n"
    "; Files the bundle carries, relative to the medium (forward slashes).\n"
    "Files=server/lib/libapr-1.so.0,server/Apache/bin/Apache,server/mysql/bin/mysqld\n";

TEST(ServerBundle, ReadsTheManifestAsTheBundlerWritesIt) {
    TempFolder folder;
    // The manifest is read from a file written into a temporary folder, and each list comes back
    // in the order the file gives it.
    const auto manifest = ReadServerBundleManifest(folder.Write("linux-bundle.ini", kManifest));
    ASSERT_TRUE(manifest.has_value());
    EXPECT_EQ(manifest->system, "linux");
    EXPECT_EQ(manifest->cLibrary, "2.34");
    EXPECT_EQ(manifest->machineLibraries,
              (std::vector<std::string>{"libc.so.6", "libm.so.6", "ld-linux-x86-64.so.2"}));
    EXPECT_EQ(manifest->files, (std::vector<std::string>{"server/lib/libapr-1.so.0", "server/Apache/bin/Apache",
                                                         "server/mysql/bin/mysqld"}));

    // Blanks around entries and empty entries are dropped.
    const auto spaced =
        ReadServerBundleManifest(folder.Write("spaced.ini", "[Bundle]\nSystem=linux\nFiles= a , ,b,\n"));
    // In "Files= a , ,b," the blanks around entries are trimmed and the blank entry and the
    // trailing one are dropped, leaving {"a","b"}. A missing MachineLibraries key gives an empty
    // list and does not make the read fail.
    ASSERT_TRUE(spaced.has_value());
    EXPECT_EQ(spaced->files, (std::vector<std::string>{"a", "b"}));
    EXPECT_TRUE(spaced->machineLibraries.empty());

    // A path that was never written gives no manifest at all, rather than an empty one.
    EXPECT_FALSE(ReadServerBundleManifest(folder.Path("absent.ini")).has_value());
}

// Versions compare as numbers, part by part. "2.9" is older than "2.34" because 9 < 34, and "1.10"
// is newer than "1.9". Missing trailing parts count as equal, so "2.34" matches "2.34.0", and the
// "-ubuntu" tail of "2.36-ubuntu" does not change the result.
TEST(ServerBundle, ComparesVersionsNumberByNumber) {
    const struct {
        const char* a;
        const char* b;
        int sign;
    } cases[] = {
        {"2.9", "2.34", -1}, {"2.34", "2.9", 1}, {"2.34", "2.34", 0}, {"2.34", "2.34.0", 0},
        {"2.34.1", "2.34", 1}, {"3", "2.99", 1}, {"2.36-ubuntu", "2.36", 0}, {"1.10", "1.9", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
        const int result = CompareVersions(c.a, c.b);
        // Only the sign is checked, so CompareVersions may return any positive or negative value.
        EXPECT_EQ((result > 0) - (result < 0), c.sign);
    }
}

// Each case is one machine, described by its facts. The findings are either one line per missing
// piece, each prefixed with the manifest's name and flagged as a problem, or a single "all there"
// line that is not a problem.
TEST(ServerBundle, NamesEachMissingPieceOrThatAllIsThere) {
    const ServerBundleManifest manifest{"linux", "2.34", {"libc.so.6", "libm.so.6"}, {"server/a", "server/b"}};
    const std::string name = "Server bundle server/linux-bundle.ini: ";
    struct Case {
        const char* what;
        std::string system;
        std::string cLibrary;
        std::set<std::string> libraries;
        std::set<std::string> files;
        std::vector<std::string> lines;  // problems, or the one line when all is there
        bool problems;
    };
    const std::set<std::string> allLibraries = {"libc.so.6", "libm.so.6"}, allFiles = {"server/a", "server/b"};
    // The system match ignores case ("LINUX"). A C library of 2.9 fails against 2.34 because the
    // check is numeric. An empty version is its own problem. Another system's bundle gives one
    // "not checked" line that is not a problem, and nothing else is checked.
    const std::vector<Case> cases = {
        {"all there", "linux", "2.36", allLibraries, allFiles,
         {name + "all there (C library 2.36, at least 2.34; 2 machine libraries, 2 files)"}, false},
        {"system named in another case", "LINUX", "2.34", allLibraries, allFiles,
         {name + "all there (C library 2.34, at least 2.34; 2 machine libraries, 2 files)"}, false},
        {"C library too old, numerically", "linux", "2.9", allLibraries, allFiles,
         {name + "needs C library 2.34 or newer, this machine has 2.9"}, true},
        {"C library version unknown", "linux", "", allLibraries, allFiles,
         {name + "needs C library 2.34, this machine does not tell its C library's version"}, true},
        {"library and files missing", "linux", "2.34", {"libc.so.6"}, {},
         {name + "library missing on this machine: libm.so.6", name + "file missing on the medium: server/a",
          name + "file missing on the medium: server/b"},
         true},
        {"another system's bundle", "windows", "", {}, {},
         {name + "for linux, not this system; not checked"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The two lookups answer from the case's sets, so the check sees only what each case
        // declares present.
        const ServerBundleFacts facts{c.system, c.cLibrary,
                                      [&](const std::string& library) { return c.libraries.count(library) > 0; },
                                      [&](const std::string& file) { return c.files.count(file) > 0; }};
        std::vector<std::string> lines;
        // Every finding's problem flag must match the case, and the lines are compared in order:
        // missing libraries come before missing files, and files keep the manifest's order.
        for (const ServerBundleFinding& finding : CheckServerBundle(manifest, facts)) {
            lines.push_back(finding.text);
            EXPECT_EQ(finding.problem, c.problems) << finding.text;
        }
        EXPECT_EQ(lines, c.lines);
    }
}

// The machine's own answers: Linux knows its C library and finds its files in the loader's
// folders; Windows has neither to tell.
TEST(ServerBundle, TheMachineTellsItsCLibraryAndItsLibraries) {
    // This runs against the real machine. On Linux the reported C library version must be newer
    // than 2.17; on other systems it must be empty.
    const bool onLinux = std::string(platform::SystemName()) == "linux";
    const std::string version = platform::CLibraryVersion();
    EXPECT_EQ(!version.empty(), onLinux) << version;
    if (onLinux) {
        EXPECT_GT(CompareVersions(version, "2.17"), 0) << version;
    }
    EXPECT_EQ(platform::MachineHasLibrary("libc.so.6"), onLinux);
    // None of these names may be found, even on Linux: an unknown library, the empty name, a
    // relative path that climbs out of a folder, and an absolute path.
    for (const char* name :
         {"libtarnel-nowhere.so.9", "", "../x86_64-linux-gnu/libc.so.6", "/lib/x86_64-linux-gnu/libc.so.6"}) {
        EXPECT_FALSE(platform::MachineHasLibrary(name)) << name;
    }
}

}  // namespace
