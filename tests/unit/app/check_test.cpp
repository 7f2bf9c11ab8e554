// "tarnel -check" on a small medium: every finding of a medium that works, then each fault the
// check names with its exact line, and a check that leaves the medium as it found it.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <set>
#include <memory>
#include <string>
#include <vector>

#include "app/check.h"
#include "platform/environment.h"
#include "platform/process.h"
#include "platform/this_system.h"
#include "pack/archive_maker.h"
#include "support/socket.h"
#include "support/temp_folder.h"
#include "unit/app/launcher_output.h"
#include "support/test_paths.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

std::unique_ptr<CPureSocket> ListenOnLoopback() {
    auto listener = std::make_unique<CPureSocket>();
    if (!listener->Create() || !listener->BindAddress("127.0.0.1", 0) || !listener->Listen(5)) return nullptr;
    return listener;
}

// Finds a loopback port the system reports as free. The listener is destroyed when this returns,
// which releases the port for the check to find free. Returns 0 if no socket could be made or its
// port could not be read.
int FreeLoopbackPort() {
    const auto socket = ListenOnLoopback();
    return socket ? socket->GetLocalPort().value_or(0) : 0;
}

// Separators in the expected lines are the system's.
std::string Native(std::string path) {
    // On systems whose separator is '/', nothing changes. On Windows, "server/Apache/Apache.exe"
    // becomes "server\Apache\Apache.exe".
    std::replace(path.begin(), path.end(), '/', static_cast<char>(std::filesystem::path::preferred_separator));
    return path;
}

