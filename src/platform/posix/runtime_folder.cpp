#include "platform/posix/runtime_folder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>

#include "platform/environment.h"

namespace platform::posix {
namespace {

// A folder (not a link) of this user that not everybody may write into: whoever can put entries
// there could make "shutdown" signal any process of this user. (Group write is left alone: a
// user's own group is the usual case.)
bool IsPrivateFolder(const std::string& path) {
    struct stat info{};
    if (lstat(path.c_str(), &info) != 0) return false;
    return S_ISDIR(info.st_mode) && info.st_uid == geteuid() &&
           (info.st_mode & S_IWOTH) == 0;
}

}  // namespace

std::string RuntimeFolder() {
    std::string folder;
    if (auto explicitFolder = GetEnvironmentValue("TARNEL_RUNTIME_DIR"); explicitFolder && !explicitFolder->empty())
        folder = *explicitFolder;
    else if (auto xdg = GetEnvironmentValue("XDG_RUNTIME_DIR"); xdg && !xdg->empty())
        folder = *xdg + "/tarnel";
    else
        folder = "/tmp/tarnel-" + std::to_string(geteuid());
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    mkdir(folder.c_str(), 0700);
    return IsPrivateFolder(folder) ? folder + "/" : std::string();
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
