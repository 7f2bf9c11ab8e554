// The order of the start-up and shutdown steps, their progress values, and that the shutdown
// undoes exactly what the start-up recorded, with a stand-in for the machine.
#include "app/run/stack_sequences.h"
#include "app/run/undo_steps.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "platform/filesystem.h"

#include <string>
#include <thread>
#include <vector>

namespace {

// Logs every call as one line; answers as configured.
class FakeMachine : public StackMachine {
public:
    // Every machine call in order, one line each. StartThenShutDown inserts "--" between the
    // start-up's lines and the shutdown's.
    std::vector<std::string> log;
    // When false, CreateRunTempFolder returns an empty string. The start-up then reports that the
    // folder cannot be used and abandons the run, as the "temporary folder taken by a link" case
    // expects.
    bool tempFolderUsable = true;
    bool hostsWritable = true;
    // The answer of LockMediumEjection. Only with true does the shutdown log "unlock", as in the
    // mandatory-port case.
    bool removable = false;
    // When false, RewriteAdditionalFiles returns no files, and the shutdown then logs no "files-"
    // line.
    bool rewritesFiles = true;
    std::string localAddress = "192.0.2.7";
    // Ports that ChooseFreePort treats as taken.
    std::vector<int> takenPorts;

    std::string SystemTempFolder() override { return Native("/tmp/"); }
    std::uint32_t ProcessId() override { return 1234; }
    // Logs the folder, plus " hidden" when asked for. It hands the folder back unchanged, or hands
    // back an empty string when tempFolderUsable is false.
    std::string CreateRunTempFolder(const std::string& folder, bool hidden) override {
        Log("temp " + folder + (hidden ? " hidden" : ""));
        return tempFolderUsable ? folder : std::string();
    }
    std::string FolderIdentity(const std::string& folder) override { return "identity of " + folder; }
    void CreateFolderPath(const std::string& folder, bool) override { Log("folder " + folder); }
    std::string LocalAddress() override { return localAddress; }
    bool AddHostsEntry(const std::string& host, const std::string& address, const std::string&) override {
        Log("hosts+ " + host + " " + address);
        return hostsWritable;
    }
    std::string LauncherFolder() override { return Native("/m/"); }
    bool LockMediumEjection(const std::string&) override {
        Log("lock");
        return removable;
    }
    // Picks the preferred port if it is positive and not taken. Otherwise it picks the first free
    // port among at most four candidates, and 0 if none is free. With takenPorts {8800}, the "port
    // taken" case expects 80 for the web server everywhere after that.
    int ChooseFreePort(int preferred, const std::string& host, std::span<const int> candidates) override {
        Log("port " + std::to_string(preferred) + " " + host);
        auto free = [&](int port) {
            return port > 0 && std::find(takenPorts.begin(), takenPorts.end(), port) == takenPorts.end();
        };
        if (free(preferred)) return preferred;
        for (std::size_t i = 0; i < 4 && i < candidates.size(); ++i)
            if (free(candidates[i])) return candidates[i];
        return 0;
    }
    void ShowError(const std::string& text) override { Log("error " + text); }
    std::string PrepareDatabaseFolder(const CSettings&, const std::string&, const std::string&) override {
        Log("database");
        return Native("/m/dbdir/");
    }
    std::string NewRunId() override { return "run-1"; }
    std::vector<std::string> RewriteAdditionalFiles(const CSettings&, const TemplateValues& values,
                                                    const std::string& runId) override {
        Log("files+ " + std::to_string(values.webPort) + " " + std::to_string(values.databasePort) + " " +
            values.hostName + " " + runId);
        return rewritesFiles ? std::vector<std::string>{"config.php"} : std::vector<std::string>{};
    }
    ServerConfigFolders WriteServerConfigFiles(const CSettings&, const TemplateValues& values) override {
        Log("configs " + std::to_string(values.webPort) + " " + values.hostName);
        return {Native("/tmp/Kalvoro_1234/"), Native("/tmp/Kalvoro_1234/"), Native("/tmp/Kalvoro_1234/")};
    }
    void SetServerEnvironment(const CSettings&, const ServerEnvironmentInputs& inputs) override {
        Log("environment " + std::to_string(inputs.webPort));
    }
    void RunCommand(const std::string& command) override { Log("run " + command); }
    void StartWebServer(const std::string&, const std::string& host, int port, const std::string&) override {
        Log("web+ " + host + ":" + std::to_string(port));
    }
    void StartDatabaseServer(const std::string&, int port, const std::string&) override { Log("db+ " + std::to_string(port)); }
    bool WaitForWebServer(const std::string& host, int port, const std::function<bool()>&) override {
        Log("wait " + host + ":" + std::to_string(port));
        return true;
    }
    void EndBrowser() override { Log("browser end"); }
    void StopOfflineWatcher() override { Log("watcher-"); }
    void Sleep(std::uint32_t ms) override { Log("sleep " + std::to_string(ms)); }
    // Post-decrement: the first processesLeftLooks calls answer true and every later call answers
    // false. With 5, five looks find a process and the sixth does not.
    bool RunProcessesLeft() override { return processesLeftLooks-- > 0; }
    int processesLeftLooks = 0;  // how many looks still find a process of the run
    bool RemoveProxyException(const std::string& host) override {
        Log("proxy- " + host);
        return true;
    }
    bool RestoreFirefoxFolder(const FirefoxFolderState& state) override {
        Log("firefox- " + state.profileName);
        return true;
    }
    ServerStop EndWebServer(const RunRecord&) override {
        Log("web-");
        return ServerStop::Stopped;
    }
    ServerStop StopDatabaseServer(const RunRecord&) override {
        Log("db-");
        return ServerStop::Stopped;
    }
    GiveBack GiveBackDatabaseFolder(const DatabaseHandover& handover) override {
        Log("give back " + handover.folder);
        return GiveBack::Given;
    }
    void RestoreAdditionalFiles(const std::string&, const std::string& runId) override { Log("files- " + runId); }
    void RemoveHostsEntry(const std::string& host, const std::string& address, const std::string&) override {
        Log("hosts- " + host + " " + address);
    }
    // The result follows foldersGo. StillThere keeps the folder in the run's record, as
    // WhatTheShutdownCouldNotUndoStaysOnRecord checks.
    FolderRemoval DeleteRunFolder(const std::string& folder, const std::string&) override {
        Log("delete " + folder);
        return foldersGo ? FolderRemoval::Deleted : FolderRemoval::StillThere;
    }
    FolderRemoval DeleteUnpackedDatabase(const std::string& folder, const std::string&) override {
        Log("delete unpacked " + folder);
        return foldersGo ? FolderRemoval::Deleted : FolderRemoval::StillThere;
    }
    bool RemoveMirror(const RunRecord& record) override {
        Log("mirror- " + record.mirrorFolder);
        return true;
    }
    void UnlockMediumEjection() override { Log("unlock"); }
    bool foldersGo = true;
    void CloseFrame() override { Log("close"); }

