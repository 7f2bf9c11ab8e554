#pragma once
// Where a launcher keeps the record of what its run changed on the machine, so that a later
// launcher can undo a run whose launcher was killed, and how it tells the user about that.
// A record read back is acted on, so the folder and each record must be this account's own and
// writable by no other: whoever could write one could make the launcher end processes and delete
// folders.
// Windows: %LOCALAPPDATA%\Tarnel\runs\ (the shell's local application data folder when the
// variable is not set). Linux: <state>/tarnel/runs/, where <state> is the first of
// $XDG_STATE_HOME, $HOME/.local/state and the account's own home (from the account database)
// /.local/state whose folder belongs to the launcher's account: a root launcher started with a
// user's HOME keeps its records in root's home and makes nothing in the user's. Each folder is
// opened without following links and made, when missing, for its owner only (mode 0700).
// Windows, integrity levels: a launcher above medium (elevated) gives the folder its own level,
// barring writes from lower levels, and the records made there inherit it; it reads a record only
// when the record and the folder carry at least its level (an object without a label counts as
// medium), so the same user's unelevated programs cannot hand an elevated launcher a record. On a
// file system that keeps no labels at all (wine's) the owner alone decides.
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform {

// The folder, ending in a separator; empty text when it cannot be made or is no folder of this
// account that only it may write (a link, another account's folder, a folder others may write).
std::string RunRecordFolder();

// The bytes of one record of the folder, read only when the folder and the record belong to this
// account and no other account may write them, and neither is a link (Linux: the record is opened
// from a descriptor of the folder, so a folder swapped after the check is never read from;
// Windows: both also carry at least the launcher's integrity level, see above).
// nullopt, with the reason in problem, otherwise.
std::optional<std::string> ReadOwnRecord(const std::string& folder, const std::string& name, std::string& problem);

// Lines about what the back end passed over on its own (a runtime folder another account made
// first, say), for the launcher's trace; the call empties the list. Windows: none.
std::vector<std::string> TakeBackEndNotes();

// Tests only: called between opening the folder and opening the record, to change the names
// under the reader.
void SetRecordReadHookForTests(void (*hook)());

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
