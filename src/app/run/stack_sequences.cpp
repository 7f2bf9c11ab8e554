/*
 * Carries out the launcher's start-up and shutdown as fixed orders of calls on a StackMachine,
 * with both sides sharing one RunRecord. StartupSequence::Run calls its steps one after another,
 * and each step writes what it is about to change into the record and saves it with KeepRunRecord
 * before making the change, so a killed launcher leaves evidence behind. ShutdownSequence::Run
 * walks a static step table that mixes live-only member functions with undo steps looked up by
 * name. It then drops the record, or keeps it when something could not be undone.
 */
#include "app/run/stack_sequences.h"

#include "database/encrypted_archive.h"
#include "host/hosts_file.h"
#include "servers/mysql_server.h"
#include "platform/filesystem.h"
#include "support/trace.h"

// Worked example: "/tmp/", 42 and '/' join to "/tmp//Kalvoro_42/", and removing the doubled
// separator gives "/tmp/Kalvoro_42/".
std::string RunTempFolderName(const std::string& systemTemp, std::uint32_t processId, char separator) {
    const std::string joined =
        systemTemp + separator + "Kalvoro_" + std::to_string(processId) + separator;
    std::string folder;
    for (std::size_t i = 0; i < joined.size(); ++i) {
        // Positions 0 and 1 are never dropped, so a leading pair survives; folder.back() is safe
        // because characters 0 and 1 are always appended.
        const bool doubled = i > 1 && joined[i] == separator && folder.back() == separator;
        if (!doubled) folder += joined[i];
    }
    return folder;
}

// ---- start-up ----

StartupSequence::StartupSequence(const CSettings& settings, StackMachine& machine, RunRecord& record,
                                 ProgressReport progress, std::function<bool()> stopRequested)
    : settings_(settings),
      machine_(machine),
      record_(record),
      progress_(std::move(progress)),
      stopRequested_(std::move(stopRequested)) {}

// A stop request is only noticed between steps. An abandoned start-up returns with whatever it
// already recorded, and the shutdown's undo steps work from that record. Progress stays at 70
// across the configuration write.
int StartupSequence::Run() {
    if (!MakeTempFolder()) return kAbandoned;
    AddHostName();
    progress_(5);
    LockMedium();
    if (Stopping() || !ChooseWebPort()) return kAbandoned;
    progress_(10);
    PrepareDatabase();
    progress_(60);
    if (Stopping()) return kAbandoned;
    record_.databasePort =
        machine_.ChooseFreePort(settings_.MySQLPort, record_.siteHost, kDatabasePortCandidates);
    record_.runId = machine_.NewRunId();
    record_.additionalFilesRewritten = true;  // until known otherwise: a copy may be made any moment
    machine_.KeepRunRecord(record_);
    // From here the flag stays true only when some file was actually rewritten. The change reaches
    // disk with the next KeepRunRecord.
    record_.additionalFilesRewritten = !machine_.RewriteAdditionalFiles(settings_, Values(), record_.runId).empty();
    progress_(70);
    WriteConfiguration();
    progress_(70);
    SetEnvironment();
    if (Stopping()) return kAbandoned;
    RunStartupCommands();
    StartServers();
    progress_(80);
    if (Stopping()) return kAbandoned;
    WaitForWebServer();
    return Stopping() ? kAbandoned : kStarted;
}

bool StartupSequence::MakeTempFolder() {
    const std::string sep(1, platform::FolderSeparator());
    const std::string name = RunTempFolderName(machine_.SystemTempFolder(), machine_.ProcessId(), sep[0]);
    // The launcher and boot are recorded first, so recovery can judge whether this launcher is
    // gone and whether the recorded ids belong to this boot.
    record_.launcher = machine_.LauncherProcess();
    record_.bootIdentity = machine_.BootIdentity();
    record_.deleteTempFolder = settings_.DeleteHttpTemp;
    record_.baseFolder = machine_.LauncherFolder();
    record_.mirrorFolder = settings_.MirrorFolder;
    record_.deleteMirror = settings_.DeleteDatabaseFiles;
    record_.mySqlDataFolder = settings_.PathToMySqlData;
    machine_.KeepRunRecord(record_);
    // The record names the folder only once it was made and found to be this run's own: a
    // launcher killed in between leaves no record that points at someone else's folder.
    const std::string folder = machine_.CreateRunTempFolder(name, settings_.HideTempFolder);
    // The record is left without tempFolder, so no undo step deletes a folder for this run.
    if (folder.empty()) {
        machine_.ShowError("The temporary folder " + name + " cannot be used.");
        return false;
    }
    record_.tempFolder = folder;
    record_.tempFolderIdentity = machine_.FolderIdentity(folder);
    machine_.KeepRunRecord(record_);
    machine_.CreateFolderPath(folder + "session", settings_.HideTempFolder);
    return true;
}

