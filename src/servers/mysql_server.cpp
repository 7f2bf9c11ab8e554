/*
 * Starts and stops the run's database server. CMySQLServer builds the start command line from the
 * settings, the launcher folder and the stored credentials, and starts the program through
 * DatabaseServerActions. Stop wraps the same actions in OwnServerSteps and hands them to
 * StopDatabaseServerInTime, which asks the admin tool through an option file and ends the process
 * tree only as the last step. Start must come before Stop, because it sets configFolder_ and
 * processId_. The free functions only build strings and credentials, while RealActions carries out
 * the actions with real processes and ports.
 */
#include "servers/mysql_server.h"

#include <cctype>
#include <functional>
#include <optional>

#include "config/path_macros.h"
#include "servers/admin_option_file.h"
#include "support/folders.h"
#include "platform/database_account.h"
#include "platform/filesystem.h"
#include "platform/process.h"
#include "platform/resources.h"
#include "resource_ids.h"
#include "servers/process_enumeration.h"
#include "servers/program_file.h"
#include "servers/system_version.h"
#include "servers/wait_process_end.h"
#include "support/socket.h"
#include "support/trace.h"

namespace {

// Compares with "NONE" regardless of case: "none" and "None" match, "NONE " does not.
bool IsNone(const std::string& text) {
    static const std::string none = "NONE";
    if (text.size() != none.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i)
        if (std::toupper(static_cast<unsigned char>(text[i])) != none[i]) return false;
    return true;
}

std::string Separator() { return std::string(1, platform::FolderSeparator()); }

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

// The stop command's tool beside the server program.
const char* const kAdminToolName = "mysqladmin.exe";

bool StartsWithPath(const std::string& path, const std::string& folder) {
    // Compares the prefix byte by byte, folding case only when ProcessNamesCarryExeExtension is
    // true. An empty folder never matches.
    if (folder.empty() || path.size() < folder.size()) return false;
    // Windows paths compare without regard to case; on Linux the system reports the path as it
    // was started, so an exact comparison is right there too for the launcher's own folder.
    for (std::size_t i = 0; i < folder.size(); ++i) {
        const auto a = static_cast<unsigned char>(path[i]);
        const auto b = static_cast<unsigned char>(folder[i]);
        if (platform::ProcessNamesCarryExeExtension() ? std::tolower(a) != std::tolower(b) : a != b)
            return false;
    }
    return true;
}

class RealActions : public DatabaseServerActions {
public:
    // Both runners log to the same output file and start in their program's folder.
    explicit RealActions(const std::string& outputFile) {
        server_.SetOutputFile(outputFile);
        admin_.SetOutputFile(outputFile);
        server_.SetStartInProgramFolder(true);
        admin_.SetStartInProgramFolder(true);
    }

    bool FileExists(const std::string& path) override { return ProgramFileExists(path); }

    std::uint32_t StartServer(const std::string& commandLine) override {
        // A failed start yields process id 0, which OwnServerSteps reads as having no process of
        // its own.
        if (!server_.Run(commandLine, "", CProgramRunner::kReturnAtOnce, false, 0)) return 0;
        return server_.GetProcessId();
    }

    void RunAdminTool(const std::string& commandLine) override {
        admin_.Run(commandLine, "", CProgramRunner::kReturnAtOnce, false, 0);
    }

    bool PortAnswers(int port) override { return IsPortInUse("127.0.0.1", port); }

    // An ended child that was not reaped yet has no executable any more.
    bool ProcessRuns(std::uint32_t processId) override { return !platform::ProcessExecutablePath(processId).empty(); }

    void EndServer(const std::string& programName, const std::string& launcherFolder) override {
        // The tree this runner started is killed first. Then a process with the given name inside
        // the launcher folder is ended as well, which reaches a server this runner did not start.
        server_.KillProcessTree();
        EndNamedProcessInside(programName, launcherFolder);
    }

private:
    // The first process of that name whose executable lies in the launcher's folder: a server
    // of the machine's own, or another user's, is never touched.
    static void EndNamedProcessInside(const std::string& programName, const std::string& folder) {
        const platform::ProcessList list = platform::ListProcesses({platform::ProcessInterface::Psapi});
        for (const auto& row : list.rows) {
            if (!ProcessNameMatches(row.name, programName) || !StartsWithPath(row.path, folder)) continue;
            WriteLog(kTraceFile, "database server still answers: ending process %u", static_cast<unsigned>(row.id));
            // Only the first match is ended, and the search stops there.
            platform::TerminateProcessById(row.id, 0);
            return;
        }
    }

