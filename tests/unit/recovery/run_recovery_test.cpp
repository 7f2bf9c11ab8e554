// Recovery of runs whose launcher was killed: which records are stale, which process is that
// run's, what is undone in which order, what stays for the next try; then with real processes
// (the stand-in database server and its tool, a sleeping stand-in web server).
#include "app/run/run_recovery.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#include <aclapi.h>
#include <sddl.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <filesystem>
#include <functional>
#include <chrono>
#include <map>
#include <thread>

#include "app/run/run_record_file.h"
#include "app/run/run_record_text.h"
#include "app/run/undo_steps.h"
#include "database/encrypted_archive.h"
#include "platform/environment.h"
#include "platform/file_replace.h"
#include "platform/ownership.h"
#include "platform/process.h"
#include "platform/run_state.h"
#include "platform/filesystem.h"
#include "platform/socket.h"
#include "servers/mysql_server.h"
#include "support/socket.h"
#include "support/temp_folder.h"
#include "support/test_paths.h"
#include "support/wait_until.h"

namespace {

const RecordedProcess kServer{500, 1000, "/m/server/Apache", "1000"};
const std::string kBoot = "boot-1";

std::string ReadAll(const std::string& path) {
    const platform::UniqueFile file = platform::OpenFile(path, "rb");
    std::string text;
    char buffer[4096];
    if (file)
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, file.get())) > 0;) text.append(buffer, n);
    return text;
}

// A port nothing listens on right now.
int FreePort() {
    CPureSocket socket;
    if (!socket.Create() || !socket.BindAddress("127.0.0.1", 0)) return 0;
    return socket.GetLocalPort().value_or(0);
}

TEST(RunRecoveryRules, AProcessIsThatRunsOnlyWithTheSameIdStartExecutableAndOwner) {
    const struct {
        const char* what;
        RecordedProcess recorded;
        std::optional<ProcessFacts> facts;
        bool isRecorded;  // IsRecordedProcess, for a server
        bool launcherGone;  // LauncherGone, for a launcher recorded the same way
    } cases[] = {
        {"same process", kServer, ProcessFacts{1000, "/m/server/Apache", "1000"}, true, false},
        {"no process of that id", kServer, std::nullopt, false, true},
        {"id reused by a later program", kServer, ProcessFacts{1500, "/m/server/Apache", "1000"}, false, true},
        {"id reused by another program", kServer, ProcessFacts{1000, "/usr/bin/other", "1000"}, false, true},
        {"same program and start, another account's", kServer, ProcessFacts{1000, "/m/server/Apache", "33"}, false,
         true},
        {"owner cannot be read now", kServer, ProcessFacts{1000, "/m/server/Apache", ""}, false, false},
        {"earlier start time (clock read differently)", kServer, ProcessFacts{900, "/m/server/Apache", "1000"}, false,
         false},
        {"start time not recorded", {500, 0, "/m/server/Apache", "1000"}, ProcessFacts{1000, "/m/server/Apache", "1000"},
         false, false},
        {"executable not recorded", {500, 1000, "", "1000"}, ProcessFacts{1000, "/m/server/Apache", "1000"}, false,
         false},
        {"owner not recorded (an older record)", {500, 1000, "/m/server/Apache", ""},
         ProcessFacts{1000, "/m/server/Apache", "1000"}, false, false},
        {"no id recorded", {0, 1000, "/m/server/Apache", "1000"}, std::nullopt, false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IsRecordedProcess(c.recorded, c.facts), c.isRecorded) << c.what;
        EXPECT_EQ(LauncherGone(c.recorded, c.facts), c.launcherGone) << c.what;
    }
}

// A database server recorded as root at its start may run as the account it switched to since;
// no other account's process of those facts is taken for it.
TEST(RunRecoveryRules, TheDatabaseServerIsKnownAsItsStartOwnerOrTheAccountItSwitchedTo) {
    RunRecord record;
    record.databaseServer = {300, 61, "/usr/sbin/mariadbd", "0"};
    const struct {
        const char* what;
        std::string account;
        std::string ownerNow;
        bool isServer;
    } cases[] = {
        {"still its start owner", "33", "0", true},
        {"switched to its account", "33", "33", true},
        {"another account's", "33", "1000", false},
        {"no account recorded: its start owner only", "", "33", false},
    };
    for (const auto& c : cases) {
        record.databaseServerAccount = c.account;
        const ProcessFacts facts{61, "/usr/sbin/mariadbd", c.ownerNow};
        EXPECT_EQ(IsRecordedDatabaseServer(record, facts), c.isServer) << c.what;
    }
}

