#pragma once
// Rewriting a file that other programs depend on (the system's hosts file, the launcher's own
// record files) so that a failure half-way never leaves it cut short.
//
// ReplaceFileContents writes the new contents to a new file in the same folder, flushes it to the
// disk and then puts it in the old file's place in one step, so the name always holds either the
// old or the new contents. The new file takes over what the old one had:
// Linux: owner, group, mode and extended attributes (ACLs, security labels); rename(2).
// Windows: security descriptor, attributes and streams through ReplaceFileW; a hidden, system or
// read-only mark on the old file is cleared for the replacement and set again afterwards.
// Some names cannot be replaced although the file itself can be written: a file bind-mounted over
// its name (Linux: rename fails with EBUSY or EXDEV), or a file another program holds open
// without sharing deletion (Windows). Then NotReplaceable is returned and the file is untouched;
// OverwriteFileInPlace writes such a file through its own name.
//
// A symbolic link (or junction) in the file's place is never written through nor replaced:
// both functions refuse it.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

enum class ReplaceResult { Replaced, NotReplaceable, Failed };

// Replaces the file at path with contents as described above. A missing file is created when
// createMissing is true (with the system's default rights for a new file), and is Failed
// otherwise. Failed and NotReplaceable leave path as it was, and no new file is left behind.
ReplaceResult ReplaceFileContents(const std::string& path, std::string_view contents, bool createMissing = false);

// Writes contents over the existing regular file at path from its first byte, cuts it to that
// length and flushes it to the disk. False on any failure, when the file may hold a mix of old and
// new bytes: the caller keeps a copy to write back.
bool OverwriteFileInPlace(const std::string& path, std::string_view contents);

// Creates a file that does not exist yet (never replacing anything of that name), writes contents and flushes it to the disk. False, with no file
// left behind, when the name exists or the file cannot be written in full. Linux: readable and
// writable by its owner only; Windows: the rights the folder passes on.
bool WriteNewFile(const std::string& path, std::string_view contents);

// Puts contents under path in one step (a new file beside it, renamed over it) without waiting
// for the disk: whatever happens to the calling process, the name holds the old or the new
// contents; after a power loss it may hold neither. A link in path's place is replaced, never
// written through. The new file is its owner's only (Linux mode 0600). For records that matter
// only while the system keeps running, where a flush per write would cost too much. False, with
// path as it was and no new file left, on any failure.
bool SwapInFileContents(const std::string& path, std::string_view contents);

// Test seam: disk faults for the writes of this header's functions, process-wide.
struct WriteFaults {
    // After this many more bytes have reached files, the write in progress stops short with a
    // full-disk error. Unless stayFull is set, the disk has room again for the writes after it.
    std::optional<std::size_t> shortWriteAfter;
    bool stayFull = false;
    // ReplaceFileContents answers NotReplaceable without writing anything, as for a bind mount.
    bool refuseReplace = false;
};
void SetWriteFaultsForTesting(const WriteFaults& faults);

}  // namespace platform
