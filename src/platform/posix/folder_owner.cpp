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

// As root, sets the folder's owner (uid, or -1 to keep it), group and mode by descriptor, never
// following a link in its place; the account's group is the one named, else the user's own.
// Run as another account nothing needs to change.
bool SetFolderAccess(const std::string& folder, const std::string& user, const std::string& group, bool owner,
                     mode_t mode) {
    if (geteuid() != 0 || user.empty()) return true;
    uid_t uid = 0;
    gid_t gid = 0;
    if (!LookUpUser(user, uid, gid)) return false;
    if (!group.empty() && !LookUpGroup(group, gid)) return false;
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    const bool set = fchown(fd, owner ? uid : static_cast<uid_t>(-1), gid) == 0 && fchmod(fd, mode) == 0;
    close(fd);
    return set;
}

}  // namespace

bool LetGroupPass(const std::string& folder, const std::string& user, const std::string& group) {
    return SetFolderAccess(folder, user, group, /*owner=*/false, 0710);
}

bool GiveFolderToAccount(const std::string& folder, const std::string& user, const std::string& group) {
    return SetFolderAccess(folder, user, group, /*owner=*/true, 0700);
}

}  // namespace platform