class TableFacts : public ProcessFactsReader {
public:
    std::map<std::uint32_t, ProcessFacts> running;
    std::string boot = kBoot;
    std::optional<ProcessFacts> Read(std::uint32_t id) override {
        const auto found = running.find(id);
        if (found == running.end()) return std::nullopt;
        return found->second;
    }
    std::string BootIdentity() override { return boot; }
    void Run(const RecordedProcess& p) { running[p.id] = {p.startTime, p.executable, p.owner}; }
};

class LoggedActions : public RecoveryActions {
public:
    std::vector<std::string> log;
    bool serversEnd = true;
    FolderRemoval folderRemoval = FolderRemoval::Deleted;
    ServerStop StopDatabaseServer(const RunRecord& record) override {
        log.push_back("database " + std::to_string(record.databaseServer.id));
        return serversEnd ? ServerStop::Stopped : ServerStop::StillRunning;
    }
    ServerStop EndWebServer(const RunRecord& record) override {
        log.push_back("web " + std::to_string(record.webServer.id));
        return serversEnd ? ServerStop::Stopped : ServerStop::StillRunning;
    }
    GiveBack GiveBackDatabaseFolder(const DatabaseHandover& handover) override {
        log.push_back("give back " + handover.folder);
        return giveBack;
    }
    GiveBack giveBack = GiveBack::Given;
    void UnlockMediumEjection() override { log.push_back("unlock"); }
    void EndWebServerLeftovers(const RecordedProcess& server, const std::string& workersOwner) override {
        log.push_back("leftovers " + std::to_string(server.id) + (workersOwner.empty() ? "" : " " + workersOwner));
    }
    void RestoreAdditionalFiles(const std::string&, const std::string& runId) override { log.push_back("files " + runId); }
    void RemoveHostsEntry(const std::string& name, const std::string&, const std::string&) override {
        log.push_back("hosts " + name);
    }
    FolderRemoval DeleteRunFolder(const std::string& folder, const std::string& identity) override {
        log.push_back("delete " + folder + " " + identity);
        return folderRemoval;
    }
    FolderRemoval DeleteUnpackedDatabase(const std::string& folder, const std::string& identity) override {
        log.push_back("delete unpacked " + folder + " " + identity);
        return folderRemoval;
    }
    bool RemoveMirror(const RunRecord& record) override {
        log.push_back("mirror " + record.mirrorFolder);
        return true;
    }
    bool RemoveProxyException(const std::string& host) override {
        log.push_back("proxy " + host);
        return browserUndone;
    }
    bool RestoreFirefoxFolder(const FirefoxFolderState& state) override {
        log.push_back("firefox " + state.profileName);
        return browserUndone;
    }
    bool browserUndone = true;
};

RunRecord KilledRun() {
    RunRecord record;
    record.launcher = {100, 50, "/m/tarnel", "1000"};
    record.bootIdentity = kBoot;
    record.tempFolder = "/tmp/Kalvoro_100/";
    record.tempFolderIdentity = "8:1234:1000";
    record.deleteTempFolder = true;
    record.baseFolder = "/m/";
    record.hostsEntryAdded = true;
    record.hostsName = "site.local";
    record.runId = "r1";
    record.additionalFilesRewritten = true;
    record.mirrorFolder = "/mirror/";
    record.deleteMirror = true;
    record.webServerStarted = true;
    record.webServer = {200, 60, "/m/server/Apache", "1000"};
    record.databaseServerStarted = true;
    record.databaseServer = {300, 61, "/usr/sbin/mariadbd", "1000"};
    record.proxyExceptionHost = "site.local";
    record.firefox.profileName = "Kalvoro";
    record.firefox.folder = "/home/u/.mozilla/firefox/";
    record.browserProfile = "/tmp/Kalvoro_100/browser-profile";
    record.browserProfileIdentity = "8:1240:1000";
    return record;
}

const DatabaseHandover kLent = {"/m/dbdir/", "8:1300:0", 0, 0, 33, 33};

TEST(UndoRun, UndoesEverythingInTheShutdownsOrder) {
    TableFacts facts;
    RunRecord record = KilledRun();
    record.databaseHandover = kLent;
    facts.Run(record.webServer);
    facts.Run(record.databaseServer);
    LoggedActions actions;
    const auto done = UndoRun(record, facts, actions);
    EXPECT_EQ(actions.log, (std::vector<std::string>{"proxy site.local", "delete /tmp/Kalvoro_100/browser-profile 8:1240:1000", "firefox Kalvoro", "web 200", "leftovers 200",
                                                     "database 300", "give back /m/dbdir/", "files r1",
                                                     "hosts site.local", "delete /tmp/Kalvoro_100/ 8:1234:1000",
                                                     "mirror /mirror/"}));
    EXPECT_EQ(done.size(), 10u);
    EXPECT_TRUE(NothingLeftToUndo(record));
}

