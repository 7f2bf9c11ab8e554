#pragma once
// CMySQLServer starts the medium's database server on the generated "my.ini" and, at shutdown,
// asks it to stop with its administration tool, waits for the process to end, and ends it when
// it still answers. DescrambleText turns the stored credentials into clear text.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "config/settings.h"
#include "platform/clock.h"
#include "servers/database_stop.h"
#include "servers/program_runner.h"

// The built-in pass phrase of the stored credentials.
inline constexpr const char* kCredentialPassPhrase = "YobasTkxmmrJnxpzXuaGmhqtb";

// Each character becomes (t - k + 48) mod 256, with k the key's character at the same position
// modulo the key's length. Same length as text; an empty key gives the text unchanged.
std::string DescrambleText(const std::string& text, const std::string& key);

// The stored user and password resources: "NONE" (any case) means "not set"; anything else is
// scrambled text.
struct StoredCredentials {
    std::string user;
    std::string password;
};
StoredCredentials LoadStoredCredentials();

// The server's "--user". Where it names a system account (userIsSystemAccount, Linux):
// " --user=<systemAccount>", or nothing when no account was chosen; the stored user is a database
// account and goes to the administration tool alone. Elsewhere (Windows) the server's command line
// as it always was: " --user=<stored user>", or " --user=root" when no user is stored.
std::string ServerUserArgument(const StoredCredentials& credentials, bool userIsSystemAccount,
                               const std::string& systemAccount);
// The administration tool's account in clear text: the stored user with its password (empty when
// none is stored), or root without a password when no user is stored.
struct ClearCredentials {
    std::string user;
    std::optional<std::string> password;
};
ClearCredentials AdminCredentials(const StoredCredentials& credentials);

// "mysqld-nt.exe" on NT 3 and 4, "mysqld.exe" everywhere else.
std::string DatabaseServerProgramName(std::uint32_t platformId, std::uint32_t majorVersion);

struct DatabaseCommandParts {
    std::string launcherFolder;  // ends in a separator
    std::string pathToMySqlBin;
    std::string pathToMySqlShare;
    std::string mySqlCmd;
    std::string configFolder;  // used as it is, also when it ends in a separator
    int port = 0;
};

std::string DatabaseStartCommandLine(const DatabaseCommandParts& parts, const std::string& programName,
                                     const std::string& userArgument);
// The stop through the run's option file (admin_option_file.h), which carries the credentials.
std::string DatabaseStopCommandLine(const DatabaseCommandParts& parts);
// The administration tool beside the server program.
std::string DatabaseAdminToolPath(const DatabaseCommandParts& parts);
// True when the path is an administration tool (as DatabaseAdminToolPath names it) inside the
// launcher's folder, with no ".." on the way.
bool IsDatabaseAdminToolOf(const std::string& tool, const std::string& launcherFolder);
// adminTool --defaults-file="<configFolder>/<option file>" -s --port=<port> shutdown
std::string DatabaseAdminStopCommandLine(const std::string& adminTool, const std::string& configFolder, int port);

// What the controller does outside itself: start programs, probe the port, wait for the server
// and end it. Tests stand in for it; RealDatabaseServerActions does it for real.
class DatabaseServerActions {
public:
    virtual ~DatabaseServerActions() = default;
    virtual bool FileExists(const std::string& path) = 0;
    // Starts the command line hidden without waiting; the started process's id, 0 on failure.
    virtual std::uint32_t StartServer(const std::string& commandLine) = 0;
    virtual void RunAdminTool(const std::string& commandLine) = 0;
    virtual bool PortAnswers(int port) = 0;
    // True while the process StartServer started still runs.
    virtual bool ProcessRuns(std::uint32_t processId) = 0;
    // Ends the server that StartServer started, with its tree, and any process named
    // programName whose executable lies inside launcherFolder; nothing outside it.
    virtual void EndServer(const std::string& programName, const std::string& launcherFolder) = 0;
};
// outputFile: where the server and its tool write their standard output and error (Linux).
std::unique_ptr<DatabaseServerActions> RealDatabaseServerActions(const std::string& outputFile = "");

class CMySQLServer {
public:
    static constexpr std::uint64_t kStopWaitMs = 10000;
    static constexpr std::uint32_t kStopPollMs = 100;
    static constexpr std::uint64_t kEndWaitMs = 2000;  // for a tree that was ended

    CMySQLServer(const CSettings& settings, int port, const std::string& outputFile = "");
    CMySQLServer(const CSettings& settings, int port, std::unique_ptr<DatabaseServerActions> actions,
                 std::string launcherFolder, std::string programName);
    ~CMySQLServer();

    // Starts the server on configFolder's "my.ini" when its program exists; silent otherwise.
    // systemAccount: the system account it runs as where "--user" names one (DatabaseServerAccount).
    void Start(const std::string& configFolder, const std::string& systemAccount = {});
    // Stops the server the database-stop policy's way (database_stop.h): a server just started
    // gets kStopWaitMs to answer, the administration tool is asked once and the server gets
    // kStopWaitMs to end; then its tree is ended. Runs nothing when no server runs.
    DatabaseStopResult Stop(platform::Clock& clock = platform::SystemClock());

    int Port() const { return port_; }
    std::uint32_t ProcessId() const { return processId_; }

private:
    DatabaseCommandParts CommandParts() const;

    const CSettings& settings_;
    const int port_;
    std::string configFolder_;
    std::uint32_t processId_ = 0;
    std::unique_ptr<DatabaseServerActions> actions_;
    const std::string launcherFolder_;
    const std::string programName_;
};
