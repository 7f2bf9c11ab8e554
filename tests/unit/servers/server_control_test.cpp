// Command lines, site address and stop sequence of the web and database server controllers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/filesystem.h"
#include "servers/mysql_server.h"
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

TEST(WebServerControl, CommandLineQuotesOnlyTheConfigurationFile) {
    EXPECT_EQ(WebServerCommandLine(Native("/m/server/Apache/Apache.exe"), Native("/t/conf")),
              Native("/m/server/Apache/Apache.exe -f \"/t/conf/httpd.conf\""));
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

TEST(DatabaseCommandLines, CredentialArguments) {
    struct Case {
        StoredCredentials stored;
        const char* server;
        const char* admin;
    };
    const std::vector<Case> cases = {
        {{"NONE", "NONE"}, " --user=root", " --user=root"},
        {{"none", "secret"}, " --user=root", " --user=root"},
        {{Scramble("web"), "NONE"}, " --user=web", " --user=web --password="},
        {{Scramble("web"), Scramble("pw")}, " --user=web", " --user=web --password=pw"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ServerUserArgument(c.stored), c.server);
        EXPECT_EQ(AdminCredentialArgument(c.stored), c.admin);
    }
    // The shipped string table stores neither.
    EXPECT_EQ(ServerUserArgument(LoadStoredCredentials()), " --user=root");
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
              Native("E:/server/mysql/bin/mysqld.exe --defaults-file=\"C:/T//my.ini\" --port=3306 --skip-innodb"
                     " --language=\"E:/server/mysql/share/english\" --user=root"));
    EXPECT_EQ(DatabaseStopCommandLine(parts, " --user=root"),
              Native("E:/server/mysql/bin/mysqladmin.exe --defaults-file=\"C:/T//my.ini\" -s --port=3306"
                     " --user=root shutdown"));
    // An empty MySQLCmd leaves two blanks; no free port gives port 0.
    parts.mySqlCmd = "";
    parts.port = 0;
    EXPECT_NE(DatabaseStartCommandLine(parts, "mysqld.exe", "").find("--port=0  --language="), std::string::npos);
    EXPECT_NE(DatabaseStopCommandLine(parts, " --user=u --password=").find("--password= shutdown"),
              std::string::npos);
}

// Records what the controller asks for; the port answers as scripted.
class RecordingActions : public DatabaseServerActions {
public:
    struct Script {
        bool programExists = true;
        std::vector<bool> portAnswers;  // one value per probe, the last repeats
        std::uint32_t startedId = 4242;
    };
    RecordingActions(Script script, std::vector<std::string>& log) : script_(std::move(script)), log_(log) {}

    bool FileExists(const std::string& path) override {
        log_.push_back("exists " + path);
        return script_.programExists;
    }
    std::uint32_t StartServer(const std::string& commandLine) override {
        log_.push_back("start " + commandLine);
        return script_.startedId;
    }
    void RunAdminTool(const std::string& commandLine) override { log_.push_back("admin " + commandLine); }
    bool PortAnswers(int port) override {
        const bool answers = script_.portAnswers.empty() ? false
                             : probes_ < script_.portAnswers.size() ? script_.portAnswers[probes_]
                                                                     : script_.portAnswers.back();
        ++probes_;
        log_.push_back("probe " + std::to_string(port) + (answers ? " answers" : " silent"));
        return answers;
    }
    bool WaitForEnd(std::uint32_t processId, std::uint64_t limitMs) override {
        log_.push_back("wait " + std::to_string(processId) + " " + std::to_string(limitMs));
        return true;
    }
    void EndServer(const std::string& programName, const std::string& launcherFolder) override {
        log_.push_back("end " + programName + " in " + launcherFolder);
    }

private:
    Script script_;
    std::size_t probes_ = 0;
    std::vector<std::string>& log_;
};

struct StopCase {
    const char* name;
    RecordingActions::Script script;
    bool started;
    std::vector<std::string> expectedKinds;  // first word of each logged step of Stop
};

TEST(DatabaseServer, StopSequence) {
    const std::vector<StopCase> cases = {
        {"nothing answers: nothing runs", {true, {false}}, true, {"probe"}},
        {"stops on request", {true, {true, false}}, true, {"probe", "admin", "wait", "probe"}},
        {"ignores the tool: ended after the wait", {true, {true, true}}, true,
         {"probe", "admin", "wait", "probe", "end"}},
        {"not started by us: no wait", {true, {true, true}}, false, {"probe", "admin", "probe", "end"}},
    };
    CSettings settings;
    settings.PathToMySqlBin = Native("server/mysql/bin");
    settings.PathToMySqlShare = Native("server/mysql/share");
    for (const auto& c : cases) {
        std::vector<std::string> log;
        CMySQLServer server(settings, 7188, std::make_unique<RecordingActions>(c.script, log), Native("/m/"),
                            "mysqld.exe");
        if (c.started) server.Start(Native("/t"));
        log.clear();
        server.Stop();
        std::vector<std::string> kinds;
        for (const auto& line : log) kinds.push_back(line.substr(0, line.find(' ')));
        EXPECT_EQ(kinds, c.expectedKinds) << c.name;
        for (const auto& line : log) {
            if (line.rfind("wait", 0) == 0) {
                EXPECT_EQ(line, "wait 4242 10000") << c.name;
            } else if (line.rfind("end", 0) == 0) {
                EXPECT_EQ(line, "end mysqld.exe in " + Native("/m/")) << c.name;
            } else if (line.rfind("probe", 0) == 0) {
                EXPECT_EQ(line.substr(0, 10), "probe 7188") << c.name;
            }
        }
    }
}

TEST(DatabaseServer, StartRunsNothingWithoutTheProgram) {
    CSettings settings;
    settings.PathToMySqlBin = Native("server/mysql/bin");
    std::vector<std::string> log;
    CMySQLServer server(settings, 3306, std::make_unique<RecordingActions>(RecordingActions::Script{false, {}}, log),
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