    // Turns '/' into the platform's separator, so the expected strings match the launcher's paths
    // on every platform.
    static std::string Native(std::string path) {
        for (char& c : path)
            if (c == '/') c = platform::FolderSeparator();
        return path;
    }

private:
    void Log(const std::string& line) { log.push_back(line); }
};

// The empty entries in the command lists are skipped: the whole run logs only "run first", "run
// third" and "run bye".
CSettings DemoSettings() {
    CSettings settings;
    settings.Port = 8800;
    settings.MySQLPort = 3399;
    settings.HostName = "127.0.0.1";
    settings.UseMySQL = true;
    settings.BrowserType = kBrowserExternal;
    settings.DeleteHttpTemp = true;
    settings.StartupCommands = {"first", "", "third"};
    settings.ShutdownCommands = {"", "bye", ""};
    settings.PortMandantoryErrorMessage = "Port is already in use. Demo can't be started";
    return settings;
}

// What one start-up and shutdown pair produced. The record is shared by both halves.
struct RunLog {
    std::vector<std::string> log;
    std::vector<int> progress;
    int result = 0;
    RunRecord record;
};

// Takes the machine by value, so a case's arranged machine is never changed. The same record
// passes from the start-up to the shutdown, so the shutdown undoes only what the start-up put on
// record. The "--" log line and the -1 progress value mark where one half ends.
RunLog StartThenShutDown(CSettings settings, FakeMachine machine, bool closeFrame = true) {
    RunLog run;
    StartupSequence startup(settings, machine, run.record, [&](int p) { run.progress.push_back(p); });
    run.result = startup.Run();
    machine.log.push_back("--");
    run.progress.push_back(-1);
    ShutdownSequence shutdown(settings, machine, run.record, [&](int p) { run.progress.push_back(p); });
    shutdown.Run(closeFrame);
    run.log = machine.log;
    return run;
}

// The run folder that RunTempFolderName gives for FakeMachine's "/tmp/" and process id 1234.
// WriteServerConfigFiles returns the same folder.
const std::string kTemp = FakeMachine::Native("/tmp/Kalvoro_1234/");

TEST(StackSequences, WholeRunInOrder) {
    const RunLog run = StartThenShutDown(DemoSettings(), FakeMachine{});
    EXPECT_EQ(run.result, StartupSequence::kStarted);
    const std::vector<std::string> expected = {
        "temp " + kTemp, "folder " + kTemp + "session", "lock", "port 8800 127.0.0.1", "database",
        "port 3399 127.0.0.1", "files+ 8800 3399 127.0.0.1 run-1", "configs 8800 127.0.0.1", "environment 8800",
        "run first", "run third", "web+ 127.0.0.1:8800", "db+ 3399", "wait 127.0.0.1:8800",
        "--",
        "browser end", "watcher-", "web-", "db-", "run bye", "files- run-1", "delete " + kTemp, "close"};
    EXPECT_EQ(run.log, expected);
    // The start-up reports seven values ending at 95. The shutdown then reports eleven, from 0 to
    // 100 in steps of ten.
    const std::vector<int> progress = {5, 10, 60, 70, 70, 80, 95, -1, 0, 10, 20, 30, 40, 50, 60, 70, 80, 90, 100};
    EXPECT_EQ(run.progress, progress);
}

TEST(StackSequences, StartupVariants) {
    struct Case {
        const char* name;
        std::function<void(CSettings&, FakeMachine&)> arrange;
        int result;
        std::vector<std::string> startupLog;  // the start-up's lines up to the shutdown
        std::vector<std::string> shutdownLog;
    };
    const std::string temp = kTemp;
    const std::vector<Case> cases = {
        {"mandatory port taken: message and nothing started, the close undoes the lock and hosts",
         [](CSettings& s, FakeMachine& m) {
             // A host that is not local gets its hosts entry before the lock. The removable medium
             // makes the lock succeed, so the shutdown of the abandoned run removes the entry and
             // unlocks.
             s.PortMandantory = true;
             s.HostName = "demo.test";
             m.takenPorts = {8800};
             m.removable = true;
         },
         StartupSequence::kAbandoned,
         {"temp " + temp, "folder " + temp + "session", "hosts+ demo.test 192.0.2.7", "lock",
          "port 8800 demo.test", "error Port is already in use. Demo can't be started"},
         {"browser end", "watcher-", "run bye", "hosts- demo.test 192.0.2.7",
          "delete " + temp, "unlock", "close"}},
        {"port taken, not mandatory: the next candidate everywhere",
         [](CSettings&, FakeMachine& m) { m.takenPorts = {8800}; },
         StartupSequence::kStarted,
         {"temp " + temp, "folder " + temp + "session", "lock", "port 8800 127.0.0.1", "database",
          "port 3399 127.0.0.1", "files+ 80 3399 127.0.0.1 run-1", "configs 80 127.0.0.1", "environment 80",
          "run first", "run third", "web+ 127.0.0.1:80", "db+ 3399", "wait 127.0.0.1:80"},
         {}},
        {"hosts file refuses the entry: 127.0.0.1 for the rest of the run, nothing to remove",
         [](CSettings& s, FakeMachine& m) {
             // With no browser, the start-up does not wait for the web server; with no database in
             // use, the shutdown logs no "db-". The failed hosts entry makes every later step use
             // 127.0.0.1.
             s.HostName = "demo.test";
             m.hostsWritable = false;
             s.UseMySQL = false;
             s.BrowserType = kBrowserNone;
             s.StartupCommands.clear();
         },
         StartupSequence::kStarted,
         {"temp " + temp, "folder " + temp + "session", "hosts+ demo.test 192.0.2.7", "lock",
          "port 8800 127.0.0.1", "database", "port 3399 127.0.0.1", "files+ 8800 3399 127.0.0.1 run-1",
          "configs 8800 127.0.0.1", "environment 8800", "web+ 127.0.0.1:8800"},
         {"browser end", "watcher-", "web-", "run bye", "files- run-1", "delete " + temp, "close"}},
        {"temporary folder taken by a link: message, nothing else, nothing to undo",
         [](CSettings&, FakeMachine& m) { m.tempFolderUsable = false; },
         StartupSequence::kAbandoned,
         {"temp " + temp, "error The temporary folder " + temp + " cannot be used."},
         {"browser end", "watcher-", "run bye", "close"}},
        {"no additional file rewritten: none restored",
         [](CSettings& s, FakeMachine& m) {
             // Only the missing "files-" line in the shutdown distinguishes this case from the run
             // that does rewrite files.
             m.rewritesFiles = false;
             s.UseMySQL = false;
             s.BrowserType = kBrowserNone;
             s.StartupCommands.clear();
         },
         StartupSequence::kStarted,
         {"temp " + temp, "folder " + temp + "session", "lock", "port 8800 127.0.0.1", "database",
          "port 3399 127.0.0.1", "files+ 8800 3399 127.0.0.1 run-1", "configs 8800 127.0.0.1", "environment 8800",
          "web+ 127.0.0.1:8800"},
         {"browser end", "watcher-", "web-", "run bye", "delete " + temp, "close"}},
        {"the machine's own address or localhost need no hosts entry",
         [](CSettings& s, FakeMachine&) {
             // The comparison ignores case, so "LocalHost" adds no hosts entry and is used as
             // written.
             s.HostName = "LocalHost";
             s.UseMySQL = false;
             s.BrowserType = kBrowserNone;
             s.StartupCommands.clear();
         },
         StartupSequence::kStarted,
         {"temp " + temp, "folder " + temp + "session", "lock", "port 8800 LocalHost", "database",
          "port 3399 LocalHost", "files+ 8800 3399 LocalHost run-1", "configs 8800 LocalHost", "environment 8800",
          "web+ LocalHost:8800"},
         {}},
    };
    for (const auto& c : cases) {
        CSettings settings = DemoSettings();
        FakeMachine machine;
        c.arrange(settings, machine);
        const RunLog run = StartThenShutDown(settings, machine);
        EXPECT_EQ(run.result, c.result) << c.name;
        // Everything before "--" belongs to the start-up; everything after it belongs to the
        // shutdown.
        const auto split = std::find(run.log.begin(), run.log.end(), "--");
        EXPECT_EQ(std::vector<std::string>(run.log.begin(), split), c.startupLog) << c.name;
        // An empty shutdownLog leaves that half unchecked for the case.
        if (!c.shutdownLog.empty()) {
            EXPECT_EQ(std::vector<std::string>(split + 1, run.log.end()), c.shutdownLog) << c.name;
        }
    }
}

// Where the name's hosts entry cannot be written the site is reached at the local address: a
// choice of the run, kept in its record, while the settings stay as they were read.
TEST(StackSequences, TheHostTheSiteIsReachedAtIsKeptInTheRecord) {
    for (const bool hostsWritable : {true, false}) {
        CSettings settings = DemoSettings();
        settings.HostName = "demo.test";
        FakeMachine machine;
        machine.hostsWritable = hostsWritable;
        RunRecord record;
        StartupSequence(settings, machine, record, [](int) {}).Run();
        // The run's choice of host lives only in the record. The wait line shows that the start-up
        // used it, and the settings keep the name they were given.
        EXPECT_EQ(record.siteHost, hostsWritable ? "demo.test" : "127.0.0.1");
        EXPECT_EQ(machine.log.back(), "wait " + record.siteHost + ":8800");
        EXPECT_EQ(settings.HostName, "demo.test");
    }
}

// The pauses wait for the run's processes to end, each at most a second: none at all once none is
// left, and the progress goes on all the same.
TEST(StackSequences, ThePausesEndOnceNoProcessOfTheRunIsLeft) {
    // With 0 looks there is no sleep. With 1000 looks the sleeps are capped at every pause running
    // its full length.
    for (const int looks : {0, 5, 25, 1000}) {
        CSettings settings = DemoSettings();
        FakeMachine machine;
        machine.processesLeftLooks = looks;
        RunRecord record;
        std::vector<int> progress;
        // Run(false) leaves out the frame close, so only the pauses and progress matter here.
        ShutdownSequence(settings, machine, record, [&](int p) { progress.push_back(p); }).Run(false);
        const auto sleeps = std::count(machine.log.begin(), machine.log.end(), "sleep 50");
        // The number of polls that fit into one pause; the expected count of "sleep 50" lines is
        // this number times the number of pauses, unless fewer looks run out first.
        const int perPause = static_cast<int>(ShutdownSequence::kPauseMs / ShutdownSequence::kPausePollMs);
        EXPECT_EQ(sleeps, std::min(looks, perPause * ShutdownSequence::kPauses)) << looks;
        EXPECT_EQ(progress, (std::vector<int>{0, 10, 20, 30, 40, 50, 60, 70, 80, 90, 100})) << looks;
    }
}

TEST(StackSequences, ShutdownRunsOnceAndOnlyClosesTheFrameWhenAsked) {
    CSettings settings = DemoSettings();
    settings.DeleteDatabaseFiles = true;
    FakeMachine machine;
    RunRecord record;  // a launcher that only sent "shutdown": nothing to undo
    ShutdownSequence shutdown(settings, machine, record, [](int) {});
    // Two concurrent runs and a later one with closeFrame true still log only one set of lines and
    // no "close": the sequence runs once, and later calls do nothing.
    std::thread other([&] { shutdown.Run(false); });
    shutdown.Run(false);
    other.join();
    shutdown.Run(true);
    // Only the live-only steps: an empty record undoes nothing, whatever the settings say.
    const std::vector<std::string> expected = {"browser end", "watcher-", "run bye"};
    EXPECT_EQ(machine.log, expected);
    EXPECT_TRUE(shutdown.HasRun());
}

// The live shutdown and the recovery of a killed run undo the same changes in the same order:
// the shutdown's steps without its live-only ones are exactly the undo steps.
TEST(StackSequences, TheShutdownIsTheUndoStepsWithItsLiveOnlyStepsBetween) {
    // Names with the kLiveOnly prefix are dropped; what remains must equal the recovery's undo
    // steps, name by name and in order.
    std::vector<std::string> undo;
    for (const std::string& name : ShutdownSequence::StepNames())
        if (name.rfind(ShutdownSequence::kLiveOnly, 0) != 0) undo.push_back(name);
    std::vector<std::string> recovery;
    for (const UndoStep& step : UndoSteps()) recovery.push_back(step.name);
    EXPECT_EQ(undo, recovery);
    EXPECT_EQ(recovery, (std::vector<std::string>{"browser changes", "web server", "database server",
                                                  "database folder", "additional files",
                                                  "hosts entry", "unpacked database", "run folder", "mirror",
                                                  "medium lock"}));
}


// A trailing separator is added when it is missing. Doubled separators after the start collapse to
// one, while a leading pair stays: "//srv//t/" gives "//srv/t/Kalvoro_7/".
TEST(StackSequences, TempFolderName) {
    const char s = platform::FolderSeparator();
    const std::string sep(1, s);
    EXPECT_EQ(RunTempFolderName(sep + "tmp" + sep, 1234, s), sep + "tmp" + sep + "Kalvoro_1234" + sep);
    EXPECT_EQ(RunTempFolderName(sep + "tmp", 7, s), sep + "tmp" + sep + "Kalvoro_7" + sep);
    EXPECT_EQ(RunTempFolderName(sep + sep + "srv" + sep + sep + "t" + sep, 7, s),
              sep + sep + "srv" + sep + "t" + sep + "Kalvoro_7" + sep);
}

}  // namespace

