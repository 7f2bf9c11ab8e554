#pragma once
// The site's own host name in the system's hosts file: a marked block appended at start-up and
// taken out again at shutdown. Only the block this run wrote is removed; whatever else changed in
// the file meanwhile stays.
#include <string>

#include "platform/hosts.h"

// True when hostName needs an entry: it is none of "127.0.0.1", "localhost" (in any letter case)
// and the machine's own address.
bool NeedsHostsEntry(const std::string& hostName, const std::string& localAddress);

// The host name a run uses when AddHostsEntry returned false.
inline constexpr char kHostNameWithoutEntry[] = "127.0.0.1";

// Saves the hosts file as "hosts" in the temporary folder, then adds a line end and the block:
//   #---KVR_START---
//   <localAddress><tab><hostName>
//   #---KVR_END---
// The file is rewritten whole (see support/file_rewrite.h), so it ends either as it was or with
// the complete block; its owner, rights and attributes stay.
// False, with the hosts file untouched, when the name or the address is empty or holds a blank, a
// control character or '#' (the caller then goes on with kHostNameWithoutEntry and has nothing to
// take out at shutdown), when the file cannot be read, the copy cannot be saved, or the file is
// marked read-only or cannot be rewritten.
bool AddHostsEntry(const std::string& hostName, const std::string& localAddress, const std::string& tempFolder,
                   const std::string& hostsPath = platform::SystemHostsFilePath());

// Takes the last block for this name out of the hosts file, with the line end that was added in
// front of it, so the file is as before plus whatever others changed meanwhile. The block's
// address need not be localAddress: the machine's address may have changed during the run. Blocks
// whose entry has no address or no name (left by launchers that wrote them) go as well.
// The file is rewritten whole, as by AddHostsEntry; the temporary folder is where a copy is kept
// while a file that cannot be replaced is written in place (its saved copy is not needed).
// False, with the file unchanged, when no block for the name is there or the file is marked
// read-only or cannot be rewritten.
bool RestoreHostsFile(const std::string& hostName, const std::string& localAddress, const std::string& tempFolder,
                      const std::string& hostsPath = platform::SystemHostsFilePath());

// Takes the last block for this name (with any address) out of text; false when there is none.
bool RemoveHostsBlock(std::string& text, const std::string& hostName, const std::string& localAddress);

// Takes every block whose entry has an empty address or an empty name out of text; false when
// there is none.
bool RemoveEmptyHostsBlocks(std::string& text);
