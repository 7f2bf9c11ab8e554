/*
 * Carries out the run's steps on this machine: it starts and stops the servers, hands folders to
 * accounts, rewrites files and keeps the run record. It also remembers state between steps.
 * WriteServerConfigFiles sets webServerUser_, runFolderOpened_ and webWorkersOwner_ from
 * httpd.conf. PrepareDatabaseAccount then relies on the first two, so config files must be written
 * before the database account is prepared. PrepareDatabaseAccount stores databaseAccount_, which
 * StartDatabaseServer and DatabaseServerOwner use afterwards. The record file is created on the
 * first save and no longer written once dropped.
 */
#include "app/machine_stack.h"

#include <algorithm>
#include <cctype>
#include <sstream>

#include "app/run/run_recovery.h"
#include "browser/firefox_profile_folder.h"
#include "config/backup_record.h"
#include "config/path_macros.h"
#include "database/database_folder.h"
#include "database/database_handover.h"
#include "database/encrypted_archive.h"
#include "support/folders.h"
#include "host/hosts_file.h"
#include "platform/app_runtime.h"
#include "platform/database_account.h"
#include "platform/filesystem.h"
#include "platform/folder_owner.h"
#include "platform/folders.h"
#include "platform/local_address.h"
#include "platform/message_box.h"
#include "platform/ownership.h"
#include "platform/process.h"
#include "platform/proxy_exceptions.h"
#include "platform/run_state.h"
#include "servers/database_account.h"
#include "servers/database_stop.h"
#include "servers/program_runner.h"
#include "servers/system_version.h"
#include "servers/wait_webserver_start.h"
#include "support/file_rewrite.h"
#include "support/socket.h"
#include "support/trace.h"
#include "support/text_compare.h"

namespace {

bool SameWord(const std::string& a, const char* b) { return EqualIgnoringAsciiCase(a, b); }

// Strips one pair of quotes only when both ends have one, so "www" becomes www while "www is kept
// as it is.
std::string Unquoted(std::string word) {
    if (word.size() >= 2 && word.front() == '"' && word.back() == '"') word = word.substr(1, word.size() - 2);
    return word;
}

std::string WholeFile(const std::string& path) {
    std::string text;
    // A file that cannot be read gives empty text, and therefore no account.
    return ReadWholeFile(path, text) ? text : std::string();
}

}  // namespace

WebServerAccount WebServerAccountOf(const std::string& httpdConfText) {
    WebServerAccount account;
    std::istringstream lines(httpdConfText);
    // Each line's first two whitespace-separated words are read, whatever block the line sits in.
    // A later User or Group line overrides an earlier one, and a line with a single word is
    // skipped. A commented "#User x" has the directive "#User" and does not match.
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        std::string directive, value;
        if (!(words >> directive >> value)) continue;
        if (SameWord(directive, "User")) account.user = Unquoted(value);
        if (SameWord(directive, "Group")) account.group = Unquoted(value);
    }
    return account;
}

MachineStack::MachineStack(const CSettings& settings, std::function<void()> closeFrame,
                           std::function<void()> endBrowser, platform::Clock& clock)
    : settings_(settings), closeFrame_(std::move(closeFrame)), endBrowser_(std::move(endBrowser)), clock_(clock) {}

MachineStack::~MachineStack() = default;

// The facts of a process this launcher holds (so its id names no other program meanwhile).
static RecordedProcess RecordedProcessOf(std::uint32_t id) {
    // Id 0 stands for no process and gives an empty record. An unknown start time is kept as 0.
    if (id == 0) return {};
    return {id, platform::ProcessStartTime(id).value_or(0), platform::ProcessExecutablePath(id),
            platform::ProcessOwner(id)};
}

void MachineStack::KeepRunRecord(const RunRecord& record) {
    std::lock_guard guard(recordLock_);
    // After DropRunRecord, notes arriving from other threads are ignored so the removed file is
    // not written again. The lock orders those threads against the drop.
    if (recordDropped_) return;
    // The file is created on the first save, named after the record's launcher.
    if (!recordFile_) recordFile_ = std::make_unique<RunRecordFile>(platform::RunRecordFolder(), record.launcher);
    recordFile_->Save(record);
}

