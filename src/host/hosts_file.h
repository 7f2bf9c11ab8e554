#pragma once
// The site's own host name in the system's hosts file: a marked block appended at start-up and
// taken out again at shutdown. Only the block this run wrote is removed; whatever else changed in
// the file meanwhile stays.
#include <string>

#include "platform/hosts.h"

// True when hostName needs an entry: it is none of "127.0.0.1", "localhost" (in any letter case)
// and the machine's own address.
bool NeedsHostsEntry(const std::string& hostName, const std::string& localAddress);

// Saves the hosts file as "hosts" in the temporary folder, then appends a line end and the block:
//   #---KVR_START---
//   <localAddress><tab><hostName>
//   #---KVR_END---
// False, with the hosts file untouched, when it cannot be read, the copy cannot be saved, or the
// file is marked read-only or cannot be appended to.
bool AddHostsEntry(const std::string& hostName, const std::string& localAddress, const std::string& tempFolder,
                   const std::string& hostsPath = platform::SystemHostsFilePath());

// Takes the last block for this name out of the hosts file, with the line end that was added in
// front of it, so the file is as before plus whatever others changed meanwhile. The block's
// address need not be localAddress: the machine's address may have changed during the run.
// False, with the file unchanged, when no such block is there or the file is marked read-only or
// cannot be rewritten. The temporary folder's saved copy is not needed for this.
bool RestoreHostsFile(const std::string& hostName, const std::string& localAddress, const std::string& tempFolder,
                      const std::string& hostsPath = platform::SystemHostsFilePath());

// Takes the last block for this name (with any address) out of text; false when there is none.
bool RemoveHostsBlock(std::string& text, const std::string& hostName, const std::string& localAddress);