// Matches a whole report line exactly, not a prefix.
bool Contains(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// A medium with stand-ins for the servers' programs, the templates, the site and the database.
class RunCheck : public testing::Test {
protected:
    // Builds the medium the check expects: both server programs, the three templates under
    // server/config_tpl, a document root with index.php, a dbdir folder holding one table file,
    // and a settings file. The file contents are only short texts; the check looks at where files
    // are.
    void SetUp() override {
        // Each port's listener is closed before the next call, so both ports are free when the
        // check runs.
        webPort_ = FreeLoopbackPort();
        databasePort_ = FreeLoopbackPort();
        // Only the web port is asserted, because every test builds a site address from it. A
        // failed ASSERT in SetUp ends the test before its body.
        ASSERT_NE(webPort_, 0);
        medium_.Write("server/Apache/Apache.exe", "web server");
        medium_.Write("server/mysql/bin/mysqld.exe", "database server");
        for (const char* name : {"httpd.conf", "php.ini", "my.ini"}) medium_.Write(std::string("server/config_tpl/") + name, "x");
        medium_.Write("htdocs/index.php", "<?php echo 1;");
        medium_.Write("dbdir/site/t.frm", "table");
        // Writes the settings with the ports just chosen; tests that change a port must call
        // WriteSettings again.
        WriteSettings("");
    }

    // extra goes into [http], extraDatabase into [database].
    void WriteSettings(const std::string& extra, const std::string& hostName = "127.0.0.1",
                       const std::string& extraDatabase = "") {
        // Overwrites the whole file, so nothing from an earlier call survives. extra follows the
        // Port line and is always followed by "\n". extraDatabase is placed directly before
        // "[Browser]", so it must end in its own newline, e.g. "MySQLMode=1\n". Ports are read
        // from the members at call time.
        medium_.Write("vur_config.ini", "[General]\nServerName=CheckTest\n[http]\nHostName=" + hostName + "\nPort=" +
                                            std::to_string(webPort_) + "\n" + extra +
                                            "\n[database]\nUseMySQL=1\nMySQLPort=" + std::to_string(databasePort_) +
                                            "\n" + extraDatabase + "[Browser]\nBrowserType=NONE\n");
    }

    // Every input is read from the fixture's members at call time. A test can therefore change
    // localAddress_, systemName_, cLibraryVersion_ or machineLibraries_ between calls, and the
    // next call sees the change. The hosts path is the medium's own "hosts" file, which exists
    // only where a test writes it.
    RunCheckReport Check(const std::string& password = "stored password", bool noStoredCredentials = false,
                         bool privileged = false) {
        RunCheckInputs inputs;
        inputs.noStoredCredentials = noStoredCredentials;
        inputs.privileged = privileged;
        inputs.settingsPath = medium_.Path("vur_config.ini");
        inputs.launcherFolder = medium_.Path();
        inputs.localAddress = localAddress_;
        inputs.hostsPath = medium_.Path("hosts");
        inputs.archivePassword = password;
        inputs.databaseProgramName = "mysqld.exe";
        inputs.systemName = systemName_;
        inputs.cLibraryVersion = cLibraryVersion_;
        // The lambda looks the name up in machineLibraries_ when the check asks, not when the
        // inputs are built.
        inputs.machineHasLibrary = [this](const std::string& name) { return machineLibraries_.count(name) > 0; };
        CSettings settings;
        settings.Load(inputs.settingsPath, [] { return std::string("127.0.0.1"); }, systemName_);
        return CheckRun(settings, inputs);
    }

    // Absolute path on the medium. The fault cases put P("") directly before a relative path in
    // place of "{M}".
    std::string P(const std::string& relative) const { return medium_.Path(relative); }

    TempFolder medium_;
    // Given to the check as the machine's address; the exposure cases set it to 192.0.2.7.
    std::string localAddress_ = "127.0.0.1";
    // Decides which "[section.system]" settings and which server bundle apply. Some tests set it
    // to "linux" or "windows".
    std::string systemName_ = platform::SystemName();
    // Compared with the bundle manifest's CLibrary value.
    std::string cLibraryVersion_ = "2.36";
    // The only libraries the check's machineHasLibrary callback reports as present.
    std::set<std::string> machineLibraries_ = {"libc.so.6", "libm.so.6"};
    // Filled in SetUp and written into the settings by WriteSettings.
    int webPort_ = 0;
    int databasePort_ = 0;
};

// The lines are compared as a whole vector, so their order and exact text, including quoting and
// separators, are part of what is checked.
TEST_F(RunCheck, SaysWhatAWorkingRunWouldDo) {
    const RunCheckReport report = Check();
    const std::string web = std::to_string(webPort_), db = std::to_string(databasePort_);
    const std::vector<std::string> expected = {
        "Settings file: " + P("vur_config.ini"),
        "Changed: [General] ServerName=CheckTest (default \"Kalvoro\")",
        "Changed: [http] Port=" + web + " (default \"7452\")",
        "Changed: [http] HostName=127.0.0.1 (default \"{local_ip}\")",
        "Changed: [Browser] BrowserType=NONE (default \"\")",
        "Changed: [database] UseMySQL=1 (default \"0\")",
        "Changed: [database] MySQLPort=" + db + " (default \"3306\")",
        "Web server program: " + P("server/Apache/Apache.exe"),
        "Database server program: " + P("server/mysql/bin/mysqld.exe"),
        "Template httpd.conf: " + P("server/config_tpl/httpd.conf"),
        "Template php.ini: " + P("server/config_tpl/php.ini"),
        "Template my.ini: " + P("server/config_tpl/my.ini"),
        "Document root: " + P("htdocs"),
        "Database: on the medium in " + P("dbdir/"),
        "Host entry: none needed for 127.0.0.1",
        "Web port: " + web + " free",
        "Database port: " + db + " free",
        "Site: http://127.0.0.1:" + web + "/index.php",
        "Browser: none, the site is not opened",
    };
    // Every "Changed:" line names a value that differs from its default and gives that default in
    // quotes.
    EXPECT_EQ(report.lines, expected);
    EXPECT_TRUE(report.RunWouldWork());
    // rfind finds the last "Result:", so this checks that the text ends with exactly this verdict
    // and a newline.
    EXPECT_EQ(report.Text().substr(report.Text().rfind("Result:")), "Result: a run would start\n");
}

// Where a run exposes the site's data or the machine is said, one line each, and stops nothing.
TEST_F(RunCheck, SaysWhereARunExposesTheSitesData) {
    // One row per way a run could expose data; the settings and inputs differ, the medium does
    // not.
    struct Case {
        const char* name;
        const char* extraDatabase;
        const char* hostName;
        const char* localAddress;
        bool noStoredCredentials;
        bool privileged;
        std::vector<std::string> exposures;  // the first words of each
    };
    // "LocalHost" shows that the loopback name is recognised regardless of letter case. The first
    // two rows expect no exposure at all.
    const std::vector<Case> cases = {
        {"loopback, credentials, a normal account", "", "127.0.0.1", "192.0.2.7", false, false, {}},
        {"localhost is loopback too", "", "LocalHost", "192.0.2.7", false, false, {}},
        {"no stored credentials", "", "127.0.0.1", "192.0.2.7", true, false, {"no database account is stored"}},
        {"the database on the machine's address", "MySQLMode=1\n", "127.0.0.1", "192.0.2.7", false, false,
         {"the database server listens on 192.0.2.7"}},
        {"a site at the machine's address ({local_ip})", "", "192.0.2.7", "192.0.2.7", false, false,
         {"the site answers at 192.0.2.7"}},
        {"a name the hosts file points at the machine's address", "", "site.test", "192.0.2.7", false, false,
         {"the site answers at 192.0.2.7"}},
        {"root", "", "127.0.0.1", "192.0.2.7", false, true, {"the launcher runs as root"}},
    };
    // All rows share one medium. Each row rewrites the settings and localAddress_ before checking,
    // so no row inherits the previous row's values.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteSettings("", c.hostName, c.extraDatabase);
        localAddress_ = c.localAddress;
        const RunCheckReport report = Check("stored password", c.noStoredCredentials, c.privileged);
        // ASSERT returns from the whole test, so a count mismatch skips the remaining rows.
        ASSERT_EQ(report.exposures.size(), c.exposures.size());
        for (std::size_t i = 0; i < c.exposures.size(); ++i) {
            // rfind(prefix, 0) == 0 tests that the exposure starts with the expected words; the
            // rest of its text is not compared.
            EXPECT_EQ(report.exposures[i].rfind(c.exposures[i], 0), 0u) << report.exposures[i];
            // Each exposure must also appear among the report lines, prefixed "Exposure: ".
            EXPECT_TRUE(Contains(report.lines, "Exposure: " + report.exposures[i]));
        }
    }
}

