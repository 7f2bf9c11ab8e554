/*
 * Finds a Linux desktop's browsers for the launcher. It covers Mozilla programs on the search
 * path, the folders of their profiles and caches, the default web browser and a Chromium-family
 * program. The default is asked of xdg-settings in a child process; its first output line names a
 * desktop entry, whose Exec line gives the program. BROWSER, x-www-browser and sensible-browser
 * are the fallbacks. A program counts only as a regular executable file.
 */
#include "platform/browsers.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

#include "platform/environment.h"
#include "platform/posix/file_descriptor.h"

namespace platform {
namespace {

// A question to "xdg-settings" that has no answer within this time gets none.
constexpr int kDefaultQueryLimitMs = 5000;

std::string Env(const char* name) { return GetEnvironmentValue(name).value_or(""); }

// Without HOME the folders built from it still start at "/".
std::string HomeFolder() {
    const std::string home = Env("HOME");
    return home.empty() ? std::string("/") : home;
}

bool IsExecutableFile(const std::string& path) {
    struct stat status{};
    return stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) && access(path.c_str(), X_OK) == 0;
}

// The program as the search path finds it: a name with a "/" is taken as it stands.
std::string FindProgram(const std::string& name) {
    if (name.empty()) return "";
    // A name holding a slash is not searched: it is used as it stands when it is an executable
    // file.
    if (name.find('/') != std::string::npos) return IsExecutableFile(name) ? name : "";
    std::stringstream folders(Env("PATH"));
    for (std::string folder; std::getline(folders, folder, ':');) {
        // An empty PATH entry means the current folder. With PATH "/usr/bin::/bin" the tries are
        // /usr/bin/name, ./name and /bin/name, and the first match wins; an empty PATH finds
        // nothing.
        const std::string candidate = (folder.empty() ? std::string(".") : folder) + "/" + name;
        if (IsExecutableFile(candidate)) return candidate;
    }
    return "";
}

// Links followed to the program itself (x-www-browser is an alternatives link), so the browser's
// family shows in the name.
std::string ResolvedProgram(const std::string& path) {
    char resolved[PATH_MAX];
    return realpath(path.c_str(), resolved) ? std::string(resolved) : path;
}

// The first line a program writes to its standard output, or empty text when it cannot be run,
// fails or says nothing within the limit.
std::string FirstOutputLine(const std::vector<std::string>& argv) {
    int pipeEnds[2];
    // Both pipe ends are close-on-exec, so the child keeps only the write end, duplicated onto its
    // standard output. The parent closes its own write end right after the spawn; otherwise read
    // would never see end of file when the child exits.
    if (pipe2(pipeEnds, O_CLOEXEC) != 0) return "";
    posix::FileDescriptor readEnd(pipeEnds[0]), writeEnd(pipeEnds[1]);
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_adddup2(&files, writeEnd.get(), STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&files, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&files, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    std::vector<char*> arguments;
    for (const auto& argument : argv) arguments.push_back(const_cast<char*>(argument.c_str()));
    arguments.push_back(nullptr);
    const std::vector<std::string> environmentEntries = EnvironmentBlock();
    std::vector<char*> environment;
    for (const auto& entry : environmentEntries) environment.push_back(const_cast<char*>(entry.c_str()));
    environment.push_back(nullptr);
    pid_t pid = 0;
    // posix_spawn does not search PATH, so argv[0] must already be a full path, as FindProgram
    // gives.
    const int spawned = posix_spawn(&pid, arguments[0], &files, nullptr, arguments.data(), environment.data());
    posix_spawn_file_actions_destroy(&files);
    writeEnd.Close();
    if (spawned != 0) return "";

    std::string output;
    // All reads share one deadline: each poll waits only for the time left, and interrupted calls
    // are retried without extending it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kDefaultQueryLimitMs);
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        pollfd wait{readEnd.get(), POLLIN, 0};
        const int ready = poll(&wait, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) break;
        std::array<char, 512> buffer;
        const ssize_t count = read(readEnd.get(), buffer.data(), buffer.size());
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) break;
        output.append(buffer.data(), static_cast<size_t>(count));
        // Reading stops at the first newline, at end of file, on an error, or once more than 4096
        // bytes came without a newline.
        if (output.find('\n') != std::string::npos || output.size() > 4096) break;
    }
    // Killing a child that has already exited does no harm; it stays a zombie, keeping its id,
    // until the waitpid below reaps it.
    kill(pid, SIGKILL);  // a program that has answered or run out of time is not waited for
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A child killed before it finished counts as failed, yet a line it already wrote is still
    // returned. Only a failed or silent program gives empty text; output "firefox.desktop\n" gives
    // "firefox.desktop".
    const bool succeeded = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    const std::string line = output.substr(0, output.find('\n'));
    return (succeeded || !line.empty()) ? line : "";
}

// The folders where desktop entries are looked for, the user's own first.
std::vector<std::string> ApplicationFolders() {
    std::vector<std::string> folders;
    const std::string dataHome = Env("XDG_DATA_HOME");
    // $XDG_DATA_HOME (else ~/.local/share) comes first, then each entry of $XDG_DATA_DIRS (else
    // /usr/local/share and /usr/share), each followed by "/applications/".
    folders.push_back((dataHome.empty() ? HomeFolder() + "/.local/share" : dataHome) + "/applications/");
    std::string dataDirs = Env("XDG_DATA_DIRS");
    if (dataDirs.empty()) dataDirs = "/usr/local/share:/usr/share";
    std::stringstream list(dataDirs);
    for (std::string folder; std::getline(list, folder, ':');)
        if (!folder.empty()) folders.push_back(folder + "/applications/");
    return folders;
}

