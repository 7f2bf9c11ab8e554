#pragma once
// Rewrites a file that must never be left cut short (the system's hosts file, the launcher's own
// record of backups). The new contents go to a new file that replaces the old one in one step;
// where the name cannot be replaced (a bind-mounted file), the file is written in place while a
// full copy of its former contents is kept on the disk until the new contents have been read back
// intact. A failed write in place is undone from that copy; only when even that fails and the file
// no longer reads as before is the copy left where it is, and its name is traced.
#include <string>

// Rewrites path, which holds `before`, to hold `after`. The copy for a write in place is made beside
// the file, or in spareFolder when the file's own folder takes no new file. True when path holds
// `after`; false, with path holding `before` wherever the disk allowed it, otherwise.
bool RewriteFileSafely(const std::string& path, const std::string& before, const std::string& after,
                       const std::string& spareFolder);

// The whole file as bytes; false when it cannot be opened or read.
bool ReadWholeFile(const std::string& path, std::string& text);