namespace {

// A launcher closed in the middle of the start-up: the start-up ends at the next step, and the
// shutdown undoes exactly what had been done by then.
TEST(StackSequences, StopDuringStartupEndsItAtTheNextStep) {
    struct Case {
        const char* stopAfter;  // the machine call after which the close arrives
        std::vector<std::string> lastStartupCalls;
        std::vector<std::string> shutdownCalls;
    };
    const std::string temp = kTemp;
    const std::vector<Case> cases = {
        {"database", {"port 8800 127.0.0.1", "database"},
         {"browser end", "watcher-", "run bye", "delete " + temp, "close"}},
        {"db+ 3399", {"web+ 127.0.0.1:8800", "db+ 3399"},
         {"browser end", "watcher-", "web-", "db-", "run bye", "files- run-1", "delete " + temp, "close"}},
    };
    for (const auto& c : cases) {
        CSettings settings = DemoSettings();
        FakeMachine machine;
        RunRecord record;
        // The stop check runs between steps. It turns true once the named call appears in the log,
        // so the start-up abandons at the next step boundary.
        StartupSequence startup(settings, machine, record, [](int) {}, [&] {
            return std::find(machine.log.begin(), machine.log.end(), c.stopAfter) != machine.log.end();
        });
        EXPECT_EQ(startup.Run(), StartupSequence::kAbandoned) << c.stopAfter;
        ASSERT_GE(machine.log.size(), c.lastStartupCalls.size());
        // The start-up's last calls must end with stopAfter, so no step ran after the stop was
        // seen.
        EXPECT_EQ(std::vector<std::string>(machine.log.end() - static_cast<long>(c.lastStartupCalls.size()),
                                           machine.log.end()),
                  c.lastStartupCalls)
            << c.stopAfter;
        // Clearing the log leaves only the shutdown's calls to compare.
        machine.log.clear();
        ShutdownSequence(settings, machine, record, [](int) {}).Run(true);
        EXPECT_EQ(machine.log, c.shutdownCalls) << c.stopAfter;
    }
}

}  // namespace

