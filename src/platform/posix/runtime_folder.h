#pragma once
// The per-user runtime folder of the Linux back end: $TARNEL_RUNTIME_DIR, else
// $XDG_RUNTIME_DIR/tarnel, else /tmp/tarnel-<uid>. Created with rights for its owner only; a
// folder that is a link, belongs to another user or may be written by every user is refused (empty
// result).
#include <string>

namespace platform::posix {

std::string RuntimeFolder();

// A file name made from any text: letters, digits, '-', '_' and '.' stay, the rest is %XX.
std::string SafeFileName(const std::string& text);

}  // namespace platform::posix
