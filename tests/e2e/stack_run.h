#pragma once
// One run of the launcher on a medium of its own with the real web server, PHP and database
// server: the medium laid out by scripts/make-medium.sh in a fresh folder under /tmp (the web
// server's worker account must reach the document root), its own ports, its own temporary and
// runtime folders, and a watch that follows every process the launcher starts by id.
#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/child_process.h"

namespace e2e {

// Why the real stack cannot run on this machine, or "" when it can.
std::string StackUnavailableReason();

// Why programs cannot be run in a network namespace of their own that holds only loopback, or ""
// when they can.
std::string LoopbackNamespaceUnavailableReason();
// Starts program in a new network namespace with only loopback up. The process keeps the id
// process.Id() reports (the wrappers replace themselves by the program). Environment entries are
// "NAME=value"; a bare "NAME" takes that variable away.
bool StartInLoopbackNamespace(ChildProcess& process, const std::string& program,
                              const std::vector<std::string>& arguments, const std::vector<std::string>& environment,
                              const std::string& stderrFile = {});

// A loopback port nobody listens on right now.
int FreeLoopbackPort();

// True when something accepts connections on the loopback port.
bool PortAnswers(int port);
// The whole answer to "GET path" on the loopback port; "" when nothing answers.
std::string HttpGet(int port, const std::string& path);

// A loopback port kept taken (listening) for the life of the object.
class PortHolder {
public:
    explicit PortHolder(int port);
    ~PortHolder();
    PortHolder(const PortHolder&) = delete;
    PortHolder& operator=(const PortHolder&) = delete;
    bool Held() const { return socket_ >= 0; }

private:
    int socket_ = -1;
};

// Samples the launcher's process tree and its run folder every few milliseconds. Each process
// seen is kept with the sample in which it was first seen and the one in which it had ended, so
// the order in which things ended can be checked afterwards.
class LauncherWatch {
public:
    struct Process {
        int pid = 0;
        int parent = 0;
        std::string name;
        long seen = 0;
        std::optional<long> gone;
        std::chrono::steady_clock::time_point goneAt;
    };

    LauncherWatch(int launcherPid, std::string runFolder);
    ~LauncherWatch();
    LauncherWatch(const LauncherWatch&) = delete;
    LauncherWatch& operator=(const LauncherWatch&) = delete;

    void Stop();
    std::vector<Process> Processes() const;
    std::vector<Process> Named(const std::string& name) const;
    // Processes of that name the launcher started itself (not, say, a helper one of them forked).
    std::vector<Process> ChildrenNamed(const std::string& name) const;
    // The first id found in the run folder's pid file (httpd.pid, dbserver/mysqld.pid).
    std::optional<int> PidFromFile(const std::string& name) const;
    std::optional<long> RunFolderSeen() const;
    std::optional<long> RunFolderGone() const;

private:
    void Sample(long sample);

    const int launcherPid_;
    const std::string runFolder_;
    mutable std::mutex mutex_;
    std::map<int, Process> processes_;
    std::map<std::string, int> pidFiles_;
    std::optional<long> runFolderSeen_, runFolderGone_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// A mount namespace of its own, kept alive by a holder process: what its set-up mounts (a
// read-only medium, a small file system, a private /etc) is seen only by the programs started in
// it, and is gone with the holder.
class MountNamespace {
public:
    // Why mount namespaces cannot be made here, or "" when they can.
    static std::string UnavailableReason();

    MountNamespace() = default;
    ~MountNamespace();  // ends the holder (by id), which takes the namespace's mounts away
    MountNamespace(const MountNamespace&) = delete;
    MountNamespace& operator=(const MountNamespace&) = delete;

    // Runs the shell commands `setup` in a new mount namespace and keeps it; "" on success, else
    // what the set-up wrote to its standard error.
    std::string Start(const std::string& setup, const std::string& workFolder);
    int HolderId() const { return static_cast<int>(holder_.Id()); }
    // Runs shell commands inside; their exit code (nullopt when they hang) and standard output.
    std::optional<int> Run(const std::string& commands, std::string* output = nullptr);
    // The program and arguments that start `program` inside, keeping its process id.
    std::vector<std::string> Enter() const;

private:
    ChildProcess holder_;
    std::string work_;
};

// A process-id namespace with a mount namespace and a /proc of its own (tests/helpers/
// tarnel_pid_namespace), kept alive by its first process, which reaps every process that ends in
// it: an id frees as soon as its process ends, and the next one a program started inside gets
// can be chosen (/proc/sys/kernel/ns_last_pid). Ending the namespace ends every process in it.
class PidNamespace {
public:
    PidNamespace() = default;
    ~PidNamespace();  // ends the holder (by id), and with it every process of the namespace
    PidNamespace(const PidNamespace&) = delete;
    PidNamespace& operator=(const PidNamespace&) = delete;