// The lent data folder comes back once the database server is gone, also after a restart (the
// folder proves itself, see IsLentFolder); while the server runs, or when the give-back failed, the
// loan stays on record for the next start.
TEST(UndoRun, TheLentDataFolderComesBackOnceTheDatabaseServerIsGone) {
    const struct {
        const char* what;
        bool serverRuns;
        bool serverEnds;
        std::string boot;
        GiveBack giveBack;
        bool stays;
    } cases[] = {
        {"server gone", false, true, kBoot, GiveBack::Given, false},
        {"server stopped now", true, true, kBoot, GiveBack::Given, false},
        {"another boot", true, true, "boot-2", GiveBack::Given, false},
        {"folder no longer the lent one", false, true, kBoot, GiveBack::LeftAlone, false},
        {"server still running", true, false, kBoot, GiveBack::Given, true},
        {"give-back failed", false, true, kBoot, GiveBack::Failed, true},
    };
    for (const auto& c : cases) {
        RunRecord record = KilledRun();
        record.databaseHandover = kLent;
        TableFacts facts;
        facts.boot = c.boot;
        if (c.serverRuns) facts.Run(record.databaseServer);
        LoggedActions actions;
        actions.serversEnd = c.serverEnds;
        actions.giveBack = c.giveBack;
        UndoRun(record, facts, actions);
        const bool askedToGiveBack =
            std::find(actions.log.begin(), actions.log.end(), "give back /m/dbdir/") != actions.log.end();
        EXPECT_EQ(askedToGiveBack, c.serverEnds) << c.what;
        EXPECT_EQ(record.databaseHandover.folder.empty(), !c.stays) << c.what;
    }
}

// The decrypted database goes also when the run's folder stays, and only from where the launcher
// unpacks it in the run's own folder.
TEST(UndoRun, TheUnpackedDatabaseGoesWhateverTheRunFolderSettingSays) {
    const std::string run = "/tmp/Kalvoro_100/";
    const struct {
        const char* what;
        bool deleteTempFolder;
        std::string unpacked;
        std::vector<std::string> expected;
    } cases[] = {
        {"run folder kept", false, UnpackFolderOf(run), {"delete unpacked " + run + " 8:1234:1000"}},
        {"run folder goes", true, UnpackFolderOf(run),
         {"delete unpacked " + run + " 8:1234:1000", "delete " + run + " 8:1234:1000"}},
        {"not the launcher's unpack folder", false, "/home/u/", {}},
    };
    for (const auto& c : cases) {
        RunRecord record;
        record.tempFolder = run;
        record.tempFolderIdentity = "8:1234:1000";
        record.deleteTempFolder = c.deleteTempFolder;
        record.unpackedDatabaseFolder = c.unpacked;
        LoggedActions actions;
        UndoEverything(record, actions);
        EXPECT_EQ(actions.log, c.expected) << c.what;
        EXPECT_TRUE(NothingLeftToUndo(record)) << c.what;
    }
}

TEST(UndoRun, ServersThatAreNotThatRunsAreNeverTouched) {
    const struct {
        const char* what;
        std::function<void(TableFacts&, const RunRecord&)> machine;
        std::function<void(RunRecord&)> change;
        // Looked for only in the same boot, and only while no other process has the server's id:
        // an id is free again only once its group is empty, so a group of that id is the new
        // process's.
        bool leftoversLookedFor = false;
    } cases[] = {
        {"both gone", [](TableFacts&, const RunRecord&) {}, [](RunRecord&) {}, true},
        {"ids now name later programs",
         [](TableFacts& f, const RunRecord& r) {
             f.running[r.webServer.id] = {r.webServer.startTime + 5, r.webServer.executable, "1000"};
             f.running[r.databaseServer.id] = {r.databaseServer.startTime + 5, r.databaseServer.executable, "1000"};
         },
         [](RunRecord&) {}},
        {"ids now name other programs",
         [](TableFacts& f, const RunRecord& r) {
             f.running[r.webServer.id] = {r.webServer.startTime, "/usr/bin/other", "1000"};
             f.running[r.databaseServer.id] = {r.databaseServer.startTime, "/usr/bin/other", "1000"};
         },
         [](RunRecord&) {}},
        {"ids, start times and programs match, but they are another account's",
         [](TableFacts& f, const RunRecord& r) {
             f.running[r.webServer.id] = {r.webServer.startTime, r.webServer.executable, "33"};
             f.running[r.databaseServer.id] = {r.databaseServer.startTime, r.databaseServer.executable, "33"};
         },
         [](RunRecord&) {}},
        // After a restart, ids and start times count again from the start: the same facts name
        // other processes, which are never ended, and no database tool is run.
        {"the machine was restarted since: everything matches, and still nothing is ended",
         [](TableFacts& f, const RunRecord& r) {
             f.Run(r.webServer);
             f.Run(r.databaseServer);
             f.boot = "boot-2";
         },
         [](RunRecord&) {}},
        {"an older record without a boot: its processes cannot be proven",
         [](TableFacts& f, const RunRecord& r) {
             f.Run(r.webServer);
             f.Run(r.databaseServer);
         },
         [](RunRecord& r) { r.bootIdentity.clear(); }},
        {"killed before the processes were recorded",
         [](TableFacts& f, const RunRecord&) { f.running[0] = {1, "/usr/bin/anything", "1000"}; },
         [](RunRecord& r) { r.webServer = r.databaseServer = {}; }},
    };
    for (const auto& c : cases) {
        RunRecord record = KilledRun();
        c.change(record);
        TableFacts facts;
        c.machine(facts, record);
        LoggedActions actions;
        UndoRun(record, facts, actions);
        for (const auto& line : actions.log)
            EXPECT_TRUE(line.rfind("web", 0) != 0 && line.rfind("database", 0) != 0) << c.what << ": " << line;
        const bool lookedForLeftovers =
            std::find(actions.log.begin(), actions.log.end(), "leftovers 200") != actions.log.end();
        EXPECT_EQ(lookedForLeftovers, c.leftoversLookedFor) << c.what;
        EXPECT_TRUE(NothingLeftToUndo(record)) << c.what;
    }
}

