// Command lines, site address and stop sequence of the web and database server controllers.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include <filesystem>

#include "platform/filesystem.h"
#include "servers/admin_option_file.h"
#include "servers/mysql_server.h"
#include "support/temp_folder.h"
#include "support/fake_clock.h"
#include "servers/web_server_control.h"

namespace {

// Writes a path the way the system does: the tables below use "/" for readability.
std::string Native(std::string path) {
    for (char& c : path)
        if (c == '/') c = platform::FolderSeparator();
    return path;
}

TEST(WebServerControl, ProgramIsTheConfiguredFileElseTheBinLayout) {
    const std::string base = Native("/m/");
    const auto only = [](std::string existing) {
        return [existing](const std::string& path) { return path == existing; };
    };
    EXPECT_EQ(WebServerProgram(base, Native("server/Apache/Apache.exe"), only(Native("/m/server/Apache/Apache.exe"))),
              Native("/m/server/Apache/Apache.exe"));
    // Neither exists: the fallback is started anyway, and the runner reports it.
    EXPECT_EQ(WebServerProgram(base, Native("server/Apache/Apache.exe"), only("")),
              Native("/m/server/Apache/bin/Apache.exe"));
}

TEST(WebServerControl, CommandLineQuotesTheProgramAndTheConfigurationFile) {
    EXPECT_EQ(WebServerCommandLine(Native("/m/server/Apache/Apache.exe"), Native("/t/conf")),
              Native("\"/m/server/Apache/Apache.exe\" -f \"/t/conf/httpd.conf\""));
}

TEST(WebServerControl, SiteUrl) {
    struct Case {
        const char* host;
        int port;
        const char* defaultFile;
        const char* urlParam;
        const char* expected;
    };
    const std::vector<Case> cases = {
        {"localhost", 80, "index.php", "", "http://localhost/index.php"},
        {"localhost", 7452, "index.php", "", "http://localhost:7452/index.php"},
        {"localhost", 80, "index.php", "lang=de", "http://localhost/index.php?lang=de"},
        {"localhost", 80, "index.php?page=1", "lang=de", "http://localhost/index.php?page=1&lang=de"},
        {"127.0.0.1", 8080, "", "", "http://127.0.0.1:8080/"},
        {"127.0.0.1", 0, "", "a=1", "http://127.0.0.1:0/?a=1"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SiteUrl(c.host, c.port, c.defaultFile, c.urlParam), c.expected)
            << c.host << " " << c.port << " " << c.defaultFile << " " << c.urlParam;

    CSettings settings;
    settings.HostName = "localhost";
    settings.DefaultFile = "index.php";
    CWebServerControl control(settings);
    EXPECT_EQ(control.GetSiteUrl(), "http://localhost:0/index.php") << "no port before Start";
}

TEST(Descramble, ShiftsEachCharacterByThePassPhrase) {
    EXPECT_EQ(DescrambleText("", kCredentialPassPhrase), "");
    // (t - k + 48) mod 256 with the phrase's first letters 'Y' 'o' 'b'.
    const std::string scrambled = {static_cast<char>('r' + 'Y' - 48), static_cast<char>('o' + 'o' - 48),
                                   static_cast<char>('o' + 'b' - 48)};
    EXPECT_EQ(DescrambleText(scrambled, kCredentialPassPhrase), "roo");
    // Wraps below 0 and above 255, and the key repeats after its 25 characters.
    EXPECT_EQ(DescrambleText(std::string(1, '\0'), "1"), std::string(1, '\xFF'));
    EXPECT_EQ(DescrambleText("\xFF", "\x01"), std::string(1, '\x2E'));
    EXPECT_EQ(DescrambleText("abab", "ab"), "0000");
    EXPECT_EQ(DescrambleText(std::string(26, 'Z'), kCredentialPassPhrase).substr(25),
              DescrambleText("Z", kCredentialPassPhrase));
}

// Scrambles as the tool that writes the string table does: the inverse of DescrambleText.
std::string Scramble(const std::string& clear) {
    const std::string key = kCredentialPassPhrase;
    std::string out(clear.size(), '\0');
    for (std::size_t i = 0; i < clear.size(); ++i)
        out[i] = static_cast<char>((static_cast<unsigned char>(clear[i]) +
                                    static_cast<unsigned char>(key[i % key.size()]) - 48u) & 0xFFu);
    return out;
}

// The server's command line names only the user; the tool's credentials go to its option file,
// quoted and escaped as option files read them. Where the server's "--user" is a system account
// (Linux) it gets the account the launcher chose, never the stored database user nor root.
TEST(DatabaseCommandLines, CredentialArguments) {
    struct Case {
        StoredCredentials stored;
        const char* windowsServer;
        const char* adminSection;
    };
    const std::vector<Case> cases = {
        {{"NONE", "NONE"}, " --user=root", "[client]\nuser=\"root\"\n"},
        {{"none", "secret"}, " --user=root", "[client]\nuser=\"root\"\n"},
        {{Scramble("web"), "NONE"}, " --user=web", "[client]\nuser=\"web\"\npassword=\"\"\n"},
        {{Scramble("web"), Scramble("pw")}, " --user=web", "[client]\nuser=\"web\"\npassword=\"pw\"\n"},
        {{Scramble("web"), Scramble("a\\b\"c#d e\n")}, " --user=web",
         "[client]\nuser=\"web\"\npassword=\"a\\\\b\\\"c#d e\\n\"\n"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ServerUserArgument(c.stored, false, "www-data"), c.windowsServer);
        EXPECT_EQ(ServerUserArgument(c.stored, true, "www-data"), " --user=www-data");
        EXPECT_EQ(ServerUserArgument(c.stored, true, ""), "");
        EXPECT_EQ(AdminCredentialSection(c.stored), c.adminSection);
    }
    // The shipped string table stores neither.
    EXPECT_EQ(ServerUserArgument(LoadStoredCredentials(), false, ""), " --user=root");
}

TEST(DatabaseCommandLines, ProgramByVersion) {
    EXPECT_EQ(DatabaseServerProgramName(2, 4), "mysqld-nt.exe");
    EXPECT_EQ(DatabaseServerProgramName(2, 3), "mysqld-nt.exe");
    EXPECT_EQ(DatabaseServerProgramName(2, 5), "mysqld.exe");
    EXPECT_EQ(DatabaseServerProgramName(2, 10), "mysqld.exe");
    EXPECT_EQ(DatabaseServerProgramName(1, 4), "mysqld.exe");
}

TEST(DatabaseCommandLines, StartAndStop) {
    DatabaseCommandParts parts{Native("E:/"), Native("server/mysql/bin"), Native("server/mysql/share"),
                               "--skip-innodb", Native("C:/T/"), 3306};
    EXPECT_EQ(DatabaseStartCommandLine(parts, "mysqld.exe", " --user=root"),
              Native("\"E:/server/mysql/bin/mysqld.exe\" --defaults-file=\"C:/T//my.ini\" --port=3306 --skip-innodb"
                     " --language=\"E:/server/mysql/share/english\" --user=root"));
    EXPECT_EQ(DatabaseStopCommandLine(parts),
              Native("\"E:/server/mysql/bin/mysqladmin.exe\" --defaults-file=\"C:/T//admin-client.ini\" -s --port=3306"
                     " shutdown"));
    // An empty MySQLCmd leaves two blanks; no free port gives port 0.
    parts.mySqlCmd = "";
    parts.port = 0;
    EXPECT_NE(DatabaseStartCommandLine(parts, "mysqld.exe", "").find("--port=0  --language="), std::string::npos);
}

// A database server as scripted, on the test's clock: it answers on its port from a given time,
// and ends a given time after its tool asked it to (or never). What the controller asks for is
// logged with the time it asked.
class RecordingActions : public DatabaseServerActions {
public:
    struct Script {
        bool programExists = true;
        std::uint64_t answersFromMs = 0;                // UINT64_MAX: never answers
        std::optional<std::uint64_t> endsAfterToolMs;  // nullopt: ignores its tool
        bool goneBeforeTheStop = false;
        std::uint32_t startedId = 4242;
    };
    RecordingActions(Script script, std::vector<std::string>& log, platform::Clock& clock)
        : script_(std::move(script)), log_(log), clock_(clock) {}

    bool FileExists(const std::string& path) override {
        log_.push_back("exists " + path);
        return script_.programExists;
    }
    std::uint32_t StartServer(const std::string& commandLine) override {
        log_.push_back("start " + commandLine);
        return script_.startedId;
    }
    void RunAdminTool(const std::string& commandLine) override {
        Log("admin " + commandLine);
        const std::string option = "--defaults-file=\"";
        const auto file = commandLine.find(option) + option.size();
        optionFileSeen = ReadOptionFile(commandLine.substr(file, commandLine.find('"', file) - file));
        if (script_.endsAfterToolMs) endsAtMs_ = clock_.NowMs() + *script_.endsAfterToolMs;
    }
    bool PortAnswers(int port) override { return port == kPort && Runs() && clock_.NowMs() >= script_.answersFromMs; }
    bool ProcessRuns(std::uint32_t processId) override { return processId == script_.startedId && Runs(); }
    void EndServer(const std::string& programName, const std::string& launcherFolder) override {
        Log("end " + programName + " in " + launcherFolder);
        ended_ = true;
    }

    static constexpr int kPort = 7188;
    std::string optionFileSeen;  // what the tool's option file held when the tool ran

    static std::string ReadOptionFile(const std::string& path) {
        std::string text;
        platform::UniqueFile file = platform::OpenFile(path, "rb");
        for (int c; file && (c = std::fgetc(file.get())) != EOF;) text += static_cast<char>(c);
        return text;
    }

private:
    bool Runs() const { return !script_.goneBeforeTheStop && !ended_ && (!endsAtMs_ || clock_.NowMs() < *endsAtMs_); }
    void Log(const std::string& line) { log_.push_back(line + " @" + std::to_string(clock_.NowMs())); }

    Script script_;
    std::vector<std::string>& log_;
    platform::Clock& clock_;
    std::optional<std::uint64_t> endsAtMs_;
    bool ended_ = false;
};

// The server class stops its server the one way shutdown and recovery do: the server gets the
// stop wait to answer, its tool is asked once, it gets the stop wait to end, then it is ended.
TEST(DatabaseServer, StopSequence) {
    struct Case {
        const char* name;
        std::uint64_t answersFromMs;
        std::optional<std::uint64_t> endsAfterToolMs;
        bool goneBeforeTheStop;
        bool started;
        std::vector<std::string> expected;  // "admin" and "end" with the time they came
        DatabaseStopResult result;
    };
    constexpr std::uint64_t never = UINT64_MAX;
    const std::vector<Case> cases = {
        {"gone before the stop: nothing runs", 0, 300, true, true, {}, DatabaseStopResult::WasGone},
        {"answers and stops on request", 0, 300, false, true, {"admin @0"}, DatabaseStopResult::Stopped},
        {"just started: the tool waits until it answers", 2000, 100, false, true, {"admin @2000"},
         DatabaseStopResult::Stopped},
        {"ignores the tool: ended after the stop wait", 0, std::nullopt, false, true, {"admin @0", "end @10000"},
         DatabaseStopResult::Ended},
        {"never answers: no tool, ended after the stop wait", never, std::nullopt, false, true, {"end @10000"},
         DatabaseStopResult::Ended},
        {"not started by this launcher, yet something answers: asked, then ended", 0, std::nullopt, false, false,
         {"admin @0", "end @10000"}, DatabaseStopResult::Ended},
        {"not started, nothing answers: nothing runs", never, std::nullopt, false, false, {},
         DatabaseStopResult::WasGone},
    };
    CSettings settings;
    settings.PathToMySqlBin = Native("server/mysql/bin");
    settings.PathToMySqlShare = Native("server/mysql/share");
    for (const auto& c : cases) {
        tarnel::test::FakeClock clock;
        std::vector<std::string> log;
        RecordingActions::Script script;
        script.answersFromMs = c.answersFromMs;
        script.endsAfterToolMs = c.endsAfterToolMs;
        script.goneBeforeTheStop = c.goneBeforeTheStop;
        CMySQLServer server(settings, RecordingActions::kPort, std::make_unique<RecordingActions>(script, log, clock),
                            Native("/m/"), "mysqld.exe");
        if (c.started) server.Start(Native("/t"));
        log.clear();
        EXPECT_EQ(server.Stop(clock), c.result) << c.name;
        std::vector<std::string> kinds;
        for (const auto& line : log) {
            kinds.push_back(line.substr(0, line.find(' ')) + line.substr(line.rfind(' ')));
            if (line.rfind("admin", 0) == 0) {
                EXPECT_NE(line.find(Native("/m/server/mysql/bin/mysqladmin")), std::string::npos) << line;
                EXPECT_NE(line.find("--port=7188"), std::string::npos) << line;
            } else {
                EXPECT_EQ(line.substr(0, line.rfind(' ')), "end mysqld.exe in " + Native("/m/")) << c.name;
            }
        }
        EXPECT_EQ(kinds, c.expected) << c.name;
    }
}

// The tool finds the run's my.ini and the credentials in its option file, which is its owner's
// only while the stop runs and gone once it is over; no credential is on its command line.
TEST(DatabaseServer, StopHandsTheCredentialsOverInAPrivateFileThatGoesAfterTheStop) {
    TempFolder folder;
    folder.Write("my.ini", "[client]\nhost=127.0.0.1\n[mysqld]\nport=1");
    CSettings settings;
    settings.PathToMySqlBin = Native("server/mysql/bin");
    tarnel::test::FakeClock clock;
    std::vector<std::string> log;
    RecordingActions::Script script;
    script.endsAfterToolMs = 300;
    auto actions = std::make_unique<RecordingActions>(script, log, clock);
    RecordingActions& seen = *actions;
    CMySQLServer server(settings, RecordingActions::kPort, std::move(actions), Native("/m/"), "mysqld.exe");
    server.Start(folder.Path());
    EXPECT_EQ(server.Stop(clock), DatabaseStopResult::Stopped);
    EXPECT_EQ(seen.optionFileSeen, "[client]\nhost=127.0.0.1\n[mysqld]\nport=1\n[client]\nuser=\"root\"\n");
    for (const auto& line : log) {
        if (line.rfind("admin", 0) == 0) {
            EXPECT_EQ(line.find("--user"), std::string::npos) << line;
        }
    }
    EXPECT_FALSE(folder.Exists("admin-client.ini"));
    EXPECT_TRUE(folder.Exists("my.ini"));
}

TEST(DatabaseServer, OptionFileIsItsOwnersOnly) {
    TempFolder folder;
    const AdminOptionFile options(folder.Path(), {"NONE", "NONE"});
    ASSERT_TRUE(options.Written());
    if (platform::FolderSeparator() == '/') {
        const auto others = std::filesystem::perms::group_all | std::filesystem::perms::others_all;
        EXPECT_EQ(std::filesystem::status(options.Path()).permissions() & others, std::filesystem::perms::none);
    }
}

TEST(DatabaseServer, StartRunsNothingWithoutTheProgram) {
    CSettings settings;
    settings.PathToMySqlBin = Native("server/mysql/bin");
    std::vector<std::string> log;
    tarnel::test::FakeClock clock;
    RecordingActions::Script missing;
    missing.programExists = false;
    CMySQLServer server(settings, 3306, std::make_unique<RecordingActions>(missing, log, clock),
                        Native("/m/"), "mysqld.exe");
    server.Start(Native("/t"));
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0], "exists " + Native("/m/server/mysql/bin/mysqld.exe"));
    EXPECT_EQ(server.ProcessId(), 0u);
}

}  // namespace