// One way of breaking an otherwise working medium, and the single problem the check must name for
// it.
struct FaultCase {
    const char* name;
    // May be empty; then only the settings differ.
    std::function<void(TempFolder&)> breakMedium;
    // Goes into the [http] section through WriteSettings' extra parameter.
    const char* settings;
    const char* problem;  // "{M}" stands for the medium's folder
};

// Makes gtest show the case's name instead of its bytes.
void PrintTo(const FaultCase& c, std::ostream* out) { *out << c.name; }

class RunCheckFault : public RunCheck, public testing::WithParamInterface<FaultCase> {};

TEST_P(RunCheckFault, NamesWhatWouldStopTheRun) {
    const FaultCase& c = GetParam();
    if (c.breakMedium) c.breakMedium(medium_);
    WriteSettings(c.settings);
    const RunCheckReport report = Check();
    // Native runs before "{M}" is replaced, so only the relative part is converted and the medium
    // path stays as P gives it.
    std::string problem = Native(c.problem);
    // Replaces every "{M}" (3 characters) with the medium folder.
    for (std::size_t at; (at = problem.find("{M}")) != std::string::npos;) problem.replace(at, 3, P(""));
    // Exactly one problem: the break must not cause others.
    EXPECT_EQ(report.problems, std::vector<std::string>{problem});
    EXPECT_TRUE(Contains(report.lines, problem));
    // In Text(), each problem is listed under the failed verdict on its own line, indented by two
    // spaces.
    EXPECT_NE(report.Text().find("Result: a run would not start:\n  " + problem + "\n"), std::string::npos)
        << report.Text();
}