// The site keeps the settings' name when it needs no hosts entry or gets one; else it is reached at
// the local address. The choice is the run's, kept in its record: the settings stay as read.
void StartupSequence::AddHostName() {
    localAddress_ = machine_.LocalAddress();
    record_.siteHost = settings_.HostName;
    if (!NeedsHostsEntry(settings_.HostName, localAddress_)) return;
    // The entry is announced before the hosts file is written, so a kill during the write still
    // leaves the undo step an entry to remove.
    record_.hostsEntryAdded = true;
    record_.hostsName = settings_.HostName;
    record_.hostsAddress = localAddress_;
    machine_.KeepRunRecord(record_);
    if (machine_.AddHostsEntry(settings_.HostName, localAddress_, record_.tempFolder)) return;
    // On failure the announcement is withdrawn and saved again, and the site is reached at
    // kHostNameWithoutEntry instead.
    record_.hostsEntryAdded = false;
    record_.hostsName.clear();
    record_.hostsAddress.clear();
    machine_.KeepRunRecord(record_);
    WriteLog(kTraceFile, "hosts entry for %s not written, using %s\n", settings_.HostName.c_str(),
             kHostNameWithoutEntry);
    record_.siteHost = kHostNameWithoutEntry;
}

// Only set in memory here; the record is saved with the lock at the next KeepRunRecord, in
// PrepareDatabase.
void StartupSequence::LockMedium() { record_.ejectionLocked = machine_.LockMediumEjection(machine_.LauncherFolder()); }

bool StartupSequence::ChooseWebPort() {
    record_.webPort = machine_.ChooseFreePort(settings_.Port, record_.siteHost, kWebPortCandidates);
    // Example: Port 80 is taken and ChooseFreePort returns 81, so a mandatory port abandons the
    // start-up with the settings' message.
    if (settings_.PortMandantory && record_.webPort != settings_.Port) {
        machine_.ShowError(settings_.PortMandantoryErrorMessage);
        return false;
    }
    return true;
}

void StartupSequence::PrepareDatabase() {
    // The unpack folder lies inside the run folder, so it is only recorded once the run folder
    // exists.
    if (machine_.DatabaseArchivePresent(record_.baseFolder))
        record_.unpackedDatabaseFolder = UnpackFolderOf(record_.tempFolder);
    machine_.KeepRunRecord(record_);  // the web port, the mirror or the unpack folder that may be made now
    databaseFolder_ = machine_.PrepareDatabaseFolder(settings_, record_.baseFolder, record_.tempFolder);
}

// Values are built from the record, so the host is the possibly substituted siteHost and not
// settings_.HostName.
TemplateValues StartupSequence::Values() const {
    TemplateValues values;
    values.launcherFolder = record_.baseFolder;
    values.tempFolder = record_.tempFolder;
    values.databaseFolder = databaseFolder_;
    values.documentRoot = DocumentRootFolder(settings_.DefaultRoot, record_.baseFolder);
    values.hostName = record_.siteHost;
    values.webPort = record_.webPort;
    values.databasePort = record_.databasePort;
    // Relies on AddHostName having already filled localAddress_; Run calls it before any use of
    // Values.
    values.databaseAddress = DatabaseAddress(settings_.MySQLMode, localAddress_);
    return values;
}

void StartupSequence::WriteConfiguration() { configFolders_ = machine_.WriteServerConfigFiles(settings_, Values()); }

void StartupSequence::SetEnvironment() {
    ServerEnvironmentInputs inputs;
    inputs.launcherFolder = record_.baseFolder;
    inputs.tempFolder = record_.tempFolder;
    inputs.databaseFolder = databaseFolder_;
    inputs.siteHost = record_.siteHost;
    inputs.webPort = record_.webPort;
    inputs.databasePort = record_.databasePort;
    machine_.SetServerEnvironment(settings_, inputs);
}

void StartupSequence::RunStartupCommands() {
    // Blank entries in the settings are skipped.
    for (const auto& command : settings_.StartupCommands)
        if (!command.empty()) machine_.RunCommand(command);
}

// Each server is announced before it starts and recorded with its process once it runs.
void StartupSequence::StartServers() {
    record_.webServerStarted = true;
    machine_.KeepRunRecord(record_);
    machine_.StartWebServer(configFolders_.httpdConf, record_.siteHost, record_.webPort, record_.tempFolder);
    record_.webServer = machine_.WebServerProcess();
    record_.webWorkersOwner = machine_.WebWorkersOwner();
    // Without a database server the record is saved now, carrying the web server's process and
    // workers' owner.
    if (!settings_.UseMySQL) {
        machine_.KeepRunRecord(record_);
        return;
    }
    record_.databaseServerStarted = true;
    record_.databaseConfigFolder = configFolders_.myIni;
    DatabaseCommandParts parts;
    parts.launcherFolder = record_.baseFolder;
    parts.pathToMySqlBin = settings_.PathToMySqlBin;
    record_.databaseAdminTool = DatabaseAdminToolPath(parts);
    // The loan of the data folder is recorded before its first owner changes.
    record_.databaseHandover = machine_.PrepareDatabaseAccount(databaseFolder_, record_.tempFolder);
    machine_.KeepRunRecord(record_);
    // A partial loan is only traced: the server still starts, and the recorded handover lets the
    // undo step restore what was changed.
    if (!record_.databaseHandover.folder.empty() && !machine_.LendDatabaseFolder(record_.databaseHandover))
        WriteLog(kTraceFile, "the database folder %s was not wholly lent to the server's account\n",
                 record_.databaseHandover.folder.c_str());
    machine_.StartDatabaseServer(configFolders_.myIni, record_.databasePort, record_.tempFolder);
    // The process and account are recorded only after the start, and saved together in the same
    // KeepRunRecord.
    record_.databaseServer = machine_.DatabaseServerProcess();
    record_.databaseServerAccount = machine_.DatabaseServerOwner();
    machine_.KeepRunRecord(record_);
}