// The program a desktop entry ("firefox-esr.desktop") runs: the first word of its Exec line.
std::string DesktopEntryProgram(const std::string& entryName) {
    // A name with a slash is refused, so the lookup stays inside the application folders; an empty
    // name comes from xdg-settings giving no answer.
    if (entryName.empty() || entryName.find('/') != std::string::npos) return "";
    for (const auto& folder : ApplicationFolders()) {
        std::ifstream entry(folder + entryName);
        if (!entry) continue;
        bool inMainGroup = false;
        for (std::string line; std::getline(entry, line);) {
            // Each group header switches the search on or off, so only Exec lines in [Desktop
            // Entry] count, not those of action groups. The first folder holding the entry
            // decides.
            if (!line.empty() && line[0] == '[') inMainGroup = line.rfind("[Desktop Entry]", 0) == 0;
            if (!inMainGroup || line.rfind("Exec=", 0) != 0) continue;
            std::string command = line.substr(5);
            // Exec="/opt/my browser/run" --new gives /opt/my browser/run; Exec=firefox-esr %u
            // gives firefox-esr.
            if (!command.empty() && command[0] == '"') return command.substr(1, command.find('"', 1) - 1);
            return command.substr(0, command.find(' '));
        }
    }
    return "";
}

// The first program of a BROWSER list ("firefox:chromium %s"), without its arguments.
std::string BrowserVariableProgram() {
    const std::string list = Env("BROWSER");
    // BROWSER "firefox:chromium %s" gives "firefox"; an unset BROWSER gives empty text, which
    // FindProgram rejects.
    const std::string first = list.substr(0, list.find(':'));
    return first.substr(0, first.find(' '));
}

}  // namespace

std::optional<std::string> MozillaOpenCommand(MozillaBrowser browser) {
    // firefox is tried before firefox-esr; the command quotes the program and leaves %1 for the
    // address.
    const auto names = browser == MozillaBrowser::Firefox ? std::vector<std::string>{"firefox", "firefox-esr"}
                                                          : std::vector<std::string>{"seamonkey"};
    for (const auto& name : names) {
        const std::string program = FindProgram(name);
        if (!program.empty()) return "\"" + program + "\" -url \"%1\"";
    }
    return std::nullopt;
}

MozillaFolders MozillaProfileFolders() {
    const std::string legacy = HomeFolder() + "/.mozilla/";
    const std::string configHome = Env("XDG_CONFIG_HOME");
    const std::string cacheHome = Env("XDG_CACHE_HOME");
    struct stat status{};
    // An existing ~/.mozilla/firefox wins. With HOME /home/a, no such folder and no
    // XDG_CONFIG_HOME, Firefox's folder is /home/a/.config/mozilla/firefox/.
    const bool legacyFirefox = stat((legacy + "firefox").c_str(), &status) == 0 && S_ISDIR(status.st_mode);
    const std::string firefox = legacyFirefox ? legacy + "firefox/"
                                              : (configHome.empty() ? HomeFolder() + "/.config" : configHome) +
                                                    "/mozilla/firefox/";
    const std::string config = (configHome.empty() ? HomeFolder() + "/.config" : configHome) + "/mozilla/";
    const std::string cache = (cacheHome.empty() ? HomeFolder() + "/.cache" : cacheHome) + "/mozilla/";
    const std::string caches = cache + "firefox/";
    // Debian's long-term edition keeps its own folder beside Firefox's.
    return {firefox, firefox, caches, legacy + "seamonkey/",
            {config + "firefox-esr/", config + "firefox/", config, caches, cache, legacy + "firefox/", legacy}};
}

WebPageBrowser FindWebPageBrowser() {
    std::vector<std::string> candidates;
    const std::string xdgSettings = FindProgram("xdg-settings");
    // Without xdg-settings only the fallbacks are tried; an empty candidate finds nothing and is
    // passed over.
    if (!xdgSettings.empty())
        candidates.push_back(DesktopEntryProgram(FirstOutputLine({xdgSettings, "get", "default-web-browser"})));
    candidates.push_back(BrowserVariableProgram());
    candidates.push_back("x-www-browser");
    candidates.push_back("sensible-browser");
    for (const auto& candidate : candidates) {
        const std::string program = FindProgram(candidate);
        if (!program.empty()) return {"", "", "", program, ResolvedProgram(program)};
    }
    return {};
}

std::optional<std::string> FindChromiumProgram() {
    // The first name found on the search path wins, in the order listed.
    for (const char* name : {"chromium", "chromium-browser", "google-chrome-stable", "google-chrome",
                             "microsoft-edge-stable", "microsoft-edge", "brave-browser", "vivaldi-stable", "vivaldi"}) {
        const std::string program = FindProgram(name);
        if (!program.empty()) return program;
    }
    return std::nullopt;
}

bool InternetExplorerCanExist() { return false; }

}  // namespace platform
