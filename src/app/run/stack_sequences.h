#pragma once
// The launcher's two long sequences, each one short list of named steps: the start-up takes the
// run from read settings to an answering web server, recording each change it makes to the
// machine; the shutdown stops the stack and undoes what the record holds, once, whoever asks
// first.
#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/run/run_record.h"
#include "app/run/stack_machine.h"
#include "config/settings.h"

// Receives the progress of a sequence in percent.
using ProgressReport = std::function<void(int percent)>;

// The web ports tried after Port, and the database ports tried after MySQLPort.
inline constexpr int kWebPortCandidates[] = {80, 81, 8080, 8081, 8181, 82, 8282, 8082, 8083};
inline constexpr int kDatabasePortCandidates[] = {3306, 7188, 7189, 7190, 7191, 7192, 7193, 7194, 7195};

// "<system temp><sep>Kalvoro_<pid><sep>" with doubled separators reduced to one (a leading
// pair, the start of a network path, is kept).
std::string RunTempFolderName(const std::string& systemTemp, std::uint32_t processId, char separator);

class StartupSequence {
public:
    static constexpr int kStarted = 0;
    static constexpr int kAbandoned = -1;

    // stopRequested, when given, is asked between the steps and during the wait for the web
    // server: the launcher is being closed, so the start-up ends there and leaves the rest.
    StartupSequence(const CSettings& settings, StackMachine& machine, RunRecord& record, ProgressReport progress,
                    std::function<bool()> stopRequested = {});

    // kStarted once the servers were started (whether or not the web server answered in time);
    // kAbandoned when a mandatory port is taken, the temporary folder cannot be used or a stop
    // was requested.
    int Run();

    // Whether the web server answered in the readiness wait; nullopt when no wait ran.
    std::optional<bool> WebServerAnswered() const { return webServerAnswered_; }

private:
    bool MakeTempFolder();
    void AddHostName();
    void LockMedium();
    bool ChooseWebPort();
    void PrepareDatabase();
    void WriteConfiguration();
    void SetEnvironment();
    void RunStartupCommands();
    void StartServers();
    void WaitForWebServer();
    TemplateValues Values() const;
    bool Stopping() const { return stopRequested_ && stopRequested_(); }

    const CSettings& settings_;
    StackMachine& machine_;
    RunRecord& record_;
    ProgressReport progress_;
    std::function<bool()> stopRequested_;
    std::string localAddress_;
    std::string databaseFolder_;
    ServerConfigFolders configFolders_;
    std::optional<bool> webServerAnswered_;
};

// The live shutdown: the undo steps of undo_steps.h in their order, with the steps only a live
// launcher has (stop the watchers, the settings' shutdown commands, the pauses) in their places
// between them. The browser was ended by the frame before.
class ShutdownSequence {
public:
    static constexpr std::uint32_t kPauseMs = 1000;
    static constexpr std::uint32_t kPausePollMs = 50;
    static constexpr int kPauses = 4;
    // The prefix of the names of the live-only steps in StepNames.
    static constexpr const char* kLiveOnly = "live: ";

    ShutdownSequence(const CSettings& settings, StackMachine& machine, RunRecord& record, ProgressReport progress);

    // Runs the shutdown once: every later call, from any thread, returns at once. closeFrame:
    // the caller is not the frame's own close handling, so the frame is closed at the end. The
    // record is dropped once nothing is left in it; what could not be undone is kept for the
    // next start.
    void Run(bool closeFrame);
    bool HasRun() const { return started_.load(); }

    // The steps in the order Run takes them; the live-only ones start with kLiveOnly.
    static std::vector<std::string> StepNames();

private:
    // One step of the order: an undo step by its name, or a live-only step (with `live`).
    struct Step {
        const char* name;
        void (ShutdownSequence::*live)();  // null: the undo step of that name
        int progressAfter;                 // reported once the step is done; -1: nothing
    };
    static const std::vector<Step>& Steps();
    void EndBrowser();
    void StopWatchers();
    void RunShutdownCommands();
    void Pause();

    const CSettings& settings_;
    StackMachine& machine_;
    RunRecord& record_;
    ProgressReport progress_;
    std::vector<std::string> done_;
    std::atomic<bool> started_{false};
};