TEST(UndoRun, WhatFailsStaysForTheNextTry) {
    TableFacts facts;
    RunRecord record = KilledRun();
    facts.Run(record.webServer);
    facts.Run(record.databaseServer);
    LoggedActions actions;
    actions.serversEnd = false;
    actions.folderRemoval = FolderRemoval::StillThere;
    actions.browserUndone = false;
    UndoRun(record, facts, actions);
    EXPECT_EQ(record.proxyExceptionHost, "site.local");
    EXPECT_EQ(record.firefox.profileName, "Kalvoro");
    EXPECT_TRUE(record.webServerStarted);
    EXPECT_TRUE(record.databaseServerStarted);
    EXPECT_EQ(record.tempFolder, "/tmp/Kalvoro_100/");
    EXPECT_FALSE(record.additionalFilesRewritten);
    EXPECT_FALSE(record.hostsEntryAdded);
    EXPECT_FALSE(NothingLeftToUndo(record));
}

// The browser's profile is deleted only where the run makes one: in its run folder, or beside it
// for a browser run as the desktop's user; a record naming any other folder is not followed.
TEST(UndoRun, TheBrowsersProfileIsDeletedOnlyWhereARunMakesIt) {
    const struct {
        const char* profile;
        bool deleted;
    } cases[] = {
        {"/tmp/Kalvoro_100/browser-profile", true},
        {"/tmp/Kalvoro_100.browser-profile", true},
        {"/tmp/Kalvoro_1000.browser-profile", false},
        {"/tmp/Kalvoro_100/../browser-profile", false},
        {"/home/u/.config/chromium", false},
        {"/tmp/Kalvoro_100/", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.profile);
        TableFacts facts;
        RunRecord record = KilledRun();
        record.browserProfile = c.profile;
        LoggedActions actions;
        UndoRun(record, facts, actions);
        const std::string deletion = "delete " + std::string(c.profile) + " 8:1240:1000";
        EXPECT_EQ(std::count(actions.log.begin(), actions.log.end(), deletion), c.deleted ? 1 : 0);
        EXPECT_TRUE(record.browserProfile.empty());
    }
}

// A folder that is gone, or that another now holds the name of, is left and not reported as
// deleted: the summary says only what was done.
TEST(UndoRun, AFolderLeftAloneIsNotReportedAsDeleted) {
    TableFacts facts;
    RunRecord record = KilledRun();
    LoggedActions actions;
    actions.folderRemoval = FolderRemoval::LeftAlone;
    const auto done = UndoRun(record, facts, actions);
    EXPECT_EQ(std::count(actions.log.begin(), actions.log.end(), "delete /tmp/Kalvoro_100/ 8:1234:1000"), 1);
    EXPECT_EQ(std::count(done.begin(), done.end(), "deleted /tmp/Kalvoro_100/"), 0);
    EXPECT_TRUE(record.tempFolder.empty()) << "nothing is left to try again";
}

