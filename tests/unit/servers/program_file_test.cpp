// Which file a program named "X.exe" stands for, on a medium that may carry both systems'
// programs side by side: Linux takes "X" when "X.exe" is no program for it.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/process.h"
#include "servers/program_file.h"
#include "support/temp_folder.h"

namespace {

const std::string kWindowsProgram = std::string("MZ\x90\0\x03\0\0\0", 8) + "This program cannot be run in DOS mode";
const std::string kLinuxProgram = std::string("\x7f" "ELF\x02\x01\x01\0", 8) + "rest of the program";
const std::string kScript = "#!/bin/sh\nexit 0\n";

TEST(ProgramFile, TakesTheFileThisSystemStarts) {
    struct Case {
        const char* what;
        std::optional<std::string> exe;   // content of "Apache.exe", none: not there
        std::optional<std::string> bare;  // content of "Apache"
        const char* onLinux;              // the file taken: "Apache.exe", "Apache" or "" for none
        const char* onWindows;
    };
    const std::vector<Case> cases = {
        {"Windows program beside the Linux one", kWindowsProgram, kLinuxProgram, "Apache", "Apache.exe"},
        {"Linux program named .exe beside another file", kLinuxProgram, kWindowsProgram, "Apache.exe", "Apache.exe"},
        {"script named .exe", kScript, kLinuxProgram, "Apache.exe", "Apache.exe"},
        {"empty .exe beside the Linux one", "", kLinuxProgram, "Apache", "Apache.exe"},
        {"Windows program alone is still tried", kWindowsProgram, std::nullopt, "Apache.exe", "Apache.exe"},
        {"name without .exe alone", std::nullopt, kLinuxProgram, "Apache", ""},
        {"neither", std::nullopt, std::nullopt, "", ""},
    };
    const bool windows = platform::ProcessNamesCarryExeExtension();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder folder;
        if (c.exe) folder.Write("bin/Apache.exe", *c.exe);
        if (c.bare) folder.Write("bin/Apache", *c.bare);
        const std::string expected = windows ? c.onWindows : c.onLinux;
        const std::optional<std::string> found = ProgramFileToStart(folder.Path("bin/Apache.exe"));
        if (expected.empty()) {
            EXPECT_FALSE(found.has_value()) << *found;
            EXPECT_FALSE(ProgramFileExists(folder.Path("bin/Apache.exe")));
        } else {
            EXPECT_EQ(found.value_or("(none)"), folder.Path("bin/" + expected));
        }
    }
}

// A name that does not end in ".exe" is the file itself, whatever it holds.
TEST(ProgramFile, ANameWithoutExeIsTakenAsItIs) {
    TempFolder folder;
    const std::string path = folder.Write("bin/httpd", kWindowsProgram);
    EXPECT_EQ(ProgramFileToStart(path).value_or("(none)"), path);
}

}  // namespace
