#include "platform/folder_owner.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace platform {

namespace {

bool LookUpUser(const std::string& name, uid_t& uid, gid_t& primaryGroup) {
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (getpwnam_r(name.c_str(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found) return false;
    uid = found->pw_uid;
    primaryGroup = found->pw_gid;
    return true;
}

bool LookUpGroup(const std::string& name, gid_t& gid) {
    std::vector<char> buffer(16384);
    group entry{};
    group* found = nullptr;
    if (getgrnam_r(name.c_str(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found) return false;
    gid = found->gr_gid;
    return true;
}

}  // namespace

bool LetGroupPass(const std::string& folder, const std::string& user, const std::string& group) {
    if (geteuid() != 0 || user.empty()) return true;
    uid_t uid = 0;
    gid_t gid = 0;
    if (!LookUpUser(user, uid, gid)) return false;
    if (!group.empty() && !LookUpGroup(group, gid)) return false;
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    const bool let = fchown(fd, static_cast<uid_t>(-1), gid) == 0 && fchmod(fd, 0710) == 0;
    close(fd);
    return let;
}

bool GiveFolderToAccount(const std::string& folder, const std::string& user, const std::string& group) {
    if (geteuid() != 0 || user.empty()) return true;
    uid_t uid = 0;
    gid_t gid = 0;
    if (!LookUpUser(user, uid, gid)) return false;
    if (!group.empty() && !LookUpGroup(group, gid)) return false;
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    const bool given = fchown(fd, uid, gid) == 0 && fchmod(fd, 0700) == 0;
    close(fd);
    return given;
}

}  // namespace platform