// In "TemplateNamedElsewhere", the setting uses a backslash but the expected path "tpl/web.conf"
// is put through Native, so the check reports that path with the system's separator. In
// "ArchiveThatIsNoArchive", dbdir.aes holds 100 bytes of 'x' while the dbdir folder still exists,
// and the archive is what gets reported.
INSTANTIATE_TEST_SUITE_P(
    Cases, RunCheckFault,
    testing::Values(
        FaultCase{"MissingWebServer", [](TempFolder& m) { std::filesystem::remove(m.Fs("server/Apache/Apache.exe")); },
                  "",
                  "Web server program missing: {M}server/Apache/Apache.exe (also looked for "
                  "{M}server/Apache/bin/Apache.exe)"},
        FaultCase{"MissingDatabaseServer",
                  [](TempFolder& m) { std::filesystem::remove(m.Fs("server/mysql/bin/mysqld.exe")); }, "",
                  "Database server program missing: {M}server/mysql/bin/mysqld.exe"},
        FaultCase{"MissingTemplate", [](TempFolder& m) { std::filesystem::remove(m.Fs("server/config_tpl/php.ini")); },
                  "", "Template php.ini missing: {M}server/config_tpl/php.ini"},
        FaultCase{"TemplateNamedElsewhere", nullptr, "[Path]\nPathToHttpdConf=tpl\\web.conf\n",
                  "Template httpd.conf missing: {M}tpl/web.conf"},
        FaultCase{"MissingDocumentRoot", nullptr, "DefaultRoot=site\n", "Document root missing: {M}site"},
        FaultCase{"ArchiveThatIsNoArchive", [](TempFolder& m) { m.Write("dbdir.aes", std::string(100, 'x')); }, "",
                  "Database: encrypted archive {M}dbdir.aes does not open with this launcher's password"}));

// The listener stays alive for the whole test, so the port is still taken when the check runs.
TEST_F(RunCheck, NamesATakenMandatoryPortWithItsMessage) {
    const auto taken = ListenOnLoopback();
    ASSERT_TRUE(taken);
    webPort_ = taken->GetLocalPort().value_or(0);
    // Rewritten after webPort_ changes, because SetUp's settings still hold the free port.
    WriteSettings("PortMandantory=1\n");
    const RunCheckReport report = Check();
    // The message contains the ServerName from the settings, "CheckTest".
    const std::string problem = "Web port: " + std::to_string(webPort_) +
                                " taken and mandatory: Port is already in use. CheckTest can't be started";
    EXPECT_EQ(report.problems, std::vector<std::string>{problem});
}

// The same taken port without PortMandantory=1: the run still counts as working, and one line
// starts "Web port: N taken, ".
TEST_F(RunCheck, ATakenPortThatIsNotMandatoryIsOnlyReported) {
    const auto taken = ListenOnLoopback();
    ASSERT_TRUE(taken);
    webPort_ = taken->GetLocalPort().value_or(0);
    WriteSettings("");
    const RunCheckReport report = Check();
    EXPECT_TRUE(report.RunWouldWork()) << report.Text();
    const std::string prefix = "Web port: " + std::to_string(webPort_) + " taken, ";
    EXPECT_TRUE(std::any_of(report.lines.begin(), report.lines.end(),
                            [&](const std::string& line) { return line.rfind(prefix, 0) == 0; }))
        << report.Text();
}

// Linux programs carry no ".exe": the report names the file that is there, as it would be started.
TEST_F(RunCheck, NamesTheProgramFilesThatAreThere) {
#ifdef _WIN32
    // On Windows, GTEST_SKIP returns before the files below are changed.
    GTEST_SKIP() << "Windows programs are found by their names with .exe only";
#endif
    // Both .exe files are removed. The web program is written under Apache/bin without an
    // extension, and the database program beside where mysqld.exe was.
    std::filesystem::remove(medium_.Fs("server/Apache/Apache.exe"));
    std::filesystem::remove(medium_.Fs("server/mysql/bin/mysqld.exe"));
    medium_.Write("server/Apache/bin/Apache", "web server");
    medium_.Write("server/mysql/bin/mysqld", "database server");
    const RunCheckReport report = Check();
    EXPECT_TRUE(report.RunWouldWork()) << report.Text();
    EXPECT_TRUE(Contains(report.lines, "Web server program: " + P("server/Apache/bin/Apache"))) << report.Text();
    EXPECT_TRUE(Contains(report.lines, "Database server program: " + P("server/mysql/bin/mysqld"))) << report.Text();
}