void MachineStack::DropRunRecord() {
    std::lock_guard guard(recordLock_);
    recordDropped_ = true;
    if (recordFile_) recordFile_->Remove();
}

RecordedProcess MachineStack::LauncherProcess() {
    const auto id = static_cast<std::uint32_t>(platform::CurrentProcessId());
    return RecordedProcessOf(id);
}

RecordedProcess MachineStack::WebServerProcess() { return webServer_ ? RecordedProcessOf(webServer_->ProcessId()) : RecordedProcess{}; }

RecordedProcess MachineStack::DatabaseServerProcess() {
    return databaseServer_ ? RecordedProcessOf(databaseServer_->ProcessId()) : RecordedProcess{};
}

std::string MachineStack::DatabaseServerOwner() {
    // Empty until PrepareDatabaseAccount has chosen an account.
    return databaseAccount_.empty() ? std::string() : platform::AccountNamed(databaseAccount_);
}

std::string MachineStack::BootIdentity() { return platform::BootIdentity(); }

std::string MachineStack::FolderIdentity(const std::string& folder) { return platform::FolderIdentity(folder); }

std::string MachineStack::WebWorkersOwner() { return webWorkersOwner_; }

std::string MachineStack::SystemTempFolder() { return platform::TempFolder(); }

std::uint32_t MachineStack::ProcessId() { return static_cast<std::uint32_t>(platform::CurrentProcessId()); }

std::string MachineStack::CreateRunTempFolder(const std::string& folder, bool hidden) {
    return MakeRunTempFolder(folder, hidden);
}

void MachineStack::CreateFolderPath(const std::string& folder, bool hidden) { ::CreateFolderPath(folder, hidden); }

std::string MachineStack::LocalAddress() { return platform::LocalIpv4Address(); }

bool MachineStack::AddHostsEntry(const std::string& hostName, const std::string& address,
                                 const std::string& tempFolder) {
    return ::AddHostsEntry(hostName, address, tempFolder);
}

std::string MachineStack::LauncherFolder() { return GetLauncherFolder(); }

bool MachineStack::LockMediumEjection(const std::string& launcherFolder) {
    mediumLock_ = platform::LockMediumOf(launcherFolder);
    // A medium that cannot be locked gives a null lock and false.
    return mediumLock_ != nullptr;
}

int MachineStack::ChooseFreePort(int preferred, const std::string& host, std::span<const int> candidates) {
    return ::ChooseFreePort(preferred, host, candidates);
}

void MachineStack::ShowError(const std::string& text) { platform::ShowMessageBox("Error", text); }

std::string MachineStack::PrepareDatabaseFolder(const CSettings& settings, const std::string& baseFolder,
                                                const std::string& tempFolder) {
    const DatabaseFolderChoice choice = ChooseDatabaseFolder(settings, baseFolder, tempFolder);
    // The encrypted case returns the folder UnpackDatabaseArchive unpacked into, and its errors go
    // to ShowError. The mirror is prepared before its folder is returned.
    switch (choice.mode) {
        case DatabaseMode::LocalMirror: PrepareLocalMirror(settings, baseFolder, choice.folder); break;
        case DatabaseMode::Encrypted:
            return UnpackDatabaseArchive(baseFolder, tempFolder, [this](const std::string& text) { ShowError(text); });
        case DatabaseMode::Medium: break;
    }
    return choice.folder;
}

std::string MachineStack::NewRunId() { return ::NewRunId(); }

std::vector<std::string> MachineStack::RewriteAdditionalFiles(const CSettings& settings, const TemplateValues& values,
                                                              const std::string& runId) {
    const RecordedProcess launcher = LauncherProcess();
    // The backups this launcher makes are marked with its process id, start time and boot
    // identity.
    const BackupMaker maker{launcher.id, launcher.startTime, platform::BootIdentity()};
    // Another launcher on this medium (another account's, whose run record this one cannot
    // read) still runs when its id names the launcher that started then, in this boot.
    const std::shared_ptr<ProcessFactsReader> facts = SystemProcessFacts();
    // A maker from an unknown or different boot counts as ended. Otherwise its recorded id and
    // start time are checked against the live process facts, with path and owner left empty.
    const auto stillRunning = [facts, boot = maker.boot](const BackupMaker& other) {
        if (other.boot.empty() || other.boot != boot) return false;
        return !LauncherGone({other.launcherId, other.launcherStart, "", ""}, facts->Read(other.launcherId));
    };
    return ::RewriteAdditionalFiles(settings, values, runId, maker, stillRunning);
}