// The fallback end of a database server that ignores its tool touches only a process whose
// program lies in the launcher's folder: a server of the same name elsewhere keeps running.
#include <filesystem>

#include "support/temp_folder.h"
#include "support/test_paths.h"
#include "unit/servers/process_test_support.h"

namespace {

TEST(DatabaseServer, FallbackEndsOnlyTheServerInsideTheLauncherFolder) {
    const std::string exe = platform::ProcessNamesCarryExeExtension() ? ".exe" : "";
    const std::string name = "tarnel_dbstub";
    TempFolder temp;
    std::filesystem::create_directories(temp.Fs("medium"));
    std::filesystem::create_directories(temp.Fs("elsewhere"));
    const std::filesystem::path helper = std::filesystem::path(testing_support::HelperDir()) /
                                         ("tarnel_sleep_ms" + exe);
    for (const char* folder : {"medium", "elsewhere"})
        std::filesystem::copy_file(helper, temp.Fs(std::string(folder) + "/" + name + exe));

    // The machine's own server of that name, started first so it comes first in the list.
    CProgramRunner outside;
    ASSERT_TRUE(outside.Run("\"" + temp.Path("elsewhere/" + name + exe) + "\"", "30000",
                            CProgramRunner::kReturnAtOnce, false, 0));
    CProgramRunner inside;
    ASSERT_TRUE(inside.Run("\"" + temp.Path("medium/" + name + exe) + "\"", "30000",
                           CProgramRunner::kReturnAtOnce, false, 0));
    ASSERT_TRUE(WaitUntil([&] {
        return tarnel::test::IsListed(outside.GetProcessId()) && tarnel::test::IsListed(inside.GetProcessId());
    }, 10000));

    RealDatabaseServerActions()->EndServer(name + ".exe", temp.Path("medium/"));

    EXPECT_TRUE(WaitUntil([&] { return !tarnel::test::IsListed(inside.GetProcessId()); }, 10000));
    EXPECT_TRUE(tarnel::test::IsListed(outside.GetProcessId())) << "a process outside the launcher's folder";
    outside.KillProcessTree();
    inside.KillProcessTree();
}

}  // namespace
