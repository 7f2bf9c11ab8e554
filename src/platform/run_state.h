#pragma once
// Where a launcher keeps the record of what its run changed on the machine, so that a later
// launcher can undo a run whose launcher was killed, and how it tells the user about that.
// Windows: %LOCALAPPDATA%\Tarnel\runs\ (the shell's local application data folder when the
// variable is not set). Linux: $XDG_STATE_HOME/tarnel/runs/, else ~/.local/state/tarnel/runs/.
// Each missing folder on the way is created; the last two for their owner only (Linux mode 0700).
#include <memory>
#include <string>

namespace platform {

// The folder, ending in a separator; empty text when it cannot be made or is no folder of this
// user (a link, another user's folder).
std::string RunRecordFolder();

// One line for the user about work done before the start-up (Linux: on standard error;
// Windows: nothing, the trace has it).
void TellUser(const std::string& line);

// The sole right to undo one record, held while the object lives and given up however its
// process ends: of two launchers recovering at the same moment, one undoes the run and the
// other leaves that record alone. Linux: an exclusive lock on "<record>.claim", which its holder
// removes; Windows: that file opened for this process alone and deleted when it is closed.
class RecordClaim {
public:
    virtual ~RecordClaim() = default;
    // nullptr when another process holds the claim, or the claim file cannot be made.
    static std::unique_ptr<RecordClaim> Take(const std::string& recordPath);
};

}  // namespace platform