ServerConfigFolders MachineStack::WriteServerConfigFiles(const CSettings& settings, const TemplateValues& values) {
    const ServerConfigFolders folders = ::WriteServerConfigFiles(settings, values);
    // The files are written first, since the account is read from the httpd.conf just written.
    GiveSessionFolderToWebServer(folders.httpdConf, values.tempFolder);
    return folders;
}

// PHP keeps sessions and uploads in the run's "session" folder; the web server's workers must
// write there, and they run as the account httpd.conf names when the launcher runs as root.
void MachineStack::GiveSessionFolderToWebServer(const std::string& httpdConfFolder, const std::string& tempFolder) {
    const WebServerAccount account =
        WebServerAccountOf(WholeFile(httpdConfFolder + platform::FolderSeparator() + "httpd.conf"));
    // Without a User directive nothing is handed over and the earlier webServerUser_ stays.
    if (account.user.empty()) return;
    webServerUser_ = account.user;
    const std::string session = tempFolder + "session";
    if (!platform::GiveFolderToAccount(session, account.user, account.group)) {
        WriteLog(kTraceFile, "the session folder could not be given to %s\n", account.user.c_str());
        return;
    }
    // The workers pass through the run folder by their group; its logs and files stay closed to
    // every other account.
    runFolderOpened_ = platform::LetGroupPass(tempFolder, account.user, account.group);
    // On failure runFolderOpened_ stays false, and GiveDatabaseFoldersTo then takes its other
    // route.
    if (!runFolderOpened_)
        WriteLog(kTraceFile, "the run folder could not be opened to %s's group\n", account.user.c_str());
    // The workers run as that account only where the folder went to it (a launcher run as root);
    // recovery may then end the server's leftover workers of that account too.
    const std::string owner = platform::AccountNamed(account.user);
    const std::string identity = platform::FolderIdentity(session);
    // The owner is taken only when the session folder's identity ends in ":" followed by the
    // owner. The size check keeps the start index of that comparison from going below zero.
    if (!owner.empty() && identity.size() > owner.size() &&
        identity.compare(identity.size() - owner.size() - 1, std::string::npos, ":" + owner) == 0)
        webWorkersOwner_ = owner;
}

void MachineStack::SetServerEnvironment(const CSettings& settings, const ServerEnvironmentInputs& inputs) {
    ApplyServerEnvironment(settings, inputs);
}

void MachineStack::RunCommand(const std::string& commandLine) {
    CProgramRunner runner;
    // Returns at once without waiting for the command to finish.
    runner.Run(commandLine, "", CProgramRunner::kReturnAtOnce, false, CProgramRunner::kFindThroughThread);
}

void MachineStack::StartWebServer(const std::string& configFolder, const std::string& siteHost, int port,
                                  const std::string& logFolder) {
    // Each call makes a new control and drops any earlier one.
    webServer_ = std::make_unique<CWebServerControl>(settings_);
    webServer_->SetOutputFile(logFolder + kWebServerOutput);
    webServer_->Start(configFolder, siteHost, port);
}

// The account's facts as the platform tells them; an account that is root counts as none.
std::string MachineStack::ChooseDatabaseAccount(const std::string& dataFolder) const {
    // An account counts as unprivileged only when the platform knows its ids and its user id is
    // not 0.
    const auto unprivileged = [](const std::string& name) {
        const auto ids = platform::AccountIdsNamed(name);
        return ids && ids->user != 0;
    };
    DatabaseAccountFacts facts;
    // Both the database user being a system account and the launcher running privileged must hold.
    facts.launcherPrivileged = platform::DatabaseUserIsSystemAccount() && platform::RunsPrivileged();
    const auto owner = platform::FolderOwner(dataFolder);
    // A data folder owned by user id 0 is reported as having no owner.
    if (owner && owner->user != 0) facts.dataFolderOwner = platform::AccountNameOf(owner->user);
    if (unprivileged(webServerUser_)) facts.webWorkers = webServerUser_;
    facts.mysqlAccountExists = unprivileged("mysql");
    return DatabaseServerAccount(facts);
}