    CProgramRunner server_;
    CProgramRunner admin_;
};

}  // namespace

// Each output byte is the input byte minus the key byte at the same position (the key repeats),
// plus 48, kept to eight bits. With a key of length 3, the fourth byte uses the first key byte
// again.
std::string DescrambleText(const std::string& text, const std::string& key) {
    if (key.empty()) return text;
    std::string result(text.size(), '\0');
    for (std::size_t i = 0; i < text.size(); ++i) {
        const unsigned t = static_cast<unsigned char>(text[i]);
        const unsigned k = static_cast<unsigned char>(key[i % key.size()]);
        result[i] = static_cast<char>((t - k + 48u) & 0xFFu);
    }
    return result;
}

StoredCredentials LoadStoredCredentials() {
    // Both values come from the program's string resources; IsNone and DescrambleText below decide
    // how they are read.
    return {platform::LoadResourceString(IDS_DB_USER), platform::LoadResourceString(IDS_DB_PASSWORD)};
}

std::string ServerUserArgument(const StoredCredentials& credentials, bool userIsSystemAccount,
                               const std::string& systemAccount) {
    // With system accounts, --user names the account passed in, and there is no argument when that
    // is empty. Otherwise a stored user of "NONE" means root, and any other user is unscrambled
    // with the pass phrase. Each non-empty result starts with a blank so it can be appended.
    if (userIsSystemAccount) return systemAccount.empty() ? "" : " --user=" + systemAccount;
    if (IsNone(credentials.user)) return " --user=root";
    return " --user=" + DescrambleText(credentials.user, kCredentialPassPhrase);
}

ClearCredentials AdminCredentials(const StoredCredentials& credentials) {
    // A stored user of "NONE" gives root with no password at all. A stored password of "NONE"
    // gives an empty password, which is still written.
    if (IsNone(credentials.user)) return {"root", std::nullopt};
    return {DescrambleText(credentials.user, kCredentialPassPhrase),
            IsNone(credentials.password) ? "" : DescrambleText(credentials.password, kCredentialPassPhrase)};
}

std::string DatabaseServerProgramName(std::uint32_t platformId, std::uint32_t majorVersion) {
    // An NT platform with major version 3 or 4 gets mysqld-nt.exe; every other version gets
    // mysqld.exe.
    const bool oldNt = platformId == CSystemVersion::kPlatformNt && (majorVersion == 3 || majorVersion == 4);
    return oldNt ? "mysqld-nt.exe" : "mysqld.exe";
}

std::string DatabaseStartCommandLine(const DatabaseCommandParts& parts, const std::string& programName,
                                     const std::string& userArgument) {
    const std::string s = Separator();
    // Programs are quoted: a medium path with blanks must not start what its first word names.
    return Quoted(parts.launcherFolder + parts.pathToMySqlBin + s + programName) + " --defaults-file=" +
           Quoted(parts.configFolder + s + "my.ini") + " --port=" + std::to_string(parts.port) + " " +
           parts.mySqlCmd + " --language=" +
           Quoted(parts.launcherFolder + parts.pathToMySqlShare + s + "english") + userArgument;
}

std::string DatabaseAdminToolPath(const DatabaseCommandParts& parts) {
    return parts.launcherFolder + parts.pathToMySqlBin + Separator() + kAdminToolName;
}

bool IsDatabaseAdminToolOf(const std::string& tool, const std::string& launcherFolder) {
    const std::string name = kAdminToolName;
    // Accepts the path only if it lies under launcherFolder, contains no "..", and ends in a
    // separator followed by exactly mysqladmin.exe. "<folder>\bin\mysqladmin.exe" passes;
    // "<folder>\bin\xmysqladmin.exe" does not. The size check first keeps the separator's index
    // inside the string.
    if (tool.size() < launcherFolder.size() + name.size() || !StartsWithPath(tool, launcherFolder)) return false;
    if (tool.find("..") != std::string::npos) return false;
    const char before = tool[tool.size() - name.size() - 1];
    return (before == '/' || before == '\\') && tool.compare(tool.size() - name.size(), name.size(), name) == 0;
}

std::string DatabaseAdminStopCommandLine(const std::string& adminTool, const std::string& configFolder, int port) {
    // The credentials come from the option file named by --defaults-file, so they never appear on
    // the command line.
    return Quoted(adminTool) + " --defaults-file=" + Quoted(AdminOptionFilePath(configFolder)) + " -s --port=" +
           std::to_string(port) + " shutdown";
}

