/*
 * Answers folder queries on POSIX from environment variables, the XDG user-dirs file and /proc.
 * HomeFolder, ConfigFolder and DocumentsFolder build on one another: the documents folder comes
 * from XDG_DOCUMENTS_DIR, else from the config folder's user-dirs.dirs, and finally falls back to
 * HOME. TempFolder and CurrentFolder end with a slash, while folders taken from HOME and the XDG
 * variables have trailing slashes stripped.
 */
#include "platform/folders.h"

#include <climits>
#include <fstream>

#include <sys/stat.h>
#include <unistd.h>

#include "platform/environment.h"
#include "platform/posix/paths.h"

namespace platform {
namespace {

std::string Variable(const std::string& name) { return GetEnvironmentValue(name).value_or(""); }

bool IsFolder(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::string HomeFolder() { return posix::WithoutTrailingSlashes(Variable("HOME")); }

std::string ConfigFolder() {
    const std::string configured = Variable("XDG_CONFIG_HOME");
    // An empty or relative XDG_CONFIG_HOME is ignored; the result is then "$HOME/.config", or
    // empty when HOME is unset or empty.
    if (!configured.empty() && configured.front() == '/') return posix::WithoutTrailingSlashes(configured);
    const std::string home = HomeFolder();
    return home.empty() ? std::string() : home + "/.config";
}

// XDG_DOCUMENTS_DIR from the environment or from the user's "user-dirs.dirs", where it is
// written as XDG_DOCUMENTS_DIR="$HOME/Documents".
std::string DocumentsFolder() {
    std::string documents = Variable("XDG_DOCUMENTS_DIR");
    if (documents.empty()) {
        std::ifstream dirs(ConfigFolder() + "/user-dirs.dirs");
        // Every matching line is read, so the last one wins; a missing file leaves the stream
        // failed and the loop never runs.
        for (std::string line; std::getline(dirs, line);) {
            const std::string prefix = "XDG_DOCUMENTS_DIR=\"";
            if (line.rfind(prefix, 0) != 0) continue;
            const std::size_t close = line.find('"', prefix.size());
            if (close == std::string::npos) continue;
            documents = line.substr(prefix.size(), close - prefix.size());
            // Example: "$HOME/Documents" with HOME "/home/a" gives "/home/a/Documents"; substr(5)
            // drops exactly the five characters of "$HOME".
            if (documents.rfind("$HOME", 0) == 0) documents = HomeFolder() + documents.substr(5);
        }
    }
    // A named folder that does not exist on disk falls back to HOME.
    if (!documents.empty() && IsFolder(documents)) return posix::WithoutTrailingSlashes(documents);
    return HomeFolder();
}

}  // namespace

std::string ExecutablePath() {
    char buffer[PATH_MAX];
    // readlink writes no terminating null, so the returned length alone bounds the string; a
    // failed or empty read gives an empty path.
    const ssize_t length = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (length <= 0) return {};
    return std::string(buffer, static_cast<std::size_t>(length));
}

std::string TempFolder() {
    std::string folder = Variable("TMPDIR");
    if (folder.empty()) folder = "/tmp";
    if (folder.back() != '/') folder += '/';
    return folder;
}

std::string CurrentFolder() {
    std::string folder(PATH_MAX, '\0');
    if (!getcwd(folder.data(), folder.size())) return {};
    // getcwd ends the text with a null; cutting at the first null drops the PATH_MAX padding.
    folder.resize(folder.find('\0'));
    if (folder.empty() || folder.back() != '/') folder += '/';
    return folder;
}

std::string SpecialFolderPath(int csidl) {
    switch (csidl) {
    case 0x26: return "/usr/local";     // program files
    case 0x24: return "/etc";           // windows
    case 0x25: return "/etc";           // system
    case 0x05: return DocumentsFolder();  // personal
    case 0x1A: return ConfigFolder();   // application data
    // Any other id gives an empty path.
    default: return {};
    }
}

}  // namespace platform
