#pragma once
// The operating-system side of the account the database server runs as.
// Linux: the server's "--user" names a system account it switches to once started as root, so
// the launcher picks an unprivileged one and lends it the data folder for the run (by owner, as
// the system keeps it: user and group ids). Windows: the server's command line carries the stored
// database user as it always did; there is no account to pick and nothing to lend.
#include <cstdint>
#include <optional>
#include <string>

namespace platform {

struct AccountIds {
    std::uint32_t user = 0;
    std::uint32_t group = 0;
    bool operator==(const AccountIds&) const = default;
};

// True when the database server's "--user" is a system account (Linux); false when it is the
// stored database user (Windows).
bool DatabaseUserIsSystemAccount();

// The owner and group of a folder, not followed when it is a link; nullopt when it is no folder.
// Windows: nullopt.
std::optional<AccountIds> FolderOwner(const std::string& folder);

// The account of that name (its user id and primary group); nullopt when there is none.
// Windows: nullopt.
std::optional<AccountIds> AccountIdsNamed(const std::string& name);
// The name of the account with that user id; empty when it has none. Windows: empty.
std::string AccountNameOf(std::uint32_t user);

// Walks the folder's tree by descriptor, never following a link and never leaving its device:
// every entry owned by user `from` (the folder itself included) gets owner and group `to`.
// Links stay as they are, and so does a file with more than one name (it may be known outside the
// folder). expectedDeviceInode ("<device>:<inode>", see FolderIdentity): the folder opened must
// be that one, else nothing changes. True when every such entry was changed.
// Windows: nothing to do, true.
bool ChangeTreeOwner(const std::string& folder, const std::string& expectedDeviceInode, std::uint32_t from,
                     AccountIds to);

// Lets one more account (by user id) pass through a folder without reading it, beside the group
// that may already pass: Linux, as root, an access-list entry; true when done or nothing had to
// change. Windows: true.
bool LetAccountPass(const std::string& folder, std::uint32_t user);

}  // namespace platform