namespace {

// Logs what each kept record announces, so its place before the change shows.
class RecordingMachine : public FakeMachine {
public:
    // Each kept record is logged as the changes it announces, so its position relative to the
    // change's own call shows which came first.
    void KeepRunRecord(const RunRecord& r) override {
        std::string line = "keep";
        if (!r.tempFolder.empty()) line += " folder";
        if (r.hostsEntryAdded) line += " hosts";
        if (r.additionalFilesRewritten) line += " files";
        if (r.webServerStarted) line += " web" + std::to_string(r.webServer.id);
        if (r.databaseServerStarted) line += " db" + std::to_string(r.databaseServer.id);
        log.push_back(line);
    }
    void DropRunRecord() override { log.push_back("drop"); }
    // Fixed ids that appear in the kept record once each server has been started.
    RecordedProcess WebServerProcess() override { return {41, 1, "web", "1000"}; }
    RecordedProcess DatabaseServerProcess() override { return {42, 1, "db", "1000"}; }
};

TEST(StackSequences, EachChangeIsKeptOnRecordBeforeItIsMadeAndTheRecordGoesLast) {
    CSettings settings = DemoSettings();
    settings.HostName = "site.local";
    settings.PathToMySqlBin = FakeMachine::Native("server/mysql/bin");
    RecordingMachine machine;
    RunRecord record;
    StartupSequence(settings, machine, record, [](int) {}).Run();
    ShutdownSequence(settings, machine, record, [](int) {}).Run(true);
    auto lines = [&](const std::string& start) {
        std::vector<std::string> found;
        for (const auto& line : machine.log)
            if (line.rfind(start, 0) == 0) found.push_back(line);
        return found;
    };
    auto at = [&](const std::string& line) {
        return std::find(machine.log.begin(), machine.log.end(), line) - machine.log.begin();
    };
    // The first "keep" comes before any change. "web0" is kept before the web server starts and
    // "web41" once its process is known; the database follows the same pattern with 0 and then 42.
    EXPECT_EQ(lines("keep"),
              (std::vector<std::string>{"keep", "keep folder", "keep folder hosts", "keep folder hosts",
                                        "keep folder hosts files", "keep folder hosts files web0",
                                        "keep folder hosts files web41 db0", "keep folder hosts files web41 db42"}));
    // The run's folder is named in the record only once it was made, with its identity then.
    EXPECT_LT(at("keep"), at("temp " + kTemp));
    EXPECT_GT(at("keep folder"), at("temp " + kTemp));
    EXPECT_EQ(record.tempFolderIdentity, "identity of " + kTemp);
    EXPECT_LT(at("keep folder hosts"), at("hosts+ site.local 192.0.2.7"));
    EXPECT_LT(at("keep folder hosts files"), at("files+ 8800 3399 site.local run-1"));
    EXPECT_LT(at("keep folder hosts files web0"), at("web+ LocalHost:8800"));
    EXPECT_LT(at("keep folder hosts files web41 db0"), at("db+ 3399"));
    // The record is dropped last of all the undo work; only the "close" comes after it.
    EXPECT_EQ(machine.log[machine.log.size() - 2], "drop");
    // Built from the launcher folder "/m/", PathToMySqlBin and the admin program's name.
    EXPECT_EQ(record.databaseAdminTool, FakeMachine::Native("/m/server/mysql/bin/mysqladmin.exe"));
}

// A machine whose database server runs as an account that borrows the data folder.
class LendingMachine : public FakeMachine {
public:
    ServerStop databaseStop = ServerStop::Stopped;
    // Logs only records that name a lent data folder.
    void KeepRunRecord(const RunRecord& r) override {
        if (!r.databaseHandover.folder.empty()) log.push_back("keep lent " + r.databaseHandover.folder);
    }
    // Answers with a handover that names the data folder it was given, so that the later lend and
    // give-back lines carry the same path.
    DatabaseHandover PrepareDatabaseAccount(const std::string& dataFolder, const std::string&) override {
        log.push_back("account for " + dataFolder);
        return {dataFolder, "8:1:0", 0, 0, 33, 33};
    }
    bool LendDatabaseFolder(const DatabaseHandover& handover) override {
        log.push_back("lend " + handover.folder);
        return true;
    }
    ServerStop StopDatabaseServer(const RunRecord&) override {
        log.push_back("db-");
        return databaseStop;
    }
};

// The loan is on record before the first owner changes, and comes back only once the server that
// writes as that account has stopped; a server still running keeps it on record for the next start.
TEST(StackSequences, TheLentDataFolderIsRecordedFirstAndGivenBackAfterTheServerStopped) {
    // Runs once where the database server stops and once where it is still running at the
    // shutdown.
    for (const ServerStop stop : {ServerStop::Stopped, ServerStop::StillRunning}) {
        LendingMachine machine;
        machine.databaseStop = stop;
        const CSettings settings = DemoSettings();
        RunRecord record;
        StartupSequence(settings, machine, record, [](int) {}).Run();
        ShutdownSequence(settings, machine, record, [](int) {}).Run(true);
        const auto at = [&](const std::string& line) {
            return std::find(machine.log.begin(), machine.log.end(), line) - machine.log.begin();
        };
        const auto end = static_cast<std::ptrdiff_t>(machine.log.size());
        const std::string data = FakeMachine::Native("/m/dbdir/");
        ASSERT_LT(at("account for " + data), end);
        EXPECT_LT(at("account for " + data), at("keep lent " + data));
        EXPECT_LT(at("keep lent " + data), at("lend " + data));
        EXPECT_LT(at("lend " + data), at("db+ 3399"));
        if (stop == ServerStop::Stopped) {
            // The give-back comes immediately after the stop of the database server.
            EXPECT_EQ(at("give back " + data), at("db-") + 1);
            EXPECT_TRUE(record.databaseHandover.folder.empty());
        } else {
            // at returns the log's length when the line is absent, so the folder was never given
            // back and stays on record.
            EXPECT_EQ(at("give back " + data), end);
            EXPECT_EQ(record.databaseHandover.folder, data);
        }
    }
}

// A hosts entry that could not be written is taken off the record again.
TEST(StackSequences, AHostsEntryNotWrittenLeavesTheRecord) {
    CSettings settings = DemoSettings();
    settings.HostName = "site.local";
    settings.UseMySQL = false;
    RecordingMachine machine;
    machine.hostsWritable = false;
    RunRecord record;
    StartupSequence(settings, machine, record, [](int) {}).Run();
    // The failed write leaves hostsEntryAdded false, yet the start-up goes on to its wait.
    EXPECT_FALSE(record.hostsEntryAdded);
    EXPECT_EQ(machine.log.back().rfind("wait", 0), 0u);
    const auto failed = std::find(machine.log.begin(), machine.log.end(), "hosts+ site.local 192.0.2.7");
    ASSERT_NE(failed, machine.log.end());
    EXPECT_EQ(*(failed + 1), "keep folder");  // the record without the entry, right after the failed write
}

// What the shutdown could not undo stays in the run's record for the next start; a record with
// nothing left is dropped.
TEST(StackSequences, WhatTheShutdownCouldNotUndoStaysOnRecord) {
    // Runs once where the run's folder can be deleted and once where it cannot.
    for (const bool folderGoes : {true, false}) {
        RecordingMachine machine;
        machine.foldersGo = folderGoes;
        CSettings settings = DemoSettings();
        RunRecord record;
        StartupSequence(settings, machine, record, [](int) {}).Run();
        machine.log.clear();
        ShutdownSequence(settings, machine, record, [](int) {}).Run(true);
        const auto kept = std::find(machine.log.begin(), machine.log.end(), "keep folder");
        const auto dropped = std::find(machine.log.begin(), machine.log.end(), "drop");
        // Only a folder left behind keeps the record, which then names the folder; otherwise the
        // record is dropped. Either way the web server is off the record.
        EXPECT_EQ(kept != machine.log.end(), !folderGoes) << folderGoes;
        EXPECT_EQ(dropped != machine.log.end(), folderGoes) << folderGoes;
        EXPECT_EQ(record.tempFolder.empty(), folderGoes);
        EXPECT_FALSE(record.webServerStarted);
    }
}

}  // namespace
