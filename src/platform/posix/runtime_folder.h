#pragma once
// The per-user runtime folder of the Linux back end (the instance lock and the launchers' entries
// for "shutdown"): the first usable of $TARNEL_RUNTIME_DIR, $XDG_RUNTIME_DIR/tarnel,
// /run/user/<uid>/tarnel and the folder "runtime" beside the run records (see RunRecordFolder).
// Each is made with rights for its owner only; one that is a link, belongs to another account or
// may be written by every account is passed over (noted, see TakeBackEndNotes), so a folder
// another account made first never stops a start. Empty when none is usable.
#include <string>

namespace platform::posix {

std::string RuntimeFolder();

// A folder "<state>/tarnel/<leaf>/" of this account's own (see platform::RunRecordFolder), made
// for its owner only when missing; empty when it cannot be had.
std::string OwnStateFolder(const char* leaf);

// Adds a line for TakeBackEndNotes.
void NoteForTrace(const std::string& line);

// A file name made from any text: letters, digits, '-', '_' and '.' stay, the rest is %XX.
std::string SafeFileName(const std::string& text);

}  // namespace platform::posix
