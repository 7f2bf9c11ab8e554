/*
 * Plans, lends and gives back the server's data folder by comparing owners, account ids and a
 * folder identity text of the form "<device>:<inode>:<owner>". PlanDatabaseHandover records the
 * folder, its identity and both user/group pairs. LendDatabaseFolder and GiveBackDatabaseFolder
 * then pass ChangeTreeOwner the recorded device and inode, the user to move entries from, and the
 * user/group to move them to. The plan must therefore be made before lending and kept until the
 * give-back, which compares it against a fresh identity first.
 */
#include "database/database_handover.h"

#include <algorithm>

#include "platform/database_account.h"
#include "platform/filesystem.h"
#include "platform/ownership.h"
#include "support/trace.h"

namespace {

// "<device>:<inode>" of a folder identity "<device>:<inode>:<owner>"; empty when it is not one.
std::string DeviceInodeOf(const std::string& identity, std::string& owner) {
    // The last colon splits off the owner, so "8:1234:1000" gives owner "1000" and returns
    // "8:1234". No colon, or one only at position 0, returns empty and leaves owner untouched.
    const auto colon = identity.rfind(':');
    if (colon == std::string::npos || colon == 0) return {};
    owner = identity.substr(colon + 1);
    return identity.substr(0, colon);
}

std::string DeviceInodeOf(const std::string& identity) {
    std::string owner;
    return DeviceInodeOf(identity, owner);
}

}  // namespace

// Example: runFolder "/tmp/run/" and dataFolder "/tmp/run/encdb/dbdir/" give "/tmp/run/encdb/". A
// data folder outside runFolder, one no longer than it, or a runFolder without a closing separator
// comes back unchanged.
std::string FolderToLend(const std::string& dataFolder, const std::string& runFolder) {
    const auto separator = [](char c) { return c == '/' || c == '\\'; };
    if (runFolder.empty() || !separator(runFolder.back()) || dataFolder.size() <= runFolder.size() ||
        dataFolder.compare(0, runFolder.size(), runFolder) != 0)
        return dataFolder;
    std::size_t end = runFolder.size();
    while (end < dataFolder.size() && !separator(dataFolder[end])) ++end;
    // When no separator follows the first name, end reaches the size and the whole data folder is
    // returned.
    return dataFolder.substr(0, std::min(end + 1, dataFolder.size()));
}

DatabaseHandover PlanDatabaseHandover(const std::string& dataFolder, const std::string& account) {
    const auto owner = platform::FolderOwner(dataFolder);
    const auto lentTo = platform::AccountIdsNamed(account);
    // There is no loan when either lookup fails or the account already is the owner user. The
    // groups alone are not compared.
    if (!owner || !lentTo || owner->user == lentTo->user) return {};
    return {dataFolder, platform::FolderIdentity(dataFolder), owner->user, owner->group, lentTo->user, lentTo->group};
}

bool IsLentFolder(const DatabaseHandover& handover, const std::string& identityNow) {
    std::string recordedOwner, ownerNow;
    const std::string recorded = DeviceInodeOf(handover.identity, recordedOwner);
    const std::string now = DeviceInodeOf(identityNow, ownerNow);
    // Both identities must split and agree on device and inode, and the recorded owner must be the
    // plan's owner user. The owner now may then be either side, because the folder may still be on
    // loan or already given back.
    if (recorded.empty() || recorded != now || recordedOwner != std::to_string(handover.ownerUser)) return false;
    return ownerNow == std::to_string(handover.ownerUser) || ownerNow == std::to_string(handover.accountUser);
}

bool LendDatabaseFolder(const DatabaseHandover& handover) {
    return platform::ChangeTreeOwner(handover.folder, DeviceInodeOf(handover.identity), handover.ownerUser,
                                     {handover.accountUser, handover.accountGroup});
}

GiveBack GiveBackDatabaseFolder(const DatabaseHandover& handover) {
    // Checking the identity first keeps a folder replaced or re-created under the same path from
    // having its owner changed.
    if (!IsLentFolder(handover, platform::FolderIdentity(handover.folder))) {
        WriteLog(kTraceFile, "%s is no longer the lent database folder, left alone\n", handover.folder.c_str());
        return GiveBack::LeftAlone;
    }
    // This is the reverse of the loan: entries now owned by the account user go to the owner's
    // user and group.
    if (platform::ChangeTreeOwner(handover.folder, DeviceInodeOf(handover.identity), handover.accountUser,
                                  {handover.ownerUser, handover.ownerGroup}))
        return GiveBack::Given;
    WriteLog(kTraceFile, "%s was not wholly given back to its owner\n", handover.folder.c_str());
    return GiveBack::Failed;
}