std::string DatabaseStopCommandLine(const DatabaseCommandParts& parts) {
    return DatabaseAdminStopCommandLine(DatabaseAdminToolPath(parts), parts.configFolder, parts.port);
}

std::unique_ptr<DatabaseServerActions> RealDatabaseServerActions(const std::string& outputFile) {
    return std::make_unique<RealActions>(outputFile);
}

namespace {

std::string ProgramForThisSystem() {
    const auto version = platform::ReadOsVersion();
    // When the OS version cannot be read, the plain program name is used.
    return version ? DatabaseServerProgramName(version->platformId, version->major) : "mysqld.exe";
}

}  // namespace

CMySQLServer::CMySQLServer(const CSettings& settings, int port, const std::string& outputFile)
    : CMySQLServer(settings, port, RealDatabaseServerActions(outputFile), GetLauncherFolder(), ProgramForThisSystem()) {}

CMySQLServer::CMySQLServer(const CSettings& settings, int port, std::unique_ptr<DatabaseServerActions> actions,
                           std::string launcherFolder, std::string programName)
    : settings_(settings),
      port_(port),
      actions_(std::move(actions)),
      launcherFolder_(std::move(launcherFolder)),
      programName_(std::move(programName)) {}

CMySQLServer::~CMySQLServer() = default;

DatabaseCommandParts CMySQLServer::CommandParts() const {
    return {launcherFolder_, settings_.PathToMySqlBin, settings_.PathToMySqlShare,
            settings_.MySQLCmd, configFolder_, port_};
}

void CMySQLServer::Start(const std::string& configFolder, const std::string& systemAccount) {
    configFolder_ = configFolder;
    // Joined the same way as in DatabaseStartCommandLine, so the check looks at the file that
    // would be started.
    const std::string program = launcherFolder_ + settings_.PathToMySqlBin + Separator() + programName_;
    // A missing program returns before any start and leaves processId_ as it was.
    if (!actions_->FileExists(program)) {
        WriteLog(kTraceFile, "database server program not found: %s", program.c_str());
        return;
    }
    const std::string commandLine =
        DatabaseStartCommandLine(CommandParts(), programName_,
                                 ServerUserArgument(LoadStoredCredentials(), platform::DatabaseUserIsSystemAccount(),
                                                    systemAccount));
    processId_ = actions_->StartServer(commandLine);
}

namespace {

// The stop policy's steps for the server this object started. Without a process of its own (the
// program was missing, or it could not start) a server that answers on the port stands for it.
class OwnServerSteps : public DatabaseStopSteps {
public:
    OwnServerSteps(DatabaseServerActions& actions, std::uint32_t processId, int port, std::function<void()> askTool,
                   std::function<void()> endTree)
        : actions_(actions), processId_(processId), port_(port), askTool_(std::move(askTool)), endTree_(std::move(endTree)) {}
    // Without a process id, a server that answers on the port counts as running.
    bool ServerRuns() override { return processId_ != 0 ? actions_.ProcessRuns(processId_) : actions_.PortAnswers(port_); }
    bool PortAnswers() override { return actions_.PortAnswers(port_); }
    void AskToolToStop() override { askTool_(); }
    void EndServerTree() override { endTree_(); }

private:
    DatabaseServerActions& actions_;
    const std::uint32_t processId_;
    const int port_;
    std::function<void()> askTool_;
    std::function<void()> endTree_;
};

}  // namespace

DatabaseStopResult CMySQLServer::Stop(platform::Clock& clock) {
    // The tool reads its option file when it starts; the file goes once the stop is over.
    std::optional<AdminOptionFile> options;
    OwnServerSteps steps(
        *actions_, processId_, port_,
        [this, &options] {
            // The option file is written just before the tool runs and stays in place until Stop
            // returns, since options lives on Stop's stack.
            options.emplace(configFolder_, LoadStoredCredentials());
            actions_->RunAdminTool(DatabaseStopCommandLine(CommandParts()));
        },
        [this] {
            // Logs the id this object started, which is 0 when it had none.
            WriteLog(kTraceFile, "the database server %u did not stop: ending it\n", static_cast<unsigned>(processId_));
            actions_->EndServer("mysqld.exe", launcherFolder_);
        });
    // Relies on configFolder_ and processId_ having been set by Start.
    return StopDatabaseServerInTime(steps, clock, kStopWaitMs, kStopPollMs, kEndWaitMs);
}