// The folder holds a killed launcher's record, a live launcher's and a damaged one: only the
// first is undone and removed; the others stay byte for byte.
TEST(RunRecovery, UndoesOnlyRunsOfEndedLaunchersAndLeavesDamagedRecordsAlone) {
    TempFolder folder;
    TableFacts facts;
    RunRecord killed = KilledRun();
    RunRecord live = KilledRun();
    live.launcher = {101, 70, "/m/tarnel", "1000"};
    facts.Run(live.launcher);
    facts.running[killed.launcher.id] = {killed.launcher.startTime + 100, killed.launcher.executable, "1000"};  // id reused
    const std::string liveText = FormatRunRecord(live);
    const std::string damagedText = FormatRunRecord(killed).substr(0, 40);
    ASSERT_EQ(platform::ReplaceFileContents(folder.Path("run-100-50.record"), FormatRunRecord(killed), true),
              platform::ReplaceResult::Replaced);
    ASSERT_EQ(platform::ReplaceFileContents(folder.Path("run-101-70.record"), liveText, true),
              platform::ReplaceResult::Replaced);
    ASSERT_EQ(platform::ReplaceFileContents(folder.Path("run-102-80.record"), damagedText, true),
              platform::ReplaceResult::Replaced);
    LoggedActions actions;
    EXPECT_EQ(RunRecovery(folder.Path(), facts, actions).RecoverAll(), 1);
    EXPECT_FALSE(std::filesystem::exists(folder.Fs("run-100-50.record")));
    EXPECT_EQ(ReadAll(folder.Path("run-101-70.record")), liveText);
    EXPECT_EQ(ReadAll(folder.Path("run-102-80.record")), damagedText);
    // The servers were gone already: only their leftovers are looked for.
    EXPECT_EQ(actions.log, (std::vector<std::string>{"proxy site.local", "delete /tmp/Kalvoro_100/browser-profile 8:1240:1000", "firefox Kalvoro", "leftovers 200", "files r1",
                                                     "hosts site.local", "delete /tmp/Kalvoro_100/ 8:1234:1000",
                                                     "mirror /mirror/"}));
}

// Two launchers start at the same moment after a killed run: the one holding the record's claim
// undoes it; the other leaves it alone, and nothing of the claim is left afterwards.
TEST(RunRecovery, ARecordClaimedByAnotherLauncherIsLeftToIt) {
    TempFolder folder;
    TableFacts facts;
    const std::string text = FormatRunRecord(KilledRun());
    const std::string path = folder.Path("run-100-50.record");
    ASSERT_EQ(platform::ReplaceFileContents(path, text, true), platform::ReplaceResult::Replaced);
    LoggedActions actions;
    {
        const auto other = platform::RecordClaim::Take(path);
        ASSERT_NE(other, nullptr);
        EXPECT_EQ(platform::RecordClaim::Take(path), nullptr) << "a claim is held by one at a time";
        EXPECT_EQ(RunRecovery(folder.Path(), facts, actions).RecoverAll(), 0);
        EXPECT_TRUE(actions.log.empty());
        EXPECT_EQ(ReadAll(path), text);
    }
    EXPECT_EQ(RunRecovery(folder.Path(), facts, actions).RecoverAll(), 1);
    EXPECT_FALSE(actions.log.empty());
    EXPECT_TRUE(std::filesystem::is_empty(folder.Fs(""))) << "neither the record nor its claim is left";
}

// A launcher killed while it saved its record leaves the new copy it was writing: the copy goes
// once that launcher is gone; a live launcher's copy, a claim and other names stay.
TEST(RunRecovery, HalfWrittenCopiesOfEndedLaunchersAreRemoved) {
    TempFolder folder;
    TableFacts facts;
    facts.Run({101, 70, "/m/tarnel", "1000"});
    for (const char* name : {"run-100-50.record.Ab12Cd", "run-101-70.record.Xy34Zw", "run-100-50.record.claim",
                             "run-100-50.recorded", "notes.txt", "run-99999999999-1.record.Ab12Cd"})
        folder.Write(name, "partial");
    LoggedActions actions;
    EXPECT_EQ(RunRecovery(folder.Path(), facts, actions).RecoverAll(), 0);
    EXPECT_FALSE(folder.Exists("run-100-50.record.Ab12Cd"));
    for (const char* name : {"run-101-70.record.Xy34Zw", "run-100-50.record.claim", "run-100-50.recorded", "notes.txt",
                             "run-99999999999-1.record.Ab12Cd"})
        EXPECT_TRUE(folder.Exists(name)) << name;
    EXPECT_TRUE(actions.log.empty());
}

TEST(RunRecovery, ARecordWithWorkLeftIsRewrittenWithOnlyThat) {
    TempFolder folder;
    TableFacts facts;
    RunRecord killed = KilledRun();
    facts.Run(killed.webServer);
    ASSERT_EQ(platform::ReplaceFileContents(folder.Path("run-100-50.record"), FormatRunRecord(killed), true),
              platform::ReplaceResult::Replaced);
    LoggedActions actions;
    actions.serversEnd = false;
    RunRecovery(folder.Path(), facts, actions).RecoverAll();
    std::string problem;
    const auto left = ParseRunRecord(ReadAll(folder.Path("run-100-50.record")), problem);
    ASSERT_TRUE(left.has_value()) << problem;
    EXPECT_TRUE(left->webServerStarted);
    EXPECT_FALSE(left->databaseServerStarted);  // its process was gone
    EXPECT_FALSE(left->additionalFilesRewritten);
    EXPECT_TRUE(left->tempFolder.empty());
}