void StartupSequence::WaitForWebServer() {
    // With no browser there is no wait, and WebServerAnswered stays nullopt.
    if (settings_.BrowserType == kBrowserNone) return;
    webServerAnswered_ = machine_.WaitForWebServer(record_.siteHost, record_.webPort, [this] { return Stopping(); });
    progress_(95);
}

// ---- shutdown ----

ShutdownSequence::ShutdownSequence(const CSettings& settings, StackMachine& machine, RunRecord& record,
                                   ProgressReport progress)
    : settings_(settings), machine_(machine), record_(record), progress_(std::move(progress)) {}

// Table order is run order. A step without a member function runs only when UndoStepNamed knows
// its name, and is otherwise skipped silently. Reported progress climbs through 10, 20, 30, 40,
// the pauses' 50 to 80, then 90.
const std::vector<ShutdownSequence::Step>& ShutdownSequence::Steps() {
    static const std::vector<Step> steps = {
        {"end the browser", &ShutdownSequence::EndBrowser, -1},
        {"browser changes", nullptr, -1},
        {"stop the watchers", &ShutdownSequence::StopWatchers, 10},
        {"web server", nullptr, 20},
        {"database server", nullptr, 30},
        {"database folder", nullptr, -1},
        {"shutdown commands", &ShutdownSequence::RunShutdownCommands, -1},
        {"additional files", nullptr, 40},
        {"pauses", &ShutdownSequence::Pause, -1},
        {"hosts entry", nullptr, -1},
        {"unpacked database", nullptr, -1},
        {"run folder", nullptr, 90},
        {"mirror", nullptr, -1},
        {"medium lock", nullptr, -1},
    };
    return steps;
}

std::vector<std::string> ShutdownSequence::StepNames() {
    std::vector<std::string> names;
    // Lets callers, and tests, compare the live order with the undo order by name.
    for (const Step& step : Steps()) names.push_back((step.live ? std::string(kLiveOnly) : std::string()) + step.name);
    return names;
}

void ShutdownSequence::Run(bool closeFrame) {
    // exchange makes the first caller the only runner. A second caller returns at once even while
    // the first is still working, so HasRun can be true before the shutdown ends.
    if (started_.exchange(true)) return;
    progress_(0);
    for (const Step& step : Steps()) {
        if (step.live) {
            (this->*step.live)();
        } else if (const UndoStep* undo = UndoStepNamed(step.name)) {
            // done_ collects the phrases of what each undo step did.
            undo->run(record_, machine_, done_);
        }
        if (step.progressAfter >= 0) progress_(step.progressAfter);
    }
    // Only a fully undone record is dropped. Otherwise the current state is saved so the next
    // start retries only the parts that remain.
    if (NothingLeftToUndo(record_)) {
        machine_.DropRunRecord();
    } else {
        WriteLog(kTraceFile, "the shutdown left work in the run record for the next start\n");
        machine_.KeepRunRecord(record_);
    }
    progress_(100);
    if (closeFrame) machine_.CloseFrame();
}

void ShutdownSequence::EndBrowser() { machine_.EndBrowser(); }

void ShutdownSequence::StopWatchers() { machine_.StopOfflineWatcher(); }

void ShutdownSequence::RunShutdownCommands() {
    for (const auto& command : settings_.ShutdownCommands)
        if (!command.empty()) machine_.RunCommand(command);
}

// Each pause lets the run's processes end, at most kPauseMs; once none is left, the pauses
// have nothing to wait for.
void ShutdownSequence::Pause() {
    // Each of the kPauses pauses polls every kPausePollMs for up to kPauseMs, which is at most 20
    // sleeps of 50 ms. Once no run process is left, the inner loop ends and progress still
    // advances, to 50, 60, 70 and 80.
    for (int i = 1; i <= kPauses; ++i) {
        for (std::uint32_t waited = 0; waited < kPauseMs && machine_.RunProcessesLeft(); waited += kPausePollMs)
            machine_.Sleep(kPausePollMs);
        progress_(40 + 10 * i);
    }
}