    // Makes the namespace; "" when it is there and the next id can be chosen in it, else why not.
    std::string Start(const std::string& workFolder);
    // The namespace's first process as seen from outside.
    int FirstId() const { return first_; }
    // Runs shell commands inside, as root; their exit code (nullopt when they hang) and output.
    std::optional<int> Run(const std::string& commands, std::string* output = nullptr);
    // The program and arguments that start `program` inside; the program gets a new id there.
    std::vector<std::string> Enter() const;
    // The id inside of a process seen from outside; 0 when it is not in the namespace.
    int InsideId(int outsideId) const;
    // The id outside of the process with that id inside; 0 when there is none.
    int OutsideId(int insideId) const;

private:
    ChildProcess holder_;
    std::string work_;
    int first_ = 0;
};

// A value put into the settings the run writes, replacing the key where it is already there.
struct SettingValue {
    std::string section, key, value;
};

struct StackOptions {
    int webPort = 0;       // 0: a free loopback port
    int databasePort = 0;  // 0: a free loopback port
    bool portMandatory = false;
    bool keepRunningAfterBrowserClose = false;
    // How long the stand-in browser stays open after fetching the page; where its close ends the
    // run, at least 5.5 s (a browser that ends sooner has handed the site on).
    int browserHoldMs = 0;
    // The launcher runs as this account (by name) instead of root, on a medium and in folders
    // that are that account's; empty: as the test (root).
    std::string account;
    // The stand-in browser ends at once after fetching the page, as a wrapper handing the site to
    // another browser does.
    bool browserHandsOver = false;
    std::string browserType = "EXTERNAL";  // EXTERNAL opens the stand-in browser
    // The start of the server name; a number follows, so runs in parallel keep apart.
    std::string serverName = "TarnelE2E";
    // Added to the launcher's environment: "NAME=value", or a bare "NAME" to take it away.
    std::vector<std::string> environment;
    // The launcher, and so its servers and browser, see only loopback: a real browser's own
    // traffic to outside servers has nowhere to go.
    bool loopbackOnlyNetwork = false;
    // HOME (and the XDG base folders in it) is the run's own folder "home/".
    bool ownHome = false;
    std::vector<SettingValue> settings;
    // The servers are copies on the medium (make-medium.sh --bundle), not links into the packages.
    bool bundledServers = false;
    // The medium's folder in the run's folder.
    std::string mediumFolder = "medium";
    // The launcher runs in this mount namespace (none when null).
    const MountNamespace* mounts = nullptr;
    // The launcher runs in this process-id namespace (none when null); Launcher() is then the
    // nsenter that started it, and RunFolder() is named by that nsenter's id, not the launcher's.
    const PidNamespace* pids = nullptr;
};

class StackRun {
public:
    // The additional file's bytes on the medium: placeholders, both line ends, no final line end.
    static const std::string kExtraFileOriginal;
    static constexpr const char* kBrowserName = "fetch_browser";

    explicit StackRun(const StackOptions& options);
    ~StackRun();  // ends what is still running (by id); removes the folder unless the test failed
    StackRun(const StackRun&) = delete;
    StackRun& operator=(const StackRun&) = delete;

    // Lays out the medium and its settings; "" on success, else what went wrong.
    std::string Prepare();
    // The launcher started next runs in that mount namespace.
    void UseMounts(const MountNamespace* mounts) { options_.mounts = mounts; }
    // The launcher started next runs in that process-id namespace.
    void UsePids(const PidNamespace* pids) { options_.pids = pids; }
    // Settings values that name the run's own folders, given before Prepare.
    void AddSettings(const std::vector<SettingValue>& settings) {
        options_.settings.insert(options_.settings.end(), settings.begin(), settings.end());
    }
    bool StartLauncher();
    // Starts one more launcher on the same medium, with the same environment and wrapping; its
    // standard error goes to stderrFile.
    bool StartAnotherLauncher(ChildProcess& process, const std::string& stderrFile) const;

    // Waits until the stand-in browser has saved the page it fetched.
    bool WaitForPage(int timeoutMs) const;
    // "URL\n<HTTP answer>" as the stand-in browser saved it.
    std::string BrowserSave() const;
    // One line per request of the page: "<request URI> <user agent>" ("-" when none was sent).
    std::string Visits() const;
    // Waits until a visit's line holds the text.
    bool WaitForVisit(const std::string& text, int timeoutMs) const;
    // Runs "tarnel -shutdown" beside the launcher; its exit code, or nullopt when it hangs.
    std::optional<int> RequestShutdown();
    void Terminate();
    void Signal(int signal);

    ChildProcess& Launcher() { return launcher_; }
    LauncherWatch& Watch() { return *watch_; }
    std::string Medium(const std::string& relative = "") const { return medium_ + relative; }
    std::string Work(const std::string& relative = "") const { return work_ + relative; }
    std::string RunFolder() const;
    // Where the launcher keeps the record of its run (its own state folder).
    std::string RecordFolder() const { return Work("state/tarnel/runs/"); }
    std::string Home() const { return Work("home/"); }
    // HOME and the XDG base folders of the run's own home.
    std::vector<std::string> HomeEnvironment() const;
    std::string LauncherStderr() const;
    std::string LauncherStdout() const;
    std::string Trace() const;
    // The run folder of the launcher with that id.
    std::string RunFolderOf(unsigned long launcherId) const;
    std::string ServerName() const { return serverName_; }
    int WebPort() const { return webPort_; }
    int DatabasePort() const { return databasePort_; }
    // The additional file as it is expected while the launcher runs on web port `port`.
    std::string ExtraFileRewritten(int port) const;

private:
    std::string WriteSettings() const;
    std::vector<std::string> Environment() const;
    int BrowserHoldMs() const;
    std::string GiveWorkTo(const std::string& account) const;
    // How a launcher is started: program, arguments (the launcher's standard output goes to
    // stdoutFile).
    std::vector<std::string> LauncherCommand(const std::string& stdoutFile) const;

    StackOptions options_;
    std::string work_, medium_, serverName_;
    int webPort_ = 0, databasePort_ = 0;
    ChildProcess launcher_;
    std::unique_ptr<LauncherWatch> watch_;
};

// Reads a whole file; "" when it cannot be read.
std::string ReadFile(const std::string& path);
bool PathExists(const std::string& path);

}  // namespace e2e
