// The servers' command lines started for real, from a medium whose path has a blank and letters
// outside ASCII, with a decoy program where the path's first word leads: each starts the medium's
// own program, in that program's folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/filesystem.h"
#include "platform/process.h"
#include "servers/mysql_server.h"
#include "servers/program_runner.h"
#include "servers/web_server_control.h"
#include "support/environment_scope.h"
#include "support/temp_folder.h"
#include "support/test_paths.h"
#include "support/wait_until.h"

namespace {

std::string Native(std::string path) {
    for (char& c : path)
        if (c == '/') c = platform::FolderSeparator();
    return path;
}

std::filesystem::path FsPath(const std::string& utf8) {
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

// Linux starts a program "X.exe" as "X" when only that exists.
std::string OnDisk(const std::string& program) {
    if (platform::ProcessNamesCarryExeExtension()) return program;
    return program.substr(0, program.size() - 4);
}

std::string Utf8(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

struct Started {
    std::string executable;
    std::string folder;
};

class ServerPrograms : public testing::Test {
protected:
    void SetUp() override {
        medium_ = root_.Path("My Stick \xC3\x9Cn\xC3\xAF/");
        Place(root_.Path("My.exe"));  // where "...\My Stick Üni\..." leads when unquoted
    }

    // A copy of the probe at the program's place.
    void Place(const std::string& program) const {
        const std::filesystem::path target = FsPath(OnDisk(program));
        std::filesystem::create_directories(target.parent_path());
        std::filesystem::copy_file(FsPath(testing_support::HelperDir() + "tarnel_where_probe" +
                                          (platform::ProcessNamesCarryExeExtension() ? ".exe" : "")),
                                   target);
    }

    // Runs the line as the controllers' runners do and reports which program ran, in which folder.
    Started Run(const std::string& commandLine) const {
        const std::string report = root_.Path("where.txt");
        std::filesystem::remove(FsPath(report));
        EnvironmentScope where("TARNEL_WHERE_FILE", report);
        CProgramRunner runner;
        runner.SetStartInProgramFolder(true);
    EXPECT_TRUE(runner.Run(commandLine, "", CProgramRunner::kWaitForEnd, false, 0));
        EXPECT_TRUE(WaitUntil([&] { return root_.Read("where.txt").find('\n') != std::string::npos; }, 10000));
        const std::string line = root_.Read("where.txt");
        const auto tab = line.find('\t');
        if (tab == std::string::npos) return {};
        std::string folder = line.substr(tab + 1);
        while (!folder.empty() && (folder.back() == '\n' || folder.back() == '\r')) folder.pop_back();
        return {line.substr(0, tab), folder};
    }

    static bool SameFile(const std::string& a, const std::string& b) {
        std::error_code error;
        return std::filesystem::equivalent(FsPath(a), FsPath(b), error);
    }

    TempFolder root_;
    std::string medium_;
};

TEST_F(ServerPrograms, EachLineStartsTheMediumsOwnProgram) {
    DatabaseCommandParts parts{medium_, Native("server/mysql/bin"), Native("server/mysql/share"), "",
                               root_.Path("conf"), 3306};
    struct Case {
        const char* what;
        std::string program;
        std::string commandLine;
    };
    const std::string web = medium_ + Native("server/Apache/Apache.exe");
    const std::vector<Case> cases = {
        {"web server", web, WebServerCommandLine(web, root_.Path("conf"))},
        {"database server", medium_ + Native("server/mysql/bin/mysqld.exe"),
         DatabaseStartCommandLine(parts, "mysqld.exe", " --user=root")},
        {"administration tool", DatabaseAdminToolPath(parts), DatabaseStopCommandLine(parts)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.what) + ": " + c.commandLine);
        Place(c.program);
        const Started started = Run(c.commandLine);
        EXPECT_TRUE(SameFile(started.executable, OnDisk(c.program))) << "ran " << started.executable;
        // In its own folder, not the test's (the launcher's) current one.
        EXPECT_TRUE(SameFile(started.folder, Utf8(FsPath(c.program).parent_path()))) << "in " << started.folder;
    }
}

// A medium with both systems' servers: "Apache.exe" (a Windows program) beside "Apache". Linux
// starts the one it can run, whichever of the two that is.
TEST_F(ServerPrograms, LinuxStartsItsOwnProgramBesideAWindowsOne) {
    if (platform::ProcessNamesCarryExeExtension()) GTEST_SKIP() << "Windows starts the .exe as named";
    const std::string exe = medium_ + Native("server/Apache/bin/Apache.exe");
    const std::string bare = OnDisk(exe);
    const std::string windowsProgram = std::string("MZ\x90\0\x03\0\0\0", 8) + "Windows program";
    struct Case {
        const char* what;
        bool linuxNamedExe;  // the real program is "Apache.exe", the Windows one "Apache"
    };
    for (const Case c : {Case{"Windows program named .exe", false}, Case{"Linux program named .exe", true}}) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(FsPath(exe));
        std::filesystem::remove(FsPath(bare));
        Place(exe);  // at bare
        if (c.linuxNamedExe) std::filesystem::rename(FsPath(bare), FsPath(exe));
        const std::string other = c.linuxNamedExe ? bare : exe;
        {
            std::ofstream(FsPath(other), std::ios::binary) << windowsProgram;
        }
        std::filesystem::permissions(FsPath(other), std::filesystem::perms::owner_all);
        const Started started = Run(WebServerCommandLine(exe, root_.Path("conf")));
        EXPECT_TRUE(SameFile(started.executable, c.linuxNamedExe ? exe : bare)) << "ran " << started.executable;
    }
}

}  // namespace