// A record is evidence only when this account wrote it and no other could have: anything else in
// the folder is traced and left as it is, and nothing it names is touched.
#ifndef _WIN32
TEST(RunRecovery, ARecordAnotherAccountCouldHaveWrittenIsNeverActedOn) {
    const struct {
        const char* what;
        std::function<void(TempFolder& folder, const std::string& record)> plant;
        bool needsRoot;
    } cases[] = {
        {"a link to a killed run's record",
         [](TempFolder& f, const std::string& record) {
             f.Write("elsewhere/run.record", FormatRunRecord(KilledRun()));
             ASSERT_EQ(symlink(f.Path("elsewhere/run.record").c_str(), record.c_str()), 0);
         },
         false},
        {"writable by everybody",
         [](TempFolder&, const std::string& record) { ASSERT_EQ(chmod(record.c_str(), 0666), 0); }, false},
        {"writable by the group", [](TempFolder&, const std::string& record) { ASSERT_EQ(chmod(record.c_str(), 0620), 0); },
         false},
        {"in a folder everybody may write",
         [](TempFolder& f, const std::string&) { ASSERT_EQ(chmod(f.Path("runs").c_str(), 01777), 0); }, false},
        {"another account's",
         [](TempFolder&, const std::string& record) { ASSERT_EQ(chown(record.c_str(), 65534, 65534), 0); }, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.needsRoot && geteuid() != 0) continue;
        TempFolder folder;
        const std::string record = folder.Path("runs/run-100-50.record");
        std::filesystem::create_directories(folder.Fs("runs"));
        std::filesystem::permissions(folder.Fs("runs"), std::filesystem::perms::owner_all);
        if (std::string(c.what).find("link") == std::string::npos) folder.Write("runs/run-100-50.record", FormatRunRecord(KilledRun()));
        c.plant(folder, record);
        TableFacts facts;
        LoggedActions actions;
        EXPECT_EQ(RunRecovery(folder.Path("runs") + "/", facts, actions).RecoverAll(), 0);
        EXPECT_TRUE(actions.log.empty());
        EXPECT_EQ(platform::GetEntryKind(record) != platform::EntryKind::None, true) << "the record is left where it is";
    }
}
#endif

