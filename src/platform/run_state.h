#pragma once
// Where a launcher keeps the record of what its run changed on the machine, so that a later
// launcher can undo a run whose launcher was killed, and how it tells the user about that.
// Windows: %LOCALAPPDATA%\Tarnel\runs\ (the shell's local application data folder when the
// variable is not set). Linux: $XDG_STATE_HOME/tarnel/runs/, else ~/.local/state/tarnel/runs/.
// Each missing folder on the way is created; the last two for their owner only (Linux mode 0700).
#include <string>

namespace platform {

// The folder, ending in a separator; empty text when it cannot be made or is no folder of this
// user (a link, another user's folder).
std::string RunRecordFolder();

// One line for the user about work done before the start-up (Linux: on standard error;
// Windows: nothing, the trace has it).
void TellUser(const std::string& line);

}  // namespace platform
