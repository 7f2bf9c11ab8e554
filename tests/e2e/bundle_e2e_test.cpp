// A medium that carries its own servers (scripts/tarnel-bundle, laid out by make-medium.sh
// --bundle) on a machine without Debian's server packages: each case runs the launcher in a mount
// namespace that hides every file of the apache2*, libapache2-mod-php*, php*, mariadb-* and
// mysql-* packages and every shared library but the C library's (tests/e2e/
// hide_server_packages.sh). The launcher and the stand-in browser need only the C library; a build
// whose launcher needs more (a sanitizer build) cannot run there and skips. A medium linked into
// the packages must fail in the same namespace, which shows that the hiding hides.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "e2e/machine_check.h"
#include "e2e/stack_run.h"
#include "support/test_paths.h"
#include "support/wait_until.h"

namespace fs = std::filesystem;

namespace e2e {
namespace {

constexpr int kPageWithinMs = 60000;
constexpr int kExitWithinMs = 60000;
constexpr int kServersFailWithinMs = 60000;
constexpr const char* kLoader = "/lib64/ld-linux-x86-64.so.2";

// Stores ?post= in the database, lists what is stored, asks the database through PDO as well, and
// says where PHP took its extensions from and which scanned .ini files it read.
const char* const kBundlePage = R"php(<?php
mysqli_report(MYSQLI_REPORT_ERROR | MYSQLI_REPORT_STRICT);
header('Content-Type: text/plain');
$port = (int) getenv('KVR_MYSQL_PORT');
$db = new mysqli('127.0.0.1', 'root', '', '', $port);
$db->query('CREATE DATABASE IF NOT EXISTS bundle');
$db->query('CREATE TABLE IF NOT EXISTS bundle.posts (text VARCHAR(40) NOT NULL)');
if (isset($_GET['post'])) {
    $insert = $db->prepare('INSERT INTO bundle.posts VALUES (?)');
    $insert->bind_param('s', $_GET['post']);
    $insert->execute();
}
$rows = $db->query('SELECT text FROM bundle.posts ORDER BY text')->fetch_all();
echo 'posts=', implode(',', array_column($rows, 0)), "\n";
$pdo = new PDO('mysql:host=127.0.0.1;port=' . $port, 'root', '');
echo 'pdo=', $pdo->query('SELECT 6 * 7')->fetchColumn(), "\n";
echo 'extension_dir=', ini_get('extension_dir'), "\n";
echo 'scanned=', var_export(php_ini_scanned_files(), true), "\n";
)php";

// Shell-quoted for single quotes.
std::string Quoted(const std::string& text) {
    std::string quoted = "'";
    for (const char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

class BundledServers : public testing::Test {
protected:
    void SetUp() override {
        if (const std::string reason = StackUnavailableReason(); !reason.empty()) GTEST_SKIP() << reason;
        if (const std::string reason = MountNamespace::UnavailableReason(); !reason.empty()) GTEST_SKIP() << reason;
    }

    // Starts the namespace, runs `first` in it (while the machine's programs still load), then hides
    // the server packages; "" when it is ready, else what went wrong. A launcher or browser that
    // needs hidden libraries skips.
    static std::string HidePackages(const StackRun& run, MountNamespace& mounts, const std::string& first = "") {
        fs::create_directories(run.Work("hide"));
        const std::string script = testing_support::SourceDir() + "tests/e2e/hide_server_packages.sh";
        if (std::string problem = mounts.Start(first + "\nbash " + Quoted(script) + " " + Quoted(run.Work("hide")),
                                               run.Work());
            !problem.empty())
            return problem;
        // Asked of the loader itself, from the shell alone: ldd (a bash script) and grep need
        // libraries the namespace hides.
        std::string missing;
        std::string ask;
        for (const std::string& program : {run.Medium("tarnel"), run.Medium(StackRun::kBrowserName)})
            ask += "if l=$(" + std::string(kLoader) + " --list " + Quoted(program) +
                   " 2>&1); then case \"$l\" in *'not found'*) echo \"$l\";; esac; else echo \"$l\"; fi; ";
        mounts.Run(ask, &missing);
        return missing.empty() ? "" : "skip: the launcher build needs libraries the namespace hides:\n" + missing;
    }

    // The web server that answers is the medium's own copy.
    static void ExpectServersFromTheMedium(StackRun& run) {
        for (const char* name : {"Apache", "mysqld"}) {
            const auto servers = run.Watch().ChildrenNamed(name);
            ASSERT_FALSE(servers.empty()) << name;
            std::error_code error;
            const std::string program = fs::read_symlink("/proc/" + std::to_string(servers[0].pid) + "/exe", error);
            EXPECT_EQ(program.rfind(run.Medium("server/"), 0), 0u) << name << " runs " << program;
        }
    }

    // One run of the launcher until the page is served; then asks the bundle page with `query`
    // and returns its answer; the run is shut down and its trace kept.
    static std::string RunOnce(StackRun& run, const std::string& query, std::vector<RunTrace>& traces) {
        std::error_code error;
        fs::remove(run.Work("browser.txt"), error);  // the page an earlier run's browser saved
        if (!run.StartLauncher()) return "the launcher did not start";
        std::string answer;
        if (run.WaitForPage(kPageWithinMs)) {
            EXPECT_NE(run.BrowserSave().find("\nvalue=stored-in-db@" + std::to_string(run.DatabasePort()) + "\n"),
                      std::string::npos)
                << run.BrowserSave();
            ExpectServersFromTheMedium(run);
            answer = HttpGet(run.WebPort(), "/bundle.php" + query);
        } else {
            ADD_FAILURE() << "no page: " << run.LauncherStderr() << ReadFile(run.RunFolder() + "web-server.log");
        }
        EXPECT_EQ(run.RequestShutdown(), 0);
        EXPECT_EQ(run.Launcher().WaitForExit(kExitWithinMs), 0) << run.LauncherStderr();
        traces.push_back(Ended(run));
        return answer;
    }

    // PHP served the page with the medium's extensions, none from the machine's scan folder.
    static void ExpectPhpOfTheMedium(const StackRun& run, const std::string& answer, const std::string& posts) {
        EXPECT_NE(answer.find(" 200 OK\r\n"), std::string::npos) << answer;
        EXPECT_NE(answer.find("\nposts=" + posts + "\n"), std::string::npos) << answer;
        EXPECT_NE(answer.find("\npdo=42\n"), std::string::npos) << answer;
        EXPECT_NE(answer.find("\nextension_dir=" + run.Medium("server/php/ext") + "\n"), std::string::npos) << answer;
        EXPECT_NE(answer.find("\nscanned=false\n"), std::string::npos) << answer;
    }

    static StackOptions Bundled(const std::string& mediumFolder) {
        StackOptions options;
        options.bundledServers = true;
        options.mediumFolder = mediumFolder;
        options.keepRunningAfterBrowserClose = true;
        return options;
    }

    static bool WriteBundlePage(const StackRun& run) {
        std::ofstream(run.Medium("htdocs/bundle.php"), std::ios::binary) << kBundlePage;
        return fs::exists(run.Medium("htdocs/bundle.php"));
    }
};

#define ASSERT_HIDDEN(expression)                                                   \
    do {                                                                            \
        const std::string problem = (expression);                                   \
        if (problem.rfind("skip: ", 0) == 0) GTEST_SKIP() << problem.substr(6);     \
        ASSERT_EQ(problem, "");                                                     \
    } while (0)

// ---- the site answers, what it stored survives a second run, every run ends clean ----

struct MediumFolderCase {
    const char* name;
    const char* folder;
    const char* account;  // the launcher runs as this account, on a medium that is its own; "": root
};

class BundledMedium : public BundledServers, public testing::WithParamInterface<MediumFolderCase> {};

TEST_P(BundledMedium, ServesPhpAndTheDatabaseKeepsWhatWasStoredAndEndsClean) {
    StackOptions options = Bundled(GetParam().folder);
    options.account = GetParam().account;
    StackRun run(options);
    ASSERT_EQ(run.Prepare(), "");
    ASSERT_TRUE(WriteBundlePage(run));
    MountNamespace mounts;
    ASSERT_HIDDEN(HidePackages(run, mounts));
    run.UseMounts(&mounts);

    std::vector<RunTrace> traces;
    ExpectPhpOfTheMedium(run, RunOnce(run, "?post=kept", traces), "kept");
    ExpectPhpOfTheMedium(run, RunOnce(run, "", traces), "kept");
    ExpectMachineAsBefore(run, traces);
}

INSTANTIATE_TEST_SUITE_P(
    InAFolder, BundledMedium,
    testing::Values(MediumFolderCase{"Plain", "medium", ""},
                    MediumFolderCase{"WithABlankAndANonAsciiLetter", "Medi\xc3\xa9 stick", ""},
                    MediumFolderCase{"AsANormalUser", "medium", "nobody"}),
    [](const testing::TestParamInfo<MediumFolderCase>& info) { return std::string(info.param.name); });

// A read-only medium with the database mirrored into the run folder: the site is served and what
// it stores goes to the mirror; the medium is left as it was.
TEST_F(BundledServers, ReadOnlyMediumWithTheLocalMirrorServesTheSite) {
    StackOptions options = Bundled("medium");
    options.settings = {{"database", "LocalMirror", "1"}};
    StackRun run(options);
    ASSERT_EQ(run.Prepare(), "");
    ASSERT_TRUE(WriteBundlePage(run));
    MountNamespace mounts;
    const std::string medium = Quoted(run.Medium());
    ASSERT_HIDDEN(HidePackages(run, mounts, "mount --bind " + medium + " " + medium +
                                                "\nmount -o remount,bind,ro " + medium));
    ASSERT_NE(mounts.Run("touch " + Quoted(run.Medium("probe"))), 0) << "the medium is writable in the namespace";
    run.UseMounts(&mounts);

    std::vector<RunTrace> traces;
    ExpectPhpOfTheMedium(run, RunOnce(run, "?post=mirrored", traces), "mirrored");
    ExpectMachineAsBefore(run, traces);
    EXPECT_FALSE(PathExists(run.Medium("dbdir/bundle"))) << "the medium's database was written";
}

// The medium laid out as links into the packages cannot start its servers where they are hidden.
TEST_F(BundledServers, LinkedMediumFailsWhereThePackagesAreHidden) {
    StackOptions options;
    options.keepRunningAfterBrowserClose = true;
    StackRun run(options);
    ASSERT_EQ(run.Prepare(), "");
    MountNamespace mounts;
    ASSERT_HIDDEN(HidePackages(run, mounts));
    std::string output;
    EXPECT_NE(mounts.Run(Quoted(run.Medium("server/Apache/bin/Apache")) + " -v", &output), 0) << output;
    EXPECT_NE(mounts.Run(Quoted(run.Medium("server/mysql/bin/mysqld")) + " --version", &output), 0) << output;
    run.UseMounts(&mounts);

    ASSERT_TRUE(run.StartLauncher());
    // Neither server starts: the launcher says so for each (a /dev/null in the program's place
    // cannot be run) and waits for a site that never answers, until it is closed.
    EXPECT_TRUE(WaitUntil(
        [&] {
            const std::string said = run.LauncherStderr();
            const auto first = said.find("Permission denied");
            return first != std::string::npos && said.find("Permission denied", first + 1) != std::string::npos;
        },
        kServersFailWithinMs))
        << run.LauncherStderr();
    EXPECT_FALSE(PortAnswers(run.WebPort()));
    EXPECT_FALSE(PortAnswers(run.DatabasePort()));
    EXPECT_EQ(run.BrowserSave().find(" 200 OK"), std::string::npos) << run.BrowserSave();
    EXPECT_EQ(run.RequestShutdown(), 0);
    EXPECT_EQ(run.Launcher().WaitForExit(kExitWithinMs), 0) << run.LauncherStderr();
    ExpectMachineAsBefore(run, {Ended(run)});
}

}  // namespace
}  // namespace e2e
