/*
 * Looks up accounts by name or user id through the reentrant passwd calls, reports a folder's
 * owner, hands a folder tree from one user id to another account, and lets an account search a
 * folder through a POSIX access ACL. ChangeTreeOwner opens the root without following links and
 * checks its "device:inode" against the caller's string. It then changes the root's owner and
 * hands it to ChangeFolder, which lists each folder while ChangeEntry handles each entry,
 * recursing into folders on the same device. Only entries owned by `from` change; links, entries
 * on other devices and multiply linked files are skipped, and one failure does not stop the walk.
 */
#include "platform/database_account.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/posix_acl.h>
#include <linux/posix_acl_xattr.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <vector>

namespace platform {

namespace {

// Deeper trees are not a database's: the walk stops there instead of running out of descriptors.
constexpr int kMaxDepth = 32;

// A name with a trailing "/" would follow a link in its place.
std::string WithoutTrailingSeparators(std::string name) {
    while (name.size() > 1 && name.back() == '/') name.pop_back();
    return name;
}

// getpwnam_r reports an unknown account as success with a null result, so that case becomes
// nullopt here.
std::optional<AccountIds> FromPasswd(const passwd* found) {
    if (!found) return std::nullopt;
    return AccountIds{found->pw_uid, found->pw_gid};
}

std::string DeviceInode(const struct stat& info) {
    return std::to_string(info.st_dev) + ":" + std::to_string(info.st_ino);
}

// Entries owned by anyone but `from` are left alone and count as success; AT_EMPTY_PATH makes
// fchownat act on fd itself rather than on whatever a name resolves to now.
bool ChangeOwnerOf(int fd, const struct stat& info, std::uint32_t from, AccountIds to) {
    if (info.st_uid != from) return true;
    return fchownat(fd, "", to.user, to.group, AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW) == 0;
}

bool ChangeFolder(int folderFd, dev_t device, std::uint32_t from, AccountIds to, int depth);

// One entry of a folder, held by an O_PATH descriptor so the owner changed is the entry looked at,
// even when its name is replaced meanwhile.
bool ChangeEntry(int folderFd, const char* name, dev_t device, std::uint32_t from, AccountIds to, int depth) {
    // O_NOFOLLOW with O_PATH opens a link itself, so fstat below sees the link and it is skipped.
    const int fd = openat(folderFd, name, O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat info{};
    bool changed = fstat(fd, &info) == 0;
    if (changed && info.st_dev == device && !S_ISLNK(info.st_mode)) {
        if (S_ISDIR(info.st_mode)) {
            // Listing needs a readable descriptor, so the folder is opened again; matching inode
            // and device with the first look rejects a folder swapped under the name between the
            // two opens.
            const int dirFd = openat(folderFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            struct stat again{};
            changed = dirFd >= 0 && fstat(dirFd, &again) == 0 && again.st_ino == info.st_ino &&
                      again.st_dev == info.st_dev && ChangeOwnerOf(dirFd, again, from, to) &&
                      ChangeFolder(dirFd, device, from, to, depth + 1);
            if (dirFd >= 0) close(dirFd);
        } else if (info.st_nlink == 1) {
            // A file with more than one hard link is skipped with success, as another of its names
            // may lie outside this tree.
            changed = ChangeOwnerOf(fd, info, from, to);
        }
    }
    close(fd);
    return changed;
}

// Changes the entries of an open folder (closed by the caller); the folder itself is done.
bool ChangeFolder(int folderFd, dev_t device, std::uint32_t from, AccountIds to, int depth) {
    // The root is depth 0 and its subfolders depth 1, so a folder at depth 33 fails the whole
    // walk.
    if (depth > kMaxDepth) return false;
    // closedir closes the descriptor it was given, while folderFd stays the caller's and is still
    // needed by openat in ChangeEntry.
    const int listFd = dup(folderFd);
    DIR* list = listFd >= 0 ? fdopendir(listFd) : nullptr;
    if (!list) {
        if (listFd >= 0) close(listFd);
        return false;
    }
    bool all = true;
    while (const dirent* entry = readdir(list)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        // ChangeEntry runs before `&& all` so that one failed entry does not stop the remaining
        // ones.
        all = ChangeEntry(folderFd, name.c_str(), device, from, to, depth) && all;
    }
    closedir(list);
    return all;
}

}  // namespace

bool DatabaseUserIsSystemAccount() { return true; }

std::optional<AccountIds> FolderOwner(const std::string& folder) {
    struct stat info{};
    // lstat reports a link to a folder as a link, so it gets nullopt.
    if (lstat(WithoutTrailingSeparators(folder).c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return std::nullopt;
    return AccountIds{info.st_uid, info.st_gid};
}

std::optional<AccountIds> AccountIdsNamed(const std::string& name) {
    if (name.empty()) return std::nullopt;
    // When 16384 bytes cannot hold the entry's strings, getpwnam_r fails with ERANGE and the
    // lookup gives nullopt.
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (getpwnam_r(name.c_str(), &entry, buffer.data(), buffer.size(), &found) != 0) return std::nullopt;
    return FromPasswd(found);
}

std::string AccountNameOf(std::uint32_t user) {
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    // Empty text both for an unknown id and for a failed lookup.
    if (getpwuid_r(user, &entry, buffer.data(), buffer.size(), &found) != 0 || !found) return {};
    return found->pw_name;
}

bool ChangeTreeOwner(const std::string& folder, const std::string& expectedDeviceInode, std::uint32_t from,
                     AccountIds to) {
    const int fd = open(WithoutTrailingSeparators(folder).c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat info{};
    // The text must match exactly, e.g. "2049:131073", so a folder replaced since the caller
    // recorded it is refused.
    const bool changed = fstat(fd, &info) == 0 && DeviceInode(info) == expectedDeviceInode &&
                         ChangeOwnerOf(fd, info, from, to) && ChangeFolder(fd, info.st_dev, from, to, 0);
    close(fd);
    return changed;
}

// The folder keeps its owner, group and "other" rights; the account gets to pass (search) only.
bool LetAccountPass(const std::string& folder, std::uint32_t user) {
    // Without root the folder is left unchanged and success is reported.
    if (geteuid() != 0) return true;
    const int fd = open(WithoutTrailingSeparators(folder).c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat info{};
    bool set = fstat(fd, &info) == 0;
    if (set && info.st_uid != user) {
        // bits(6), bits(3) and bits(0) are the owner, group and other rights; mode 0750 gives 7, 5
        // and 0.
        const auto bits = [&](int shift) { return static_cast<std::uint16_t>((info.st_mode >> shift) & 7); };
        struct Acl {
            posix_acl_xattr_header header;
            posix_acl_xattr_entry entries[5];
        } acl{};
        acl.header.a_version = POSIX_ACL_XATTR_VERSION;
        acl.entries[0] = {ACL_USER_OBJ, bits(6), static_cast<std::uint32_t>(ACL_UNDEFINED_ID)};
        acl.entries[1] = {ACL_USER, S_IXOTH, user};
        acl.entries[2] = {ACL_GROUP_OBJ, bits(3), static_cast<std::uint32_t>(ACL_UNDEFINED_ID)};
        // The mask adds execute to the group bits, so the named user's search right is not masked
        // out; group bits 4 give a mask of 5.
        acl.entries[3] = {ACL_MASK, static_cast<std::uint16_t>(bits(3) | S_IXOTH),
                          static_cast<std::uint32_t>(ACL_UNDEFINED_ID)};
        acl.entries[4] = {ACL_OTHER, bits(0), static_cast<std::uint32_t>(ACL_UNDEFINED_ID)};
        // This replaces the whole access ACL, which is why the five entries restate the mode's
        // rights.
        set = fsetxattr(fd, "system.posix_acl_access", &acl, sizeof acl, 0) == 0;
    }
    close(fd);
    return set;
}

}  // namespace platform
