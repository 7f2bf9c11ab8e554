#pragma once
// Lending the database server's data folder to the system account the server runs as, and giving
// it back (see DatabaseHandover in the run record). Only entries that belonged to the folder's
// owner are lent; at the end every entry then owned by the account, files the server made included,
// goes back to the folder's owner and group. Links are never followed and stay as they are.
#include <string>

#include "app/run/run_record.h"
#include "app/run/undo_steps.h"

// The folder to lend for a data folder: the data folder itself, or, for one the run made inside
// its own folder (the unpacked archive), the first folder below the run folder that holds it, so
// that the account can also pass the folders on the way.
std::string FolderToLend(const std::string& dataFolder, const std::string& runFolder);

// The loan a server running as `account` needs for dataFolder: empty (no folder) when the account
// already owns it, is unknown, or the data folder is no folder (a link is never lent).
DatabaseHandover PlanDatabaseHandover(const std::string& dataFolder, const std::string& account);

// True when identityNow (platform::FolderIdentity) is the lent folder: the same device and inode
// as recorded, owned by its owner or by the account it was lent to.
bool IsLentFolder(const DatabaseHandover& handover, const std::string& identityNow);

// Lends the folder as planned; false when some entry could not be changed.
bool LendDatabaseFolder(const DatabaseHandover& handover);

// Gives every entry the account owns back to the folder's owner while the folder is the lent one.
GiveBack GiveBackDatabaseFolder(const DatabaseHandover& handover);