#ifdef _WIN32
// A record whose owner is another account (here the Users group) is not this account's evidence.
TEST(RunRecovery, ARecordOwnedByAnotherAccountIsNeverActedOn) {
    TempFolder folder;
    const std::string record = folder.Write("runs/run-100-50.record", FormatRunRecord(KilledRun()));
    PSID users = nullptr;
    ASSERT_TRUE(ConvertStringSidToSidW(L"S-1-5-32-545", &users));
    std::wstring path(record.begin(), record.end());
    const DWORD changed = SetNamedSecurityInfoW(path.data(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, users,
                                                nullptr, nullptr, nullptr);
    LocalFree(users);
    if (changed != ERROR_SUCCESS) GTEST_SKIP() << "the owner cannot be changed here: " << changed;
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    LPWSTR ownerText = nullptr;
    std::wstring ownerName;
    if (GetNamedSecurityInfoW(path.data(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr,
                              nullptr, &descriptor) == ERROR_SUCCESS &&
        ConvertSidToStringSidW(owner, &ownerText)) {
        ownerName = ownerText;
        LocalFree(ownerText);
    }
    if (descriptor) LocalFree(descriptor);
    if (ownerName != L"S-1-5-32-545") GTEST_SKIP() << "this system does not keep a file's owner (wine)";
    std::string problem;
    EXPECT_FALSE(platform::ReadOwnRecord(folder.Path("runs"), "run-100-50.record", problem).has_value());
    TableFacts facts;
    LoggedActions actions;
    EXPECT_EQ(RunRecovery(folder.Path("runs") + "\\", facts, actions).RecoverAll(), 0);
    EXPECT_TRUE(actions.log.empty());
}
#endif

// The folder is swapped for another between its check and the reading of the record (the race a
// writable parent folder allows): the record read is still the checked folder's own.
namespace swap_test {
std::string checkedFolder, plantedFolder;
void SwapFolders() {
    std::error_code ignored;
    std::filesystem::rename(checkedFolder, checkedFolder + ".aside", ignored);
    if (!ignored) std::filesystem::rename(plantedFolder, checkedFolder, ignored);
}
}  // namespace swap_test

TEST(RunRecovery, AFolderSwappedUnderTheReaderIsNotReadFrom) {
    TempFolder folder;
    RunRecord planted = KilledRun();
    planted.runId = "planted";
    folder.Write("runs/run-100-50.record", FormatRunRecord(KilledRun()));
    folder.Write("planted/run-100-50.record", FormatRunRecord(planted));
    swap_test::checkedFolder = folder.Path("runs");
    swap_test::plantedFolder = folder.Path("planted");
    TableFacts facts;
    LoggedActions actions;
    platform::SetRecordReadHookForTests(&swap_test::SwapFolders);
    RunRecovery(folder.Path("runs") + std::string(1, platform::FolderSeparator()), facts, actions).RecoverAll();
    platform::SetRecordReadHookForTests(nullptr);
    EXPECT_EQ(std::count(actions.log.begin(), actions.log.end(), "files planted"), 0) << "the planted record was read";
    EXPECT_EQ(std::count(actions.log.begin(), actions.log.end(), "files r1"), 1) << "the checked record was not read";
}

// The unpacked database goes from the run's folder, which stays; from another folder that now has
// the run folder's name, nothing.
TEST(RecoveryActionsOnFolders, TheUnpackedDatabaseGoesOnlyFromTheRunsOwnFolder) {
    TempFolder folder;
    folder.Write("Kalvoro_100/encdb/dbdir/site/t.MYD", "decrypted");
    folder.Write("Kalvoro_100/apache-error.log", "log");
    const std::string run = folder.Path("Kalvoro_100");
    const std::string identity = platform::FolderIdentity(run);
    ASSERT_FALSE(identity.empty());
    EXPECT_EQ(DeleteUnpackedDatabaseOf(run, identity + "0"), FolderRemoval::LeftAlone);
    EXPECT_TRUE(folder.Exists("Kalvoro_100/encdb/dbdir/site/t.MYD"));
    EXPECT_EQ(DeleteUnpackedDatabaseOf(run, identity), FolderRemoval::Deleted);
    EXPECT_FALSE(folder.Exists("Kalvoro_100/encdb"));
    EXPECT_EQ(folder.Read("Kalvoro_100/apache-error.log"), "log");
    EXPECT_EQ(DeleteUnpackedDatabaseOf(run, identity), FolderRemoval::LeftAlone) << "nothing left to delete";
}

// The run folder is deleted only while it is the folder the run made: one made again in its
// place (another account's, or a new one of the same name) is left.
TEST(RecoveryActionsOnFolders, DeleteOnlyTheFolderTheRunMade) {
    TempFolder folder;
    folder.Write("Kalvoro_100/session/x", "x");
    const std::string run = folder.Path("Kalvoro_100");
    const std::string identity = platform::FolderIdentity(run);
    ASSERT_FALSE(identity.empty());
    folder.Write("keep/a", "a");  // holds the old folder's place in the file system, so its id is not reused
    std::filesystem::rename(folder.Fs("Kalvoro_100"), folder.Fs("old"));
    folder.Write("Kalvoro_100/y", "y");
    const auto facts = SystemProcessFacts();
    const auto actions = MachineRecoveryActions(*facts);
    EXPECT_EQ(actions->DeleteRunFolder(run, identity), FolderRemoval::LeftAlone) << "the run's folder is no longer there";
    EXPECT_EQ(folder.Read("Kalvoro_100/y"), "y");
    std::filesystem::rename(folder.Fs("Kalvoro_100"), folder.Fs("new"));
    std::filesystem::rename(folder.Fs("old"), folder.Fs("Kalvoro_100"));
    EXPECT_EQ(actions->DeleteRunFolder(run, identity), FolderRemoval::Deleted);
    EXPECT_FALSE(folder.Exists("Kalvoro_100"));
    EXPECT_EQ(actions->DeleteRunFolder(run, identity), FolderRemoval::LeftAlone) << "nothing left to delete";
}

// ---- real processes ----

RecordedProcess Held(const platform::StartedProcess& process) {
    return {process.Id(), process.StartTime().value_or(0), platform::ProcessExecutablePath(process.Id()),
            platform::ProcessOwner(process.Id())};
}

bool Start(const std::string& commandLine, platform::StartedProcess& process) {
    platform::ProcessStartRequest request;
    request.commandLine = commandLine;
    request.show = platform::WindowShow::Hide;
    int error = 0;
    return platform::StartProcess(request, process, error);
}

bool Ended(std::uint32_t id) {
    return WaitUntil([&] { return !SystemProcessFacts()->Read(id).has_value(); }, 5000);
}

// Time runs fifty times as fast as on the wall, so a wait of seconds takes a fraction of one while
// the processes waited for still get real time to end.
class FastClock : public platform::Clock {
public:
    std::uint64_t NowMs() const override { return now_; }
    void SleepMs(std::uint32_t ms) override {
        now_ += ms;
        std::this_thread::sleep_for(std::chrono::microseconds(ms * 20));
    }

private:
    std::uint64_t now_ = 0;
};

std::string Helper(const char* name) {
    return testing_support::HelperDir() + name + (platform::ProcessNamesCarryExeExtension() ? ".exe" : "");
}

// The stand-ins note their starts in a folder of the test's own, not the current folder.
class RecoveryActionsOnProcesses : public testing::Test {
protected:
    void SetUp() override {
        previous_ = platform::GetEnvironmentValue("TARNEL_STAND_IN_RECORDS");
        platform::SetEnvironmentValue("TARNEL_STAND_IN_RECORDS", records_.Path());
    }
    void TearDown() override { platform::SetEnvironmentValue("TARNEL_STAND_IN_RECORDS", previous_); }

    TempFolder records_;

private:
    std::optional<std::string> previous_;
};

TEST_F(RecoveryActionsOnProcesses, DatabaseServerStopsThroughItsToolWithinTheWait) {
    const int port = FreePort();
    platform::StartedProcess database;
    ASSERT_TRUE(Start(Helper("tarnel_stand_in_database") + " --port=" + std::to_string(port), database));
    ASSERT_TRUE(WaitUntil([&] { return IsPortInUse("127.0.0.1", port); }, 5000));
    // The tool lies where the medium keeps it, as DatabaseAdminToolPath names it.
    TempFolder medium;
    const std::string exe = platform::ProcessNamesCarryExeExtension() ? ".exe" : "";
    std::filesystem::create_directories(medium.Fs("server/mysql/bin"));
    std::filesystem::copy_file(Helper("tarnel_stand_in_database_admin"), medium.Fs("server/mysql/bin/mysqladmin" + exe));
    RunRecord record;
    record.baseFolder = medium.Path();
    record.databaseServerStarted = true;
    record.databaseServer = Held(database);
    record.databasePort = port;
    record.databaseAdminTool = medium.Path("server/mysql/bin/mysqladmin.exe");
    record.databaseConfigFolder = "unused";
    const auto facts = SystemProcessFacts();
    const auto actions = MachineRecoveryActions(*facts);
    EXPECT_EQ(actions->StopDatabaseServer(record), ServerStop::Stopped);
    EXPECT_TRUE(Ended(database.Id()));
    EXPECT_NE(records_.Read("database_admin.txt"), "") << "the tool was not run";
}

// A record names the program that stops its database server: only the administration tool inside
// that run's launcher folder is ever run.
TEST(RunRecoveryRules, OnlyTheMediumsDatabaseToolIsRun) {
    const std::string sep(1, platform::FolderSeparator());
    const std::string medium = sep + "m" + sep;
    const struct {
        std::string tool;
        bool run;
    } cases[] = {
        {medium + "server" + sep + "mysql" + sep + "bin" + sep + "mysqladmin.exe", true},
        {medium + "mysqladmin.exe", true},
        {sep + "tmp" + sep + "mysqladmin.exe", false},
        {medium + ".." + sep + "tmp" + sep + "mysqladmin.exe", false},
        {medium + "server" + sep + "evil.exe", false},
        {medium + "server" + sep + "notmysqladmin.exe", false},
        {medium, false},
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(IsDatabaseAdminToolOf(c.tool, medium), c.run) << c.tool;
}

// A server that ignores its tool is ended once the wait is over; a process whose id and
// executable match but whose start time does not is left running.
TEST_F(RecoveryActionsOnProcesses, EndsOnlyTheRecordedProcess) {
    platform::StartedProcess server, other;
    ASSERT_TRUE(Start(Helper("tarnel_sleep_ms") + " 60000", server));
    ASSERT_TRUE(Start(Helper("tarnel_sleep_ms") + " 60000", other));
    RunRecord record;
    record.databaseServer = Held(server);
    record.databasePort = FreePort();
    record.databaseAdminTool = Helper("tarnel_stand_in_database_admin");
    FastClock clock;
    const auto facts = SystemProcessFacts();
    const auto actions = MachineRecoveryActions(*facts, clock);
    RecordedProcess notOurs = Held(other);
    notOurs.startTime += 1;
    RunRecord otherRecord = KilledRun();
    otherRecord.bootIdentity = platform::BootIdentity();
    otherRecord.webServer = notOurs;
    otherRecord.databaseServerStarted = false;
    otherRecord.proxyExceptionHost.clear();
    otherRecord.firefox = {};
    otherRecord.browserProfile.clear();
    LoggedActions untouched;
    UndoRun(otherRecord, *facts, untouched);
    // A live process at the server's id that is not the server: neither it nor its group is acted on.
    EXPECT_EQ(untouched.log.front(), "files r1");
    actions->EndWebServerLeftovers(notOurs, "");  // its start time is later than the process's

    EXPECT_EQ(actions->StopDatabaseServer(record), ServerStop::Stopped);
    EXPECT_GE(clock.NowMs(), 10000u) << "ended before the wait was over";
    EXPECT_TRUE(Ended(server.Id()));
    EXPECT_TRUE(SystemProcessFacts()->Read(other.Id()).has_value());
    other.TerminateGroup();
    platform::TerminateProcessById(other.Id(), 1);
}

}  // namespace