// The server's folders are the account's alone. It must also pass the run folder: that is opened
// to the web workers' group when they have one; else to this account's own group; and where the
// account is neither (a data folder's owner), to it alone by an access-list entry.
void MachineStack::GiveDatabaseFoldersTo(const std::string& account, const std::string& runFolder) {
    const std::string folder = runFolder + kDatabaseRunFolder;
    const std::string files = folder + platform::FolderSeparator() + kDatabaseFilesFolder;
    if (!platform::GiveFolderToAccount(folder, account, "") || !platform::GiveFolderToAccount(files, account, ""))
        WriteLog(kTraceFile, "the database server's folders could not be given to %s\n", account.c_str());
    // The web workers' account already passes through its group when the run folder was opened to
    // that group.
    if (account == webServerUser_ && runFolderOpened_) return;
    const auto ids = platform::AccountIdsNamed(account);
    // When the folder is opened to the workers' group, another account gets its own access entry,
    // which fails if its ids are unknown. Otherwise the folder is opened to the account's own
    // group.
    const bool passes = runFolderOpened_ ? ids && platform::LetAccountPass(runFolder, ids->user)
                                         : platform::LetGroupPass(runFolder, account, "");
    if (!passes) WriteLog(kTraceFile, "the run folder could not be opened to %s\n", account.c_str());
}

DatabaseHandover MachineStack::PrepareDatabaseAccount(const std::string& dataFolder, const std::string& runFolder) {
    ::CreateFolderPath(runFolder + kDatabaseRunFolder + platform::FolderSeparator() + kDatabaseFilesFolder,
                       settings_.HideTempFolder);
    databaseAccount_ = ChooseDatabaseAccount(dataFolder);
    // With no account chosen, nothing is handed over and the returned handover is empty.
    if (databaseAccount_.empty()) return {};
    WriteLog(kTraceFile, "the database server runs as %s\n", databaseAccount_.c_str());
    GiveDatabaseFoldersTo(databaseAccount_, runFolder);
    return PlanDatabaseHandover(FolderToLend(dataFolder, runFolder), databaseAccount_);
}

bool MachineStack::LendDatabaseFolder(const DatabaseHandover& handover) { return ::LendDatabaseFolder(handover); }

void MachineStack::StartDatabaseServer(const std::string& configFolder, int port, const std::string& logFolder) {
    databaseServer_ = std::make_unique<CMySQLServer>(settings_, port, logFolder + kDatabaseServerOutput);
    databaseServer_->Start(configFolder, databaseAccount_);
}

bool MachineStack::WaitForWebServer(const std::string& host, int port, const std::function<bool()>& stopRequested) {
    return WaitForWebserver(host, port, static_cast<int>(CSystemVersion::GetPlatformId()), clock_, nullptr,
                            SystemHostResolver(), stopRequested);
}

void MachineStack::StartOfflineWatcher() {
    std::lock_guard guard(offlineWatcherLock_);
    // Repeated starts keep the first watcher.
    if (offlineWatcher_) return;
    offlineWatcher_ = std::make_unique<CSearchWorkOfflineDialog>(nullptr, settings_);
    try {
        offlineWatcher_->Start();
        offlineWatcher_->SetPriority(platform::kThreadPriorityLowest);
    } catch (const CThreadException&) {
        offlineWatcher_.reset();  // the browser opens all the same; only the dialog stays
    }
}

void MachineStack::EndBrowser() {
    if (endBrowser_) endBrowser_();
}

