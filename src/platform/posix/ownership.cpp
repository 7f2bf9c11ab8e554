/*
 * Identifies the boot, process owners, accounts and folders by numeric ids read from /proc, the
 * passwd database and stat. Accounts come back as decimal user id text, so they compare directly
 * with ProcessOwner's result.
 */
#include "platform/ownership.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <vector>

namespace platform {

std::string BootIdentity() {
    std::ifstream file("/proc/sys/kernel/random/boot_id");
    std::string identity;
    std::getline(file, identity);
    return identity;
}

std::string ProcessOwner(std::uint32_t processId) {
    struct stat info{};
    // The owner of /proc/<pid> is the process's user id; id 0 or a missing process gives an empty
    // string.
    if (processId == 0 || stat(("/proc/" + std::to_string(processId)).c_str(), &info) != 0) return {};
    return std::to_string(info.st_uid);
}

std::string CurrentAccount() { return std::to_string(geteuid()); }

bool RunsPrivileged() { return geteuid() == 0; }

std::string AccountNamed(const std::string& user) {
    if (user.empty()) return {};
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (getpwnam_r(user.c_str(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found) return {};
    return std::to_string(found->pw_uid);
}

std::string FolderIdentity(const std::string& path) {
    std::string name = path;
    while (name.size() > 1 && name.back() == '/') name.pop_back();
    struct stat info{};
    if (name.empty() || lstat(name.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return {};
    // Device, inode and owner together name the folder; because lstat is used, a link to a folder
    // gives an empty string.
    return std::to_string(info.st_dev) + ":" + std::to_string(info.st_ino) + ":" + std::to_string(info.st_uid);
}

}  // namespace platform
