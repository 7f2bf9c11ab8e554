#include "platform/posix/runtime_folder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>

#include "platform/environment.h"
#include "platform/posix/paths.h"

namespace platform::posix {
namespace {

// A folder (not a link) of this user; info is what lstat found.
bool IsOwnFolder(const std::string& path, struct stat& info) {
    return lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == geteuid();
}

bool IsOwnFolder(const std::string& path) {
    struct stat info{};
    return IsOwnFolder(path, info);
}

// An own folder that not everybody may write into: whoever can put entries there could make
// "shutdown" signal any process of this user. (Group write is left alone: a user's own group is
// the usual case.)
bool IsPrivateFolder(const std::string& path) {
    struct stat info{};
    return IsOwnFolder(path, info) && (info.st_mode & S_IWOTH) == 0;
}

std::string UsableFolder(const std::string& path) {
    const std::string folder = WithoutTrailingSlashes(path);
    mkdir(folder.c_str(), 0700);
    if (IsPrivateFolder(folder)) return folder + "/";
    NoteForTrace("runtime folder " + folder + " passed over: a link, another account's or writable by all");
    return {};
}

}  // namespace

std::string RuntimeFolder() {
    if (auto named = GetEnvironmentValue("TARNEL_RUNTIME_DIR"); named && !named->empty())
        if (std::string folder = UsableFolder(*named); !folder.empty()) return folder;
    if (auto xdg = GetEnvironmentValue("XDG_RUNTIME_DIR"); xdg && !xdg->empty() && IsOwnFolder(*xdg))
        if (std::string folder = UsableFolder(WithoutTrailingSlashes(*xdg) + "/tarnel"); !folder.empty()) return folder;
    if (const std::string run = "/run/user/" + std::to_string(geteuid()); IsOwnFolder(run))
        if (std::string folder = UsableFolder(run + "/tarnel"); !folder.empty()) return folder;
    return OwnStateFolder("runtime");
}

std::string SafeFileName(const std::string& text) {
    std::string name;
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.') {
            name += static_cast<char>(c);
        } else {
            char escaped[4];
            std::snprintf(escaped, sizeof escaped, "%%%02X", c);
            name += escaped;
        }
    }
    return name;
}

}  // namespace platform::posix