// On Linux a Windows "Apache.exe" beside the Linux "Apache" is passed over, and the line names
// the file that starts; a Linux program named ".exe" is taken as it is.
TEST_F(RunCheck, NamesTheProgramOfThisSystemBesideAnother) {
    // Skipped where processes carry the .exe extension.
    if (platform::ProcessNamesCarryExeExtension()) GTEST_SKIP() << "Windows starts the .exe as named";
    // The length 8 is given explicitly so that the embedded NUL bytes stay in the string; without
    // it, the text would stop at the first '\0'.
    const std::string windowsProgram = std::string("MZ\x90\0\x03\0\0\0", 8) + "Windows program";
    // The first pass puts this system's program at Apache and a foreign file at Apache.exe. The
    // second pass swaps the two names.
    for (const bool linuxNamedExe : {false, true}) {
        SCOPED_TRACE(linuxNamedExe ? "Linux program named .exe" : "Windows program named .exe");
        const std::string linuxFile = linuxNamedExe ? "server/Apache/Apache.exe" : "server/Apache/Apache";
        const std::string windowsFile = linuxNamedExe ? "server/Apache/Apache" : "server/Apache/Apache.exe";
        // copy_file throws if the target exists, so the file is removed first. In the second pass
        // this removes the Apache.exe written in the first pass; remove on a missing file only
        // returns false.
        std::filesystem::remove(medium_.Fs(linuxFile));
        // /bin/true is a real program of this system, unlike the file written beside it.
        std::filesystem::copy_file("/bin/true", medium_.Fs(linuxFile));
        medium_.Write(windowsFile, windowsProgram);
        const RunCheckReport report = Check();
        EXPECT_TRUE(Contains(report.lines, "Web server program: " + P(linuxFile))) << report.Text();
    }
}

// A key of the system's own section is named with that section, even at its default: it hides
// the plain section's value. The other system's sections count for nothing; sections no
// launcher reads are named.
TEST_F(RunCheck, SaysWhichValuesComeFromTheSystemsSection) {
    // Makes "[http.linux]" and "[database.linux]" this system's sections.
    systemName_ = "linux";
    const std::string web = std::to_string(webPort_);
    // [http] has Port=1, which [http.linux] overrides with the web port. DefaultFile=index.php is
    // at its default but still hides start.php. [http.windows] must change nothing. [PATH.Windows]
    // uses mixed case yet still counts as the other system's section.
    medium_.Write("vur_config.ini", "[http]\nHostName=127.0.0.1\nPort=1\nDefaultFile=start.php\n"
                                    "[http.linux]\nPort=" + web + "\nDefaultFile=index.php\n"
                                    "[http.windows]\nPort=2\nDefaultRoot=win\n"
                                    "[Browser]\nBrowserType=NONE\n[database.linux]\nUseMySQL=0\n"
                                    "[http.macos]\nPort=3\n[nonsense.linux]\n[PATH.Windows]\n");
    const RunCheckReport report = Check();
    // Keeps only the "Changed: " lines, in report order.
    std::vector<std::string> changed;
    std::copy_if(report.lines.begin(), report.lines.end(), std::back_inserter(changed),
                 [](const std::string& line) { return line.rfind("Changed: ", 0) == 0; });
    // Port is listed before HostName although the file names HostName first, so the order follows
    // the check's own order of keys, not the file's.
    EXPECT_EQ(changed, (std::vector<std::string>{
                           "Changed: [http] Port=" + web + " (from [http.linux], default \"7452\")",
                           "Changed: [http] HostName=127.0.0.1 (default \"{local_ip}\")",
                           "Changed: [http] DefaultFile=index.php (from [http.linux], default \"index.php\")",
                           "Changed: [Browser] BrowserType=NONE (default \"\")",
                           "Changed: [database] UseMySQL=0 (from [database.linux], default \"0\")",
                       }));
    // The site address uses the port from [http.linux], not the 1 from [http].
    EXPECT_TRUE(Contains(report.lines, "Site: http://127.0.0.1:" + web + "/index.php")) << report.Text();
    // Sections no launcher reads are named; the other system's are not.
    std::vector<std::string> unknown;
    std::copy_if(report.lines.begin(), report.lines.end(), std::back_inserter(unknown),
                 [](const std::string& line) { return line.rfind("Unknown section", 0) == 0; });
    // [PATH.Windows] is missing from this list: the other system's sections are not reported as
    // unknown.
    EXPECT_EQ(unknown, (std::vector<std::string>{"Unknown section [http.macos]: not read",
                                                 "Unknown section [nonsense.linux]: not read"}));
}

