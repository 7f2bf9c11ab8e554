#pragma once
// The start-up and shutdown steps carried out on the real machine: folders, hosts file, medium
// lock, ports, database folder, configuration files, environment, the servers themselves.
// Owns the server controllers and the medium lock for the whole run.
#include <memory>
#include <mutex>
#include <string>

#include "app/run/run_record_file.h"
#include "app/run/stack_machine.h"
#include "browser/offline_dialog_finder.h"
#include "platform/clock.h"
#include "platform/medium_lock.h"
#include "servers/mysql_server.h"
#include "servers/web_server_control.h"

// The account the web server's workers run as: the "User" and "Group" lines of httpd.conf
// (empty when it has none).
struct WebServerAccount {
    std::string user;
    std::string group;
};
WebServerAccount WebServerAccountOf(const std::string& httpdConfText);

class MachineStack : public StackMachine {
public:
    // The servers' own output, in the run's temporary folder (Linux).
    static constexpr const char* kWebServerOutput = "web-server.log";
    static constexpr const char* kDatabaseServerOutput = "database-server.log";
    // The database server's own files (socket, pid file, error log, temporary files) in the run
    // folder, and below it the one folder "select ... into outfile" may write to (my.ini's
    // secure_file_priv); both belong to the server's account. ("database" is the local mirror's.)
    static constexpr const char* kDatabaseRunFolder = "dbserver";
    static constexpr const char* kDatabaseFilesFolder = "files";

    // closeFrame asks the main frame to close, endBrowser ends the run's browser (both from any
    // thread).
    MachineStack(const CSettings& settings, std::function<void()> closeFrame, std::function<void()> endBrowser,
                 platform::Clock& clock = platform::SystemClock());
    ~MachineStack() override;

    // The web server controller once the web server was started; null before.
    const CWebServerControl* WebServer() const { return webServer_.get(); }

    void KeepRunRecord(const RunRecord& record) override;
    void DropRunRecord() override;
    RecordedProcess LauncherProcess() override;
    RecordedProcess WebServerProcess() override;
    RecordedProcess DatabaseServerProcess() override;
    std::string DatabaseServerOwner() override;
    std::string BootIdentity() override;
    std::string FolderIdentity(const std::string& folder) override;
    std::string WebWorkersOwner() override;

    std::string SystemTempFolder() override;
    std::uint32_t ProcessId() override;
    std::string CreateRunTempFolder(const std::string& folder, bool hidden) override;
    void CreateFolderPath(const std::string& folder, bool hidden) override;
    std::string LocalAddress() override;
    bool AddHostsEntry(const std::string& hostName, const std::string& address, const std::string& tempFolder) override;
    std::string LauncherFolder() override;
    bool LockMediumEjection(const std::string& launcherFolder) override;
    int ChooseFreePort(int preferred, const std::string& host, std::span<const int> candidates) override;
    void ShowError(const std::string& text) override;
    std::string PrepareDatabaseFolder(const CSettings& settings, const std::string& baseFolder,
                                      const std::string& tempFolder) override;
    std::string NewRunId() override;
    std::vector<std::string> RewriteAdditionalFiles(const CSettings& settings, const TemplateValues& values,
                                                    const std::string& runId) override;
    ServerConfigFolders WriteServerConfigFiles(const CSettings& settings, const TemplateValues& values) override;
    void SetServerEnvironment(const CSettings& settings, const ServerEnvironmentInputs& inputs) override;
    void RunCommand(const std::string& commandLine) override;
    void StartWebServer(const std::string& configFolder, const std::string& siteHost, int port,
                        const std::string& logFolder) override;
    DatabaseHandover PrepareDatabaseAccount(const std::string& dataFolder, const std::string& runFolder) override;
    bool LendDatabaseFolder(const DatabaseHandover& handover) override;
    void StartDatabaseServer(const std::string& configFolder, int port, const std::string& logFolder) override;
    bool WaitForWebServer(const std::string& host, int port, const std::function<bool()>& stopRequested) override;

    // Starts the thread that presses Internet Explorer's "Work Offline" dialog away, at the
    // lowest priority; the shutdown stops it when it still runs.
    void StartOfflineWatcher();
    void EndBrowser() override;
    void StopOfflineWatcher() override;
    void Sleep(std::uint32_t ms) override;
    bool RunProcessesLeft() override;

    // The undo half, carried out with the objects this launcher holds.
    bool RemoveProxyException(const std::string& host) override;
    bool RestoreFirefoxFolder(const FirefoxFolderState& state) override;
    ServerStop EndWebServer(const RunRecord& record) override;
    ServerStop StopDatabaseServer(const RunRecord& record) override;
    GiveBack GiveBackDatabaseFolder(const DatabaseHandover& handover) override;
    void RestoreAdditionalFiles(const std::string& baseFolder, const std::string& runId) override;
    void RemoveHostsEntry(const std::string& hostName, const std::string& address,
                          const std::string& tempFolder) override;
    FolderRemoval DeleteRunFolder(const std::string& folder, const std::string& identity) override;
    FolderRemoval DeleteUnpackedDatabase(const std::string& runFolder, const std::string& identity) override;
    bool DatabaseArchivePresent(const std::string& baseFolder) override;
    bool RemoveMirror(const RunRecord& record) override;
    void UnlockMediumEjection() override;
    void CloseFrame() override;

private:
    void GiveSessionFolderToWebServer(const std::string& httpdConfFolder, const std::string& tempFolder);
    std::string ChooseDatabaseAccount(const std::string& dataFolder) const;
    void GiveDatabaseFoldersTo(const std::string& account, const std::string& runFolder);

    const CSettings& settings_;
    std::function<void()> closeFrame_;
    std::function<void()> endBrowser_;
    platform::Clock& clock_;
    // The browser's changes are kept from other threads; once the record is dropped, nothing
    // brings it back.
    std::mutex recordLock_;
    bool recordDropped_ = false;
    std::unique_ptr<RunRecordFile> recordFile_;  // made at the first KeepRunRecord
    std::unique_ptr<platform::MediumLock> mediumLock_;
    std::unique_ptr<CWebServerControl> webServer_;
    std::unique_ptr<CMySQLServer> databaseServer_;
    std::string webWorkersOwner_;  // the account the session folder was given to
    std::string webServerUser_;    // httpd.conf's "User"; empty: none
    bool runFolderOpened_ = false;  // the run folder lets the web workers' group pass
    std::string databaseAccount_;  // the system account the database server runs as; empty: none
    std::mutex offlineWatcherLock_;
    std::unique_ptr<CSearchWorkOfflineDialog> offlineWatcher_;
};
