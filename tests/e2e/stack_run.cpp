/*
 * Runs the launcher end to end against the real web server, PHP and database server, and records
 * what it does. StackRun makes a private folder under /tmp, lays out a medium with make-medium.sh,
 * writes the page, the extra file and the settings into it, and starts the launcher through a
 * command built from optional wrappers: setpriv, unshare for a loopback-only network, and nsenter
 * into a pid or mount namespace. Once the launcher is up, a LauncherWatch thread samples its
 * descendants, pid files and run folder under a mutex, so a test can read afterwards what appeared
 * and ended, and in which sample. MountNamespace and PidNamespace each keep a namespace alive
 * through a holder child and hand out an nsenter prefix. The expected order is construct,
 * optionally UseMounts or UsePids, Prepare, then StartLauncher; the destructor ends whatever is
 * left.
 */
#include "e2e/stack_run.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>

#include <gtest/gtest.h>

#include "e2e/process_table.h"
#include "support/test_paths.h"
#include "support/wait_until.h"

namespace fs = std::filesystem;

namespace e2e {
namespace {

// Pause between two LauncherWatch samples; sample numbers count passes, so n samples span at least
// n times this plus the time sampling itself takes.
constexpr int kSampleMs = 2;
constexpr int kLaidOutWithinMs = 300000;  // the first medium also makes the system database
// Bounds both the wait after SIGTERM in the destructor and the wait for the "-shutdown" request in
// RequestShutdown.
constexpr int kShutdownWithinMs = 60000;

// The page the browser opens: a value stored in and read back from the database server the
// launcher started, its port as that server reports it, and what the launcher put in the
// environment of the web server. Each request is recorded with its user agent, so a test can
// tell after the run which browser asked for the page.
const char* const kPage = R"php(<?php
$visits = getenv('TARNEL_E2E_VISITS');
if ($visits !== false && $visits !== '')
    file_put_contents($visits . 'visits.txt',
                      $_SERVER['REQUEST_URI'] . ' ' . ($_SERVER['HTTP_USER_AGENT'] ?? '-') . "\n", FILE_APPEND | LOCK_EX);
mysqli_report(MYSQLI_REPORT_ERROR | MYSQLI_REPORT_STRICT);
header('Content-Type: text/plain');
try {
    $db = new mysqli('127.0.0.1', 'root', '', '', (int) getenv('KVR_MYSQL_PORT'));
    $db->query('CREATE DATABASE IF NOT EXISTS e2e');
    $db->query('CREATE TABLE IF NOT EXISTS e2e.marks (mark VARCHAR(40) NOT NULL)');
    $db->query("INSERT INTO e2e.marks VALUES ('stored-in-db')");
    $row = $db->query('SELECT CONCAT(mark, "@", @@port) AS v FROM e2e.marks LIMIT 1')->fetch_assoc();
    echo 'value=', $row['v'], "\n";
} catch (mysqli_sql_exception $e) {
    echo 'dberror=', $e->getMessage(), "\n";
}
echo 'apache_port=', getenv('KVR_APACHE_PORT'), "\n";
echo 'base_url=', getenv('KVR_BASE_URL'), "\n";
)php";

// Truncates any earlier file and writes the bytes unchanged (binary, no line-end translation); the
// result is the stream state after the write, so a file that could not be opened gives false.
bool WriteFile(const std::string& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
    return static_cast<bool>(out);
}

// The search resumes after the inserted text, so a replacement that itself contains `from` is not
// rewritten again. Example: "%P%-%P%" with from "%P%" and to "80" becomes "80-%P%", the next
// search starts at index 2, finds index 3, and gives "80-80".
void ReplaceAll(std::string& text, const std::string& from, const std::string& to) {
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

// Absolute paths, so starting these wrappers does not depend on PATH in the environment the child
// is given.
constexpr const char* kIpProgram = "/usr/sbin/ip";
constexpr const char* kUnshareProgram = "/usr/bin/unshare";
constexpr const char* kSetPrivProgram = "/usr/bin/setpriv";

// Starts nothing; takes out of this process's environment the variables a launcher is given,
// so the values handed to it are the ones it sees (a child gets the first of two entries).
// Returns the entries to hand over: a bare name only takes its variable away.
std::vector<std::string> ForgetInherited(const std::vector<std::string>& entries) {
    std::vector<std::string> handed;
    for (const auto& entry : entries) {
        // The name is the text before the first '='; for a bare name find gives npos and substr
        // takes the whole entry. Example: {"HOME=/x", "LANG"} unsets HOME and LANG in this test
        // process for good and returns {"HOME=/x"}.
        unsetenv(entry.substr(0, entry.find('=')).c_str());
        if (entry.find('=') != std::string::npos) handed.push_back(entry);
    }
    return handed;
}

// The shell lines that bring loopback up in a fresh network namespace and then replace the shell
// by the program ("$0" and the arguments after it).
std::vector<std::string> LoopbackNamespaceWrapper(const std::string& then) {
    // "-n" is unshare's own option; `then` runs only when ip brought loopback up, and exit 97
    // marks that failure. Words appended after this vector become $0, $1 and so on of the sh -c
    // script.
    return {"-n", "/bin/sh", "-c", std::string(kIpProgram) + " link set lo up || exit 97; " + then};
}

}  // namespace

// A stream that did not open yields no characters, so a missing file gives ""; binary mode keeps
// "\r\n" as written, which the extra-file comparisons rely on.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

bool PathExists(const std::string& path) {
    std::error_code error;
    // symlink_status makes a dangling link count as present; with the error_code overload a
    // failure gives a status for which exists is false, rather than throwing.
    return fs::exists(fs::symlink_status(path, error));
}

// Checks root first, then each program and module in order, and returns the first problem found;
// "" means every check passed.
std::string StackUnavailableReason() {
    if (geteuid() != 0)
        return "needs root: the tests check the stack as it runs on the machines it is made for, the web "
               "server's workers and the database server as www-data";
    const char* const needed[] = {"/usr/sbin/apache2", "/usr/lib/apache2/modules/libphp8.2.so",
                                  "/usr/lib/apache2/modules/mod_mpm_prefork.so", "/usr/sbin/mariadbd",
                                  "/usr/bin/mariadb-admin", "/usr/bin/mariadb-install-db"};
    for (const char* path : needed)
        if (!PathExists(path))
            return std::string(path) + " is missing: install apache2 libapache2-mod-php php-mysql mariadb-server "
                                       "mariadb-client (scripts/setup-deps.sh)";
    return "";
}

std::string LoopbackNamespaceUnavailableReason() {
    for (const char* program : {kUnshareProgram, kIpProgram, "/bin/sh"})
        if (!PathExists(program)) return std::string(program) + " is missing";
    // Runs /bin/true through the same wrapper StartInLoopbackNamespace uses, so exit 0 proves that
    // both unshare -n and `ip link set lo up` work; 97 means loopback did not come up, and "none"
    // means there was no exit code within 10 s.
    ChildProcess probe;
    std::vector<std::string> arguments = LoopbackNamespaceWrapper("exec \"$0\"");
    arguments.push_back("/bin/true");
    if (!probe.Start(kUnshareProgram, arguments)) return "unshare did not start";
    const auto code = probe.WaitForExit(10000);
    if (code != 0)
        return "a network namespace of its own with loopback up cannot be made here (unshare -n exit " +
               (code ? std::to_string(*code) : std::string("none")) + ")";
    return "";
}

bool StartInLoopbackNamespace(ChildProcess& process, const std::string& program,
                              const std::vector<std::string>& arguments, const std::vector<std::string>& environment,
                              const std::string& stderrFile) {
    // The program becomes $0 and the arguments $1 onward, so "$@" keeps each argument whole.
    // Example: program apache2 with {"-X"} gives unshare -n /bin/sh -c "… exec \"$0\" \"$@\""
    // apache2 -X.
    std::vector<std::string> wrapped = LoopbackNamespaceWrapper("exec \"$0\" \"$@\"");
    wrapped.push_back(program);
    wrapped.insert(wrapped.end(), arguments.begin(), arguments.end());
    // ForgetInherited removes each named variable from this process first, so the child sees only
    // the values given here.
    return process.Start(kUnshareProgram, wrapped, stderrFile, ForgetInherited(environment));
}

// Binding to port 0 lets the kernel pick a free loopback port, which getsockname reads back; 0
// when bind or getsockname fails. The socket is closed again, so the port is free when this
// returns.
int FreeLoopbackPort() {
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    int port = 0;
    if (bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        getsockname(s, reinterpret_cast<sockaddr*>(&address), &size) == 0)
        port = ntohs(address.sin_port);
    close(s);
    return port;
}

namespace {

// A connected loopback socket, or -1.
int Connect(int port) {
    // The caller owns the returned descriptor and must close it; the connect blocks until it
    // succeeds or is refused.
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    if (connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) return s;
    close(s);
    return -1;
}

}  // namespace

bool PortAnswers(int port) {
    const int s = Connect(port);
    // Only whether the connection was accepted matters, so the socket is closed at once.
    if (s >= 0) close(s);
    return s >= 0;
}

std::string HttpGet(int port, const std::string& path) {
    const int s = Connect(port);
    if (s < 0) return "";
    // HTTP/1.0 makes the server close the connection after its answer, and that close is what ends
    // the recv loop below.
    const std::string request = "GET " + path + " HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n";
    std::string answer;
    // MSG_NOSIGNAL turns a peer that has already closed into an error return instead of a SIGPIPE
    // that would end the test; a short send gives "".
    if (send(s, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
        char buffer[4096];
        // Reads until the peer closes (0) or an error (-1); the answer keeps the status line and
        // headers in front of the body.
        for (ssize_t n; (n = recv(s, buffer, sizeof buffer, 0)) > 0;) answer.append(buffer, static_cast<std::size_t>(n));
    }
    close(s);
    return answer;
}

// SO_REUSEADDR lets the bind succeed while earlier connections to the port are still in TIME_WAIT;
// listening is what makes a server that later tries to bind this port fail. On any failure socket_
// is -1, so Held() is false.
PortHolder::PortHolder(int port) {
    socket_ = socket(AF_INET, SOCK_STREAM, 0);
    const int yes = 1;
    setsockopt(socket_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    if (bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(socket_, 16) != 0) {
        close(socket_);
        socket_ = -1;
    }
}

PortHolder::~PortHolder() {
    if (socket_ >= 0) close(socket_);
}

// ---- LauncherWatch ----

LauncherWatch::LauncherWatch(int launcherPid, std::string runFolder)
    : launcherPid_(launcherPid), runFolder_(std::move(runFolder)) {
    // The lambda uses `this`; every member is already built when the constructor body runs.
    // Samples are numbered from 1, and stop_ is checked before each one.
    thread_ = std::thread([this] {
        for (long sample = 1; !stop_; ++sample) {
            Sample(sample);
            std::this_thread::sleep_for(std::chrono::milliseconds(kSampleMs));
        }
    });
}

LauncherWatch::~LauncherWatch() { Stop(); }

// A second call finds the thread no longer joinable and returns, so both destructors may call it.
void LauncherWatch::Stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
}

void LauncherWatch::Sample(long sample) {
    // The processes, the folder and the pid files are all read before the lock is taken, so
    // readers wait only for the map updates.
    const std::vector<Descendant> below = DescendantsOf(launcherPid_);
    const bool folderThere = PathExists(runFolder_);
    std::map<std::string, int> pidFiles;
    for (const char* name : {"httpd.pid", "dbserver/mysqld.pid"})
        if (const int pid = std::atoi(ReadFile(runFolder_ + name).c_str()); pid > 0) pidFiles[name] = pid;

    std::lock_guard lock(mutex_);
    // A pid is entered once, at its first sighting, and only if it is still alive, so a process
    // that ended between the listing and this check is not recorded.
    for (const auto& [pid, parent] : below)
        if (!processes_.count(pid) && IsAlive(pid))
            processes_[pid] = {pid, parent, CommandName(pid), sample, std::nullopt, {}};
    for (auto& [pid, process] : processes_) {
        if (process.gone) continue;
        // `gone` is set once, in the first sample that finds the process ended; goneAt adds the
        // clock time for timing checks.
        if (!IsAlive(pid)) {
            process.gone = sample;
            process.goneAt = std::chrono::steady_clock::now();
            continue;
        }
        // Between fork and exec a child still carries its parent's name.
        if (std::string name = CommandName(pid); !name.empty()) process.name = name;
    }
    // emplace keeps the first id seen under each name, so later rewrites of the file do not
    // replace it.
    for (const auto& [name, pid] : pidFiles) pidFiles_.emplace(name, pid);
    // Gone is recorded only after the folder was seen, and each of the two is set once, so a
    // folder that never appeared never counts as gone.
    if (folderThere && !runFolderSeen_) runFolderSeen_ = sample;
    if (!folderThere && runFolderSeen_ && !runFolderGone_) runFolderGone_ = sample;
}

// A copy taken under the lock, ordered by pid because the map is.
std::vector<LauncherWatch::Process> LauncherWatch::Processes() const {
    std::lock_guard lock(mutex_);
    std::vector<Process> all;
    for (const auto& entry : processes_) all.push_back(entry.second);
    return all;
}

// Filters a snapshot from Processes, so the lock is not held while matching; names must equal the
// recorded command name exactly.
std::vector<LauncherWatch::Process> LauncherWatch::Named(const std::string& name) const {
    std::vector<Process> named;
    for (const auto& process : Processes())
        if (process.name == name) named.push_back(process);
    return named;
}

// The parent is the one recorded when the process was first seen.
std::vector<LauncherWatch::Process> LauncherWatch::ChildrenNamed(const std::string& name) const {
    std::vector<Process> children;
    for (const auto& process : Named(name))
        if (process.parent == launcherPid_) children.push_back(process);
    return children;
}

// `name` must be spelled exactly as in Sample: "httpd.pid" or "dbserver/mysqld.pid".
std::optional<int> LauncherWatch::PidFromFile(const std::string& name) const {
    std::lock_guard lock(mutex_);
    const auto found = pidFiles_.find(name);
    return found == pidFiles_.end() ? std::nullopt : std::optional<int>(found->second);
}

// A sample number, comparable with Process::seen and Process::gone.
std::optional<long> LauncherWatch::RunFolderSeen() const {
    std::lock_guard lock(mutex_);
    return runFolderSeen_;
}

std::optional<long> LauncherWatch::RunFolderGone() const {
    std::lock_guard lock(mutex_);
    return runFolderGone_;
}

// ---- StackRun ----

const std::string StackRun::kExtraFileOriginal =
    "web=%TARNL:PORT%\r\ndatabase=%TARNL:MYSQLPRT%\nroot=%TARNL:DOCROOT%\n\x01\xff no line end";

// mkdtemp fills in the XXXXXX in place; when it fails work_ stays empty, and both Prepare and the
// destructor check for that.
StackRun::StackRun(const StackOptions& options) : options_(options) {
    // Under /tmp whatever TMPDIR says: the web server's workers must pass every folder on the way
    // to the document root.
    std::string pattern = "/tmp/tarnel_e2e_XXXXXX";
    if (mkdtemp(pattern.data())) {
        work_ = pattern + "/";
        // Widens the mode mkdtemp sets (owner only) to rwxr-xr-x, so the web server's worker
        // account can pass through.
        fs::permissions(work_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                   fs::perms::others_read | fs::perms::others_exec);
    }
    medium_ = work_ + options.mediumFolder + "/";
    // The random number keeps the server names of runs in parallel apart.
    serverName_ = options.serverName + std::to_string(std::random_device{}());
    // A port of 0 in the options means one picked by FreeLoopbackPort now.
    webPort_ = options.webPort ? options.webPort : FreeLoopbackPort();
    databasePort_ = options.databasePort ? options.databasePort : FreeLoopbackPort();
}

// SIGTERM first gives the launcher up to kShutdownWithinMs to stop its servers itself; only then
// is it killed.
StackRun::~StackRun() {
    if (launcher_.Running()) {
        kill(static_cast<pid_t>(launcher_.Id()), SIGTERM);
        if (!launcher_.WaitForExit(kShutdownWithinMs)) launcher_.Kill();
    }
    if (watch_) {
        // Stopping the watch first makes its list final; each process it saw that is still alive
        // is then sent SIGKILL by its recorded pid.
        watch_->Stop();
        // Whatever the launcher left running is ended here, by the ids it had.
        for (const auto& process : watch_->Processes())
            if (IsAlive(process.pid)) kill(process.pid, SIGKILL);
    }
    if (work_.empty()) return;
    // A failed test keeps its medium, the launcher's standard error and trace for a look.
    if (testing::Test::HasFailure()) {
        std::fprintf(stderr, "kept for inspection: %s (launcher-stderr.txt, trace.txt)\n", work_.c_str());
        return;
    }
    std::error_code error;
    // The error_code overload keeps a folder that cannot be fully removed from throwing in a
    // destructor.
    fs::remove_all(work_, error);
}

std::string StackRun::Prepare() {
    if (work_.empty()) return "no folder under /tmp";
    ChildProcess layout;
    const std::string log = Work("make-medium.log");
    std::vector<std::string> arguments{testing_support::SourceDir() + "scripts/make-medium.sh"};
    // --bundle has to come before the two positional arguments, the medium and the launcher.
    if (options_.bundledServers) arguments.push_back("--bundle");
    arguments.insert(arguments.end(), {medium_, testing_support::LauncherPath()});
    // The log file is given as the script's standard error, which is what a failure then reports.
    if (!layout.Start("/bin/bash", arguments, log))
        return "make-medium.sh did not start";
    const auto code = layout.WaitForExit(kLaidOutWithinMs);
    if (code != 0) return "make-medium.sh failed: " + ReadFile(log);

    std::error_code error;
    fs::copy_file(testing_support::HelperDir() + "tarnel_fetch_browser", Medium(kBrowserName),
                  fs::copy_options::overwrite_existing, error);
    if (error) return "the stand-in browser was not copied: " + error.message();
    // The error codes of these folder creations are not checked; only the copy above is.
    fs::create_directories(Work("tmp"), error);
    fs::create_directories(Work("runtime"), error);
    if (options_.ownHome) fs::create_directories(Home(), error);
    // The page records its visits here as the web server's worker account.
    fs::create_directories(Work("visits"), error);
    // perms::all (0777) so the worker account can create and append to visits.txt.
    fs::permissions(Work("visits"), fs::perms::all, error);
    if (!WriteFile(Medium("htdocs/e2e.php"), kPage) || !WriteFile(Medium("htdocs/e2e-extra.txt"), kExtraFileOriginal) ||
        !WriteFile(Medium("vur_config.ini"), WriteSettings()))
        return "the medium's files were not written";
    // Runs last, so every file and folder made above is handed over to the account too.
    if (!options_.account.empty()) return GiveWorkTo(options_.account);
    return "";
}

// The medium and the run's folders become the account's, as a stick and a home of its own are.
std::string StackRun::GiveWorkTo(const std::string& account) const {
    const passwd* entry = getpwnam(account.c_str());
    if (!entry) return "no account " + account;
    const uid_t user = entry->pw_uid;
    const gid_t group = entry->pw_gid;
    std::error_code error;
    // lchown changes a link itself, not its target, so links on the medium leave the files they
    // point to alone; the directory iterator does not follow links to directories either. The
    // first failure stops the walk and names the path.
    if (lchown(work_.c_str(), user, group) != 0) return "the work folder was not given to " + account;
    for (auto it = fs::recursive_directory_iterator(work_, error); !error && it != fs::recursive_directory_iterator();
         it.increment(error))
        if (lchown(it->path().c_str(), user, group) != 0) return "not given to " + account + ": " + it->path().string();
    return error ? "the work folder could not be read: " + error.message() : "";
}

std::string StackRun::WriteSettings() const {
    // Every line ends in "\n", which the override loop below relies on to find the end of a value.
    std::string text = "[General]\nServerName=" + serverName_ +
           "\nAllowOnlySingleInstance=0\nUseSplash=0\nKeepRunningAfterBrowserClose=" +
           (options_.keepRunningAfterBrowserClose ? "1" : "0") +
           "\n[http]\nPort=" + std::to_string(webPort_) +
           "\nHostName=127.0.0.1\nDefaultFile=e2e.php\nDefaultRoot=htdocs\nDeleteHttpTemp=1\nPortMandantory=" +
           (options_.portMandatory ? "1" : "0") + "\n[Browser]\nBrowserType=" + options_.browserType + "\nBrowserPath=" +
           Medium(kBrowserName) + "\n[database]\nUseMySQL=1\nMySQLPort=" + std::to_string(databasePort_) +
           "\n[AdditionalParsing]\nFile1=htdocs\\e2e-extra.txt\n";
    for (const auto& setting : options_.settings) {
        // Searches "\nkey=" anywhere in the text, whatever its section, and swaps only the value
        // up to the next newline. Example: {"http", "Port", "8080"} finds "\nPort=" and replaces
        // the chosen port number with 8080.
        const std::string key = "\n" + setting.key + "=";
        if (const auto at = text.find(key); at != std::string::npos) {
            const auto valueAt = at + key.size();
            text.replace(valueAt, text.find('\n', valueAt) - valueAt, setting.value);
            continue;
        }
        // A key not present is inserted right after its section header; a missing section is first
        // appended at the end, so "[X]\n" then becomes "[X]\nkey=value\n".
        const std::string section = "[" + setting.section + "]\n";
        auto at = text.find(section);
        if (at == std::string::npos) {
            text += section;
            at = text.size() - section.size();
        }
        text.insert(at + section.size(), setting.key + "=" + setting.value + "\n");
    }
    return text;
}

// A browser that ends within five seconds of its start has handed the site on and the launcher
// keeps the servers: a stand-in whose close is to end the run stays a little longer.
int StackRun::BrowserHoldMs() const {
    constexpr int kClosedBrowserMs = 5500;
    // Cases: hands over gives 0; keepRunningAfterBrowserClose gives browserHoldMs as set;
    // otherwise at least 5500, so a browserHoldMs of 0 becomes 5500 and 8000 stays 8000.
    if (options_.browserHandsOver) return 0;
    return options_.keepRunningAfterBrowserClose ? options_.browserHoldMs
                                                 : std::max(options_.browserHoldMs, kClosedBrowserMs);
}

std::vector<std::string> StackRun::Environment() const {
    // Each of these names is unset in this process by ForgetInherited before the launcher starts,
    // so values from the test's own environment, such as TMPDIR, never reach it.
    std::vector<std::string> environment{
        "TMPDIR=" + Work("tmp"), "TARNEL_RUNTIME_DIR=" + Work("runtime"), "TARNEL_TRACE=" + Work("trace.txt"),
        "XDG_STATE_HOME=" + Work("state"),
        "TARNEL_BROWSER_SAVE=" + Work("browser.txt"), "TARNEL_BROWSER_HOLD_MS=" + std::to_string(BrowserHoldMs()),
        "TARNEL_E2E_VISITS=" + Work("visits/")};
    if (options_.ownHome) {
        const auto home = HomeEnvironment();
        environment.insert(environment.end(), home.begin(), home.end());
    }
    environment.insert(environment.end(), options_.environment.begin(), options_.environment.end());
    return environment;
}

std::vector<std::string> StackRun::HomeEnvironment() const {
    // Home() ends in '/', so ".config" and the others land inside it.
    return {"HOME=" + Home(), "XDG_CONFIG_HOME=" + Home() + ".config", "XDG_CACHE_HOME=" + Home() + ".cache",
            "XDG_DATA_HOME=" + Home() + ".local/share"};
}

// Each wrapper is inserted in front of what is already built, so the finished command reads:
// nsenter for mounts, then nsenter for pids, then setpriv or the unshare wrapper, then sh. Example
// with only an account: setpriv --reuid=U --regid=G --clear-groups /bin/sh -c keepOutput
// <medium>tarnel <stdoutFile>, where sh takes $0 as the launcher and $1 as the file.
std::vector<std::string> StackRun::LauncherCommand(const std::string& stdoutFile) const {
    // The shell keeps the launcher's standard output, then replaces itself by the launcher.
    const std::string keepOutput = "o=$1; shift; exec \"$0\" \"$@\" >\"$o\"";
    std::vector<std::string> command{"/bin/sh", "-c", keepOutput};
    std::string user, group;
    if (!options_.account.empty()) {
        const passwd* entry = getpwnam(options_.account.c_str());
        // When getpwnam finds no entry, the name itself is passed on as the user and the group.
        user = entry ? std::to_string(entry->pw_uid) : options_.account;
        group = entry ? std::to_string(entry->pw_gid) : options_.account;
    }
    // In a mount namespace setpriv may not find its libraries (they can be hidden there): the
    // nsenter that enters it, started outside, changes the account itself (and drops the
    // supplementary groups with the group).
    if (!user.empty() && !options_.mounts)
        command.insert(command.begin(), {kSetPrivProgram, "--reuid=" + user, "--regid=" + group, "--clear-groups"});
    if (options_.loopbackOnlyNetwork) {
        // Replaces the command built so far with unshare -n and the shell script: loopback comes
        // up first, then keepOutput runs in the same shell.
        command = LoopbackNamespaceWrapper(keepOutput);
        command.insert(command.begin(), kUnshareProgram);
    }
    if (options_.pids) {
        auto enter = options_.pids->Enter();
        command.insert(command.begin(), enter.begin(), enter.end());
    }
    if (options_.mounts) {
        auto enter = options_.mounts->Enter();
        // Enter() ends in "--"; putting these before that last element makes nsenter read them as
        // its own options.
        if (!user.empty()) enter.insert(enter.end() - 1, {"--setuid=" + user, "--setgid=" + group});
        command.insert(command.begin(), enter.begin(), enter.end());
    }
    command.push_back(Medium("tarnel"));
    command.push_back(stdoutFile);
    return command;
}

bool StackRun::StartLauncher() {
    const auto command = LauncherCommand(Work("launcher-stdout.txt"));
    // The standard output file is picked up by the sh wrapper as $1, while the standard error file
    // goes to ChildProcess.
    if (!launcher_.Start(command[0], {command.begin() + 1, command.end()}, Work("launcher-stderr.txt"),
                         ForgetInherited(Environment())))
        return false;
    // The watch starts only after a successful start and follows the descendants of the started
    // id; RunFolder is named by that same id.
    watch_ = std::make_unique<LauncherWatch>(static_cast<int>(launcher_.Id()), RunFolder());
    return true;
}

bool StackRun::StartAnotherLauncher(ChildProcess& process, const std::string& stderrFile) const {
    // Its standard output lands beside stderrFile with ".stdout" added; no watch is made for it.
    const auto command = LauncherCommand(stderrFile + ".stdout");
    return process.Start(command[0], {command.begin() + 1, command.end()}, stderrFile, ForgetInherited(Environment()));
}

std::string StackRun::RunFolder() const { return RunFolderOf(launcher_.Id()); }

std::string StackRun::RunFolderOf(unsigned long launcherId) const {
    // Lies under the run's own TMPDIR, Work("tmp"), named by the launcher id it is given.
    return Work("tmp/Kalvoro_" + std::to_string(launcherId) + "/");
}

std::string StackRun::LauncherStderr() const { return ReadFile(Work("launcher-stderr.txt")); }

std::string StackRun::Trace() const { return ReadFile(Work("trace.txt")); }

std::string StackRun::LauncherStdout() const { return ReadFile(Work("launcher-stdout.txt")); }

std::string StackRun::Visits() const { return ReadFile(Work("visits/visits.txt")); }

bool StackRun::WaitForVisit(const std::string& text, int timeoutMs) const {
    return WaitUntil([&] { return Visits().find(text) != std::string::npos; }, timeoutMs);
}

bool StackRun::WaitForPage(int timeoutMs) const {
    // Waits for the blank line that ends the HTTP headers, so a saved URL or status line alone is
    // not enough.
    return WaitUntil([&] { return BrowserSave().find("\r\n\r\n") != std::string::npos; }, timeoutMs);
}

std::string StackRun::BrowserSave() const { return ReadFile(Work("browser.txt")); }

std::optional<int> StackRun::RequestShutdown() {
    ChildProcess request;
    std::vector<std::string> command{Medium("tarnel"), "-shutdown"};
    // With an account the request goes through LauncherCommand, so it runs as the same user and in
    // the same namespaces; "-shutdown" reaches the launcher through "$@".
    if (!options_.account.empty()) {
        // Only the launcher's own account reaches it.
        command = LauncherCommand(Work("shutdown-stdout.txt"));
        command.push_back("-shutdown");
    }
    if (!request.Start(command[0], {command.begin() + 1, command.end()}, Work("shutdown-stderr.txt"),
                       ForgetInherited(Environment())))
        return -1;
    return request.WaitForExit(kShutdownWithinMs);
}

void StackRun::Terminate() { Signal(SIGTERM); }

void StackRun::Signal(int signal) { kill(static_cast<pid_t>(launcher_.Id()), signal); }

// ---- MountNamespace ----

namespace {
constexpr const char* kNsenterProgram = "/usr/bin/nsenter";
// Also bounds each command run through MountNamespace::Run and PidNamespace::Run.
constexpr int kMountSetupWithinMs = 120000;  // hiding the server packages takes a while on a busy machine
}  // namespace

std::string MountNamespace::UnavailableReason() {
    for (const char* program : {kUnshareProgram, kNsenterProgram, "/bin/sh"})
        if (!PathExists(program)) return std::string(program) + " is missing";
    if (geteuid() != 0) return "needs root to mount";
    ChildProcess probe;
    // Mounting a tmpfs on /mnt in a private namespace tests what Start's set-ups need; private
    // propagation keeps the mount from reaching the host.
    if (!probe.Start(kUnshareProgram, {"-m", "--propagation", "private", "/bin/sh", "-c",
                                       "mount -t tmpfs -o size=64k tmpfs /mnt"}))
        return "unshare did not start";
    const auto code = probe.WaitForExit(10000);
    if (code != 0)
        return "a mount namespace with a file system of its own cannot be made here (exit " +
               (code ? std::to_string(*code) : std::string("none")) + ")";
    return "";
}

MountNamespace::~MountNamespace() {
    if (holder_.Running()) holder_.Kill();
}

std::string MountNamespace::Start(const std::string& setup, const std::string& workFolder) {
    work_ = workFolder;
    const std::string ready = work_ + "mounts-ready";
    const std::string log = work_ + "mounts-setup.txt";
    // The holder sets the namespace up, says so, then waits to be ended (bounded all the same).
    const std::string script = "set -e\n" + setup + "\necho ready > '" + ready + "'\nexec sleep 900\n";
    if (!holder_.Start(kUnshareProgram, {"-m", "--propagation", "private", "/bin/sh", "-c", script}, log))
        return "unshare did not start";
    // The wait also ends when the holder exits; checking for the ready file again tells that case
    // apart from success.
    if (!WaitUntil([&] { return PathExists(ready) || !holder_.Running(); }, kMountSetupWithinMs) || !PathExists(ready))
        return "the mounts were not set up: " + ReadFile(log);
    return "";
}

std::optional<int> MountNamespace::Run(const std::string& commands, std::string* output) {
    const std::string out = work_ + "mounts-run.txt";
    ChildProcess run;
    const auto enter = Enter();
    std::vector<std::string> arguments(enter.begin() + 1, enter.end());
    // The output file is passed as $0, and the script sends its own standard output there before
    // running the commands.
    arguments.insert(arguments.end(), {"/bin/sh", "-c", "o=$0; exec >\"$o\"; " + commands, out});
    if (!run.Start(enter[0], arguments, work_ + "mounts-run-stderr.txt")) return std::nullopt;
    const auto code = run.WaitForExit(kMountSetupWithinMs);
    // The output is read even when the commands failed or timed out.
    if (output) *output = ReadFile(out);
    return code;
}

std::vector<std::string> MountNamespace::Enter() const {
    // /proc/<holder>/ns/mnt is valid only while the holder runs; "--" ends nsenter's options, so
    // what follows is the program.
    return {kNsenterProgram, "--mount=/proc/" + std::to_string(holder_.Id()) + "/ns/mnt", "--"};
}

// ---- PidNamespace ----

namespace {

// The ids of a process in the namespaces it is in, outermost first ("NSpid:" of its status).
std::vector<int> NamespaceIds(int outsideId) {
    // Example: the line "NSpid:\t4321\t7" gives {4321, 7}, the outside id first and the innermost
    // last; no NSpid line gives {}.
    std::istringstream lines(ReadFile("/proc/" + std::to_string(outsideId) + "/status"));
    for (std::string line; std::getline(lines, line);) {
        if (line.compare(0, 6, "NSpid:") != 0) continue;
        std::istringstream words(line.substr(6));
        std::vector<int> ids;
        for (int id; words >> id;) ids.push_back(id);
        return ids;
    }
    return {};
}

std::string PidNamespaceOf(int outsideId) {
    std::error_code error;
    // The text of the namespace link, or "" when it cannot be read.
    return fs::read_symlink("/proc/" + std::to_string(outsideId) + "/ns/pid", error).string();
}

}  // namespace

PidNamespace::~PidNamespace() {
    if (holder_.Running()) holder_.Kill();
}

std::string PidNamespace::Start(const std::string& workFolder) {
    for (const char* program : {kNsenterProgram, "/bin/sh"})
        if (!PathExists(program)) return std::string(program) + " is missing";
    if (geteuid() != 0) return "needs root: process-id namespaces and ns_last_pid";
    work_ = workFolder;
    const std::string ready = work_ + "pid-namespace-ready";
    const std::string log = work_ + "pid-namespace.txt";
    // The ready file is passed to the helper as its only argument; the log receives the helper's
    // standard error.
    if (!holder_.Start(testing_support::HelperDir() + "tarnel_pid_namespace", {ready}, log))
        return "tarnel_pid_namespace did not start";
    const auto started = [&] {
        const std::string text = ReadFile(ready);
        // Only text ending in a newline counts as complete, so a half-written number is not read.
        return !text.empty() && text.back() == '\n';
    };
    if (!WaitUntil([&] { return started() || !holder_.Running(); }, kMountSetupWithinMs) || !started())
        return "a process-id namespace with a /proc of its own cannot be made here: " + ReadFile(log);
    // atoi takes the leading number from the ready file as the first process's id outside the
    // namespace.
    first_ = std::atoi(ReadFile(ready).c_str());
    // Writing the last id back as it is tells whether the next one can be chosen.
    std::string output;
    // Writing the value back unchanged tests write access to ns_last_pid without moving it;
    // "chosen" is printed only when that write succeeded.
    const auto code = Run("cat /proc/sys/kernel/ns_last_pid > /proc/sys/kernel/ns_last_pid && echo chosen", &output);
    if (code != 0 || output != "chosen\n")
        return "the next process id cannot be chosen in the namespace (/proc/sys/kernel/ns_last_pid): " +
               ReadFile(work_ + "pid-namespace-run-stderr.txt");
    return "";
}

std::optional<int> PidNamespace::Run(const std::string& commands, std::string* output) {
    const std::string out = work_ + "pid-namespace-run.txt";
    ChildProcess run;
    const auto enter = Enter();
    std::vector<std::string> arguments(enter.begin() + 1, enter.end());
    arguments.insert(arguments.end(), {"/bin/sh", "-c", "o=$0; exec >\"$o\"; " + commands, out});
    if (!run.Start(enter[0], arguments, work_ + "pid-namespace-run-stderr.txt")) return std::nullopt;
    const auto code = run.WaitForExit(kMountSetupWithinMs);
    if (output) *output = ReadFile(out);
    return code;
}

std::vector<std::string> PidNamespace::Enter() const {
    // Enters both the pid and mount namespaces of the first process, so the started program also
    // sees that namespace's /proc.
    return {kNsenterProgram, "--target", std::to_string(first_), "--pid", "--mount", "--"};
}

int PidNamespace::InsideId(int outsideId) const {
    // Comparing pid namespace links first gives 0 for processes outside this namespace, and for
    // any process before Start has set first_.
    if (first_ == 0 || PidNamespaceOf(outsideId) != PidNamespaceOf(first_)) return 0;
    const std::vector<int> ids = NamespaceIds(outsideId);
    // A process inside has at least two ids, the outer one and the inner one. Example: {4321, 7}
    // gives 7.
    return ids.size() >= 2 ? ids.back() : 0;
}

int PidNamespace::OutsideId(int insideId) const {
    std::error_code error;
    // Each numeric /proc entry is a process; names like "self" are skipped, and the first one
    // whose inside id matches is returned.
    for (const auto& entry : fs::directory_iterator("/proc", error)) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        if (const int id = std::atoi(name.c_str()); InsideId(id) == insideId) return id;
    }
    return 0;
}

std::string StackRun::ExtraFileRewritten(int port) const {
    // `port` is used instead of webPort_, so a launcher that moved to another port can be checked
    // too; every other byte is kept, including the mixed line ends and the missing final newline.
    std::string text = kExtraFileOriginal;
    ReplaceAll(text, "%TARNL:PORT%", std::to_string(port));
    ReplaceAll(text, "%TARNL:MYSQLPRT%", std::to_string(databasePort_));
    ReplaceAll(text, "%TARNL:DOCROOT%", Medium("htdocs"));
    return text;
}

}  // namespace e2e