// The manifest of the medium's server bundle: what it lacks is named, each a problem, or one
// line says all is there; another system's bundle is only mentioned.
TEST_F(RunCheck, ComparesTheServerBundleWithTheMachineAndTheMedium) {
    // The bundle needs C library 2.34, the two machine libraries, and two files on the medium.
    // Apache.exe already exists from SetUp; the libapr file does not yet.
    const std::string manifest = "[Bundle]\nSystem=linux\nCLibrary=2.34\nMachineLibraries=libc.so.6,libm.so.6\n"
                                 "Files=server/lib/libapr-1.so.0,server/Apache/Apache.exe\n";
    // The manifest is found as server/<system>-bundle.ini, and the report names it by that
    // relative path.
    medium_.Write("server/linux-bundle.ini", manifest);
    const std::string name = "Server bundle server/linux-bundle.ini: ";
    struct Case {
        const char* what;
        const char* system;
        const char* cLibrary;
        bool libraryThere;
        std::vector<std::string> problems;
        const char* line;  // the one line when nothing is missing
    };
    // In the first row, "2.9" counts as older than "2.34", so versions are compared part by part
    // as numbers (9 < 34), not as text. In the second row, the same manifest checked on "windows"
    // yields no problems and only one line.
    const std::vector<Case> cases = {
        {"too old a C library, a missing library and file", "linux", "2.9", false,
         {name + "needs C library 2.34 or newer, this machine has 2.9", name + "library missing on this machine: libm.so.6",
          name + "file missing on the medium: server/lib/libapr-1.so.0"},
         ""},
        {"another system's bundle", "windows", "", false, {}, "for linux, not this system; not checked"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        systemName_ = c.system;
        cLibraryVersion_ = c.cLibrary;
        // Only libc.so.6 is present, so libm.so.6 is reported missing in the linux row.
        machineLibraries_ = {"libc.so.6"};
        const RunCheckReport report = Check();
        EXPECT_EQ(report.problems, c.problems) << report.Text();
        for (const std::string& problem : c.problems) EXPECT_TRUE(Contains(report.lines, problem));
        // An empty line text means the row expects no summary line.
        if (*c.line) {
            EXPECT_TRUE(Contains(report.lines, name + c.line)) << report.Text();
        }
    }
    // Meets every requirement: version 2.34 equals the minimum, both libraries are present, and
    // the missing file is written.
    systemName_ = "linux";
    cLibraryVersion_ = "2.34";
    machineLibraries_ = {"libc.so.6", "libm.so.6"};
    medium_.Write("server/lib/libapr-1.so.0", "library");
    const RunCheckReport complete = Check();
    EXPECT_TRUE(complete.RunWouldWork()) << complete.Text();
    // The counts come from the manifest: two MachineLibraries entries and two Files entries.
    EXPECT_TRUE(Contains(complete.lines, name + "all there (C library 2.34, at least 2.34; 2 machine libraries, 2 files)"))
        << complete.Text();
}

// The archive is opened with the launcher's password and read, never unpacked.
TEST_F(RunCheck, OpensTheEncryptedArchiveOnlyWithTheRightPassword) {
    // The archive is made from a separate data folder, while dbdir from SetUp is left in place.
    medium_.Write("data/site/t.frm", "table");
    MakeRequest request;
    request.dataFolder = P("data");
    request.output = P("dbdir.aes");
    request.password = "right";
    ASSERT_TRUE(MakeArchive(request).made);
    // Counts every file and folder on the medium. The count is compared after both checks to show
    // that neither one wrote anything.
    const auto before = std::distance(std::filesystem::recursive_directory_iterator(medium_.Fs()), {});

    // With the matching password the archive is reported instead of the dbdir folder, and the run
    // still counts as working.
    const RunCheckReport good = Check("right");
    EXPECT_TRUE(good.RunWouldWork()) << good.Text();
    EXPECT_TRUE(Contains(good.lines, "Database: encrypted archive " + P("dbdir.aes") +
                                         " opens, 3 entries, unpacked into the run folder"))
        << good.Text();
    // A wrong password is the only problem reported.
    const RunCheckReport wrong = Check("wrong");
    EXPECT_EQ(wrong.problems, std::vector<std::string>{"Database: encrypted archive " + P("dbdir.aes") +
                                                       " does not open with this launcher's password"});
    EXPECT_EQ(std::distance(std::filesystem::recursive_directory_iterator(medium_.Fs()), {}), before);
}

TEST_F(RunCheck, NamesTheHostEntryItWouldWriteWithoutWritingIt) {
    // The hosts file lacks an entry for site.test, so the check reports the line it would add.
    medium_.Write("hosts", "127.0.0.1 localhost\n");
    WriteSettings("", "site.test");
    const RunCheckReport report = Check();
    EXPECT_TRUE(Contains(report.lines, "Host entry: \"127.0.0.1 site.test\" added to " + P("hosts") +
                                           "; where that file cannot be written the run uses 127.0.0.1"))
        << report.Text();
    // The file's bytes are unchanged: the check only names the entry.
    EXPECT_EQ(medium_.Read("hosts"), "127.0.0.1 localhost\n");
}

// The launcher itself, copied onto the medium: the report where the user sees it, and the exit code.
TEST_F(RunCheck, LauncherReportsAndEndsWithTheVerdict) {
    // The launcher is copied next to the medium's settings before it is run.
    const std::string launcherName = std::filesystem::path(testing_support::LauncherPath()).filename().string();
    std::filesystem::copy_file(testing_support::LauncherPath(), medium_.Fs(launcherName));
    const std::string launcher = P(launcherName);
    // The broken pass removes the httpd.conf template, and that removal stays for the rest of the
    // test.
    for (const bool broken : {false, true}) {
        if (broken) std::filesystem::remove(medium_.Fs("server/config_tpl/httpd.conf"));
        // The caption is the ServerName "CheckTest" followed by " check".
        const LauncherOutput output = RunLauncherForInformation(launcher, {"-check", "-config", P("vur_config.ini")}, "CheckTest check");
        // An exit code may be absent; the test stops if there is none.
        ASSERT_TRUE(output.exitCode.has_value());
        // 0 means a run would start, 1 means it would not.
        EXPECT_EQ(*output.exitCode, broken ? 1 : 0);
        const std::string verdict = broken ? "Result: a run would not start:\n  Template httpd.conf missing: " +
                                                 P("server/config_tpl/httpd.conf")
                                           : std::string("Result: a run would start");
        EXPECT_NE(output.text.find(verdict), std::string::npos) << output.text;
        // The program line appears in both passes, since only the template is broken.
        EXPECT_NE(output.text.find("Web server program: " + P("server/Apache/Apache.exe")), std::string::npos)
            << output.text;
    }
}

#ifdef _WIN32
// The launcher's process code page is UTF-8 on newer systems (its manifest), yet a settings file
// without a byte-order mark is the machine's ANSI text and one with a UTF-8 mark is UTF-8: both
// name the server with its accent.
TEST_F(RunCheck, LauncherReadsAnAnsiAndAUtf8SettingsFileAlike) {
    // With LOCALE_RETURN_NUMBER the call writes a DWORD into the buffer, whose size is given in
    // wchar_t units.
    DWORD codePage = 0;
    GetLocaleInfoW(LOCALE_SYSTEM_DEFAULT, LOCALE_IDEFAULTANSICODEPAGE | LOCALE_RETURN_NUMBER,
                   reinterpret_cast<wchar_t*>(&codePage), sizeof codePage / sizeof(wchar_t));
    // The first file's single accented byte only means that letter in Windows-1252.
    if (codePage != 1252) GTEST_SKIP() << "the machine's code page is " << codePage << ", not Windows-1252";
    const std::string launcherName = std::filesystem::path(testing_support::LauncherPath()).filename().string();
    std::filesystem::copy_file(testing_support::LauncherPath(), medium_.Fs(launcherName));
    const std::string rest = "\r\n[http]\r\nHostName=127.0.0.1\r\nPort=" + std::to_string(webPort_) +
                             "\r\n[Browser]\r\nBrowserType=NONE\r\n";
    // The same server name in both files: as one Windows-1252 byte without a mark, and as two
    // UTF-8 bytes after the UTF-8 byte-order mark.
    const struct {
        const char* encoding;
        std::string bytes;
    } files[] = {
        {"Windows-1252", "[General]\r\nServerName=Caf\xE9" + rest},
        {"UTF-8 with its mark", "\xEF\xBB\xBF[General]\r\nServerName=Caf\xC3\xA9" + rest},
    };
    for (const auto& file : files) {
        SCOPED_TRACE(file.encoding);
        // Overwrites the settings from the previous pass.
        medium_.Write("vur_config.ini", file.bytes);
        // The expected caption is in UTF-8, so both files must produce the same name.
        const LauncherOutput output =
            RunLauncherForInformation(P(launcherName), {"-check", "-config", P("vur_config.ini")}, "Caf\xC3\xA9 check");
        EXPECT_TRUE(output.fromMessageBox) << "no report captioned with the accented name";
    }
}
#endif

// A medium as a package ships it (TARNEL_TEST_PACKAGED_MEDIUM, a fresh copy the test may change),
// with the packaged launcher beside its settings: the launcher finds them by its own location,
// and its check names exactly what the site developer still has to add, then passes once the
// servers' programs and the database folder are there. scripts/test-packages.sh sets the folder.
TEST(PackagedMedium, LauncherNamesWhatIsMissingThenPasses) {
    // Without the variable, or with an empty value, the test is skipped.
    const std::optional<std::string> folder = platform::GetEnvironmentValue("TARNEL_TEST_PACKAGED_MEDIUM");
    if (!folder || folder->empty()) GTEST_SKIP() << "TARNEL_TEST_PACKAGED_MEDIUM names no packaged medium";
    // The bytes are taken as UTF-8 through u8string, so a non-ASCII folder name is read correctly
    // on Windows too.
    const std::filesystem::path medium = std::filesystem::path(std::u8string(folder->begin(), folder->end()));
    // Absolute path under the medium with the system's separators, as UTF-8 text.
    auto at = [&](const std::string& relative) { return testing_support::Utf8(medium / Native(relative)); };
    const std::string launcherName = std::filesystem::path(testing_support::LauncherPath()).filename().string();
    ASSERT_TRUE(std::filesystem::exists(medium / launcherName)) << "no launcher in " << *folder;

    // No -config is passed: the launcher must find vur_config.ini beside itself.
    const LauncherOutput bare = RunLauncherForInformation(at(launcherName), {"-check"}, "My Site check");
    ASSERT_TRUE(bare.exitCode.has_value());
    // A freshly packaged medium lacks the programs and the database folder, so the check fails
    // with exit code 1.
    EXPECT_EQ(*bare.exitCode, 1) << bare.text;
    // Each expected line is searched for anywhere in the output, not in order.
    for (const std::string& line : std::vector<std::string>{
             "Settings file: " + at("vur_config.ini"), "Template httpd.conf: " + at("server/config_tpl/httpd.conf"),
          "Template php.ini: " + at("server/config_tpl/php.ini"), "Template my.ini: " + at("server/config_tpl/my.ini"),
          "Document root: " + at("htdocs"), "Result: a run would not start:",
          "  Web server program missing: " + at("server/Apache/Apache.exe") + " (also looked for " +
              at("server/Apache/bin/Apache.exe") + ")",
          "  Database server program missing: " + at("server/mysql/bin/mysqld"),
          "  Database folder missing: " + at("dbdir/")})
        EXPECT_NE(bare.text.find(line), std::string::npos) << line << "\n" << bare.text;

    // Adds what the site developer still had to add: both program folders and an empty dbdir
    // folder.
    std::filesystem::create_directories(medium / "server/Apache/bin");
    std::filesystem::create_directories(medium / "server/mysql/bin");
    std::filesystem::create_directories(medium / "dbdir");
    for (const char* program : {"server/Apache/bin/Apache.exe", "server/mysql/bin/mysqld.exe"}) {
        // The temporary stream writes the text and closes the file at the end of the statement.
        std::ofstream(medium / program) << "stand-in";
    }
    // The same launcher and arguments again, now that the missing parts are present.
    const LauncherOutput completed = RunLauncherForInformation(at(launcherName), {"-check"}, "My Site check");
    ASSERT_TRUE(completed.exitCode.has_value());
    EXPECT_EQ(*completed.exitCode, 0) << completed.text;
    // The web program is found under Apache/bin, where it was just written.
    EXPECT_NE(completed.text.find("Web server program: " + at("server/Apache/bin/Apache.exe")), std::string::npos)
        << completed.text;
    EXPECT_NE(completed.text.find("Result: a run would start"), std::string::npos) << completed.text;
}

}  // namespace
