// The site's database shipped as an encrypted archive made by tarnel-pack: a first run stores a
// row on the medium's database, the tool packs that folder, the folder leaves the medium, and a
// second run serves the row from the archive the launcher unpacked into its run folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "e2e/process_table.h"
#include "e2e/stack_run.h"
#include "support/child_process.h"
#include "support/test_paths.h"

namespace e2e {
namespace {

constexpr int kPageWithinMs = 60000;
constexpr int kExitWithinMs = 60000;

// Reads what the database holds and writes nothing.
const char* const kReadingPage = R"php(<?php
mysqli_report(MYSQLI_REPORT_ERROR | MYSQLI_REPORT_STRICT);
header('Content-Type: text/plain');
try {
    $db = new mysqli('127.0.0.1', 'root', '', '', (int) getenv('KVR_MYSQL_PORT'));
    $row = $db->query('SELECT COUNT(*) AS n, GROUP_CONCAT(mark) AS marks FROM e2e.marks')->fetch_assoc();
    echo 'marks=', $row['n'], ':', $row['marks'], "\n";
} catch (mysqli_sql_exception $e) {
    echo 'dberror=', $e->getMessage(), "\n";
}
)php";

std::string PackTool() {
    const std::string launcher = testing_support::LauncherPath();
    return launcher.substr(0, launcher.find_last_of('/') + 1) + "tarnel-pack";
}

TEST(ArchiveEndToEnd, SiteRunsOnTheDataThePackingToolPacked) {
    if (const std::string reason = StackUnavailableReason(); !reason.empty()) GTEST_SKIP() << reason;
    StackRun run(StackOptions{});
    ASSERT_EQ(run.Prepare(), "");

    // First run: the page stores its row in the medium's database folder.
    ASSERT_TRUE(run.StartLauncher());
    ASSERT_TRUE(run.WaitForPage(kPageWithinMs)) << run.LauncherStderr();
    ASSERT_EQ(run.Launcher().WaitForExit(kExitWithinMs), 0) << run.LauncherStderr();
    run.Watch().Stop();
    ASSERT_NE(run.BrowserSave().find("value=stored-in-db@"), std::string::npos) << run.BrowserSave();

    ChildProcess pack;
    ASSERT_TRUE(pack.Start(PackTool(), {"make", run.Medium("dbdir"), run.Medium("dbdir.aes"), "--launcher",
                                        run.Medium("tarnel"), "--known-password"},
                           run.Work("pack.txt")));
    ASSERT_EQ(pack.WaitForExit(kExitWithinMs), 0) << ReadFile(run.Work("pack.txt"));
    std::filesystem::rename(run.Medium("dbdir"), run.Work("dbdir-packed"));
    std::ofstream(run.Medium("htdocs/e2e.php")) << kReadingPage;
    std::filesystem::remove(run.Work("browser.txt"));

    // Second run: only the archive holds the data.
    ASSERT_TRUE(run.StartLauncher());
    ASSERT_TRUE(run.WaitForPage(kPageWithinMs)) << run.LauncherStderr();
    const bool unpackedInRunFolder = PathExists(run.RunFolder() + "encdb/dbdir/e2e");
    EXPECT_EQ(run.Launcher().WaitForExit(kExitWithinMs), 0) << run.LauncherStderr();
    run.Watch().Stop();
    EXPECT_NE(run.BrowserSave().find("\nmarks=1:stored-in-db\n"), std::string::npos) << run.BrowserSave();
    EXPECT_TRUE(unpackedInRunFolder);
    EXPECT_FALSE(PathExists(run.RunFolder())) << "the unpacked database goes with the run folder";
    EXPECT_FALSE(PathExists(run.Medium("dbdir"))) << "the database ran from the run folder, not the medium";
    EXPECT_EQ(run.LauncherStderr().find("database archive"), std::string::npos) << run.LauncherStderr();
    for (const auto& process : run.Watch().Processes()) EXPECT_FALSE(IsAlive(process.pid)) << process.name;
}

}  // namespace
}  // namespace e2e