void MachineStack::StopOfflineWatcher() {
    // The watcher is moved out under the lock and killed after it is released, so the lock is
    // never held during Kill. A later start can then make a new watcher.
    std::unique_ptr<CSearchWorkOfflineDialog> watcher;
    {
        std::lock_guard guard(offlineWatcherLock_);
        watcher = std::move(offlineWatcher_);
    }
    if (watcher && watcher->IsRunning()) watcher->Kill();
}

bool MachineStack::RemoveProxyException(const std::string& host) { return platform::RemoveProxyException(host); }

bool MachineStack::RestoreFirefoxFolder(const FirefoxFolderState& state) {
    return FirefoxProfileFolder::FromRecord(state).Restore(state.profileName);
}

ServerStop MachineStack::EndWebServer(const RunRecord&) {
    // A server this stack never started counts as already gone.
    if (!webServer_) return ServerStop::WasGone;
    webServer_->Stop();
    return ServerStop::Stopped;
}

ServerStop MachineStack::StopDatabaseServer(const RunRecord&) {
    if (!databaseServer_) return ServerStop::WasGone;
    const auto result = databaseServer_->Stop(clock_);
    // Every result other than StillRunning counts as stopped.
    return result == DatabaseStopResult::StillRunning ? ServerStop::StillRunning : ServerStop::Stopped;
}

GiveBack MachineStack::GiveBackDatabaseFolder(const DatabaseHandover& handover) {
    return ::GiveBackDatabaseFolder(handover);
}

void MachineStack::RestoreAdditionalFiles(const std::string& baseFolder, const std::string& runId) {
    ::RestoreAdditionalFiles(baseFolder, runId);
}

void MachineStack::Sleep(std::uint32_t ms) { clock_.SleepMs(ms); }

// Every process the run started is the launcher's child; one that has ended but is not reaped yet
// (Linux keeps it listed) has no executable any more. A list that cannot be read keeps the pauses.
bool MachineStack::RunProcessesLeft() {
    const auto self = platform::CurrentProcessId();
    const platform::ProcessList list = platform::ListProcesses({platform::ProcessInterface::Toolhelp});
    if (list.error != platform::ProcessListError::None) return true;
    return std::any_of(list.rows.begin(), list.rows.end(), [&](const auto& row) {
        return row.parentId == self && !platform::ProcessExecutablePath(row.id).empty();
    });
}

void MachineStack::RemoveHostsEntry(const std::string& hostName, const std::string& address,
                                    const std::string& tempFolder) {
    RestoreHostsFile(hostName, address, tempFolder);
}

FolderRemoval MachineStack::DeleteRunFolder(const std::string& folder, const std::string& identity) {
    // A missing folder counts as left alone, not as deleted.
    if (platform::GetEntryKind(folder) == platform::EntryKind::None) return FolderRemoval::LeftAlone;
    // The identity check keeps a different folder now at the same path from being deleted.
    if (platform::FolderIdentity(folder) != identity) {
        WriteLog(kTraceFile, "%s is no longer the run's folder, left alone\n", folder.c_str());
        return FolderRemoval::LeftAlone;
    }
    if (::DeleteFolderTree(folder)) return FolderRemoval::Deleted;
    WriteLog(kTraceFile, "folder not deleted: %s\n", folder.c_str());
    return FolderRemoval::StillThere;
}

FolderRemoval MachineStack::DeleteUnpackedDatabase(const std::string& runFolder, const std::string& identity) {
    return DeleteUnpackedDatabaseOf(runFolder, identity);
}

bool MachineStack::DatabaseArchivePresent(const std::string& baseFolder) {
    // Default settings are passed, so only what lies in baseFolder decides whether it counts as
    // encrypted.
    return ChooseDatabaseFolder(CSettings{}, baseFolder, "").mode == DatabaseMode::Encrypted;
}

// The mirror the settings name goes, also one an earlier run made.
bool MachineStack::RemoveMirror(const RunRecord& record) {
    ::RemoveLocalMirror(record.mirrorFolder, record.mySqlDataFolder, record.baseFolder);
    // Reports success whatever the removal did.
    return true;
}

void MachineStack::UnlockMediumEjection() {
    if (mediumLock_) mediumLock_->Release();
}

void MachineStack::CloseFrame() {
    if (closeFrame_) closeFrame_();
}
