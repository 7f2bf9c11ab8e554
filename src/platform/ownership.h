#pragma once
// The facts that tell whether something on the machine is this run's own, when all the launcher
// has is what it wrote down earlier: which boot of the machine it is, which account a process
// runs as, and which folder a name leads to now. An id or a name alone may mean something else
// after a reboot, or once another account took it.
#include <cstdint>
#include <string>

namespace platform {

// This boot of the machine; the same text for as long as the machine runs, another one after a
// restart. Linux: /proc/sys/kernel/random/boot_id. Windows: the time the system started
// (NtQuerySystemInformation), to the second. Empty when it cannot be read.
std::string BootIdentity();

// The account a process runs as, in one form for both questions below: Linux the user id in
// decimal; Windows the user's security identifier ("S-1-5-21-..."). Empty when unknown (the
// process is gone, or may not be asked).
std::string ProcessOwner(std::uint32_t processId);
std::string CurrentAccount();
// True when this process runs with every right of the machine: Linux as root, Windows above the
// medium integrity level (elevated).
bool RunsPrivileged();

// The account named `user` in the account database, in the same form; empty when there is none.
// Windows: empty (the servers' workers run as the launcher's user).
std::string AccountNamed(const std::string& user);

// A folder's identity, without following a link in its place: Linux "<device>:<inode>:<owner
// uid>"; Windows "<volume serial>:<file index>:<owner SID>". Empty when the name is no folder
// (missing, a link or junction, a file) or cannot be read. Equal texts: the same folder, still
// owned by the same account.
std::string FolderIdentity(const std::string& path);

}  // namespace platform
