/*
 * Makes the run's browser profile folder and removes it later. lock_ makes Make and End exclusive,
 * and once End has set ended_ no later Make creates a folder. End therefore cannot fall between a
 * Make's creating the folder and its recording folder_.
 */
#include "browser/run_profile_folder.h"

#include "platform/file_replace.h"
#include "platform/filesystem.h"
#include "platform/folder_owner.h"
#include "platform/ownership.h"
#include "support/folders.h"
#include "support/trace.h"

namespace Browser {
namespace {

// Strips trailing separators but keeps a lone one, so "/run/" becomes "/run" and "/" stays "/".
// kBrowserProfileBeside is then appended directly to the folder's name.
std::string WithoutClosingSeparator(std::string folder) {
    while (folder.size() > 1 && (folder.back() == '/' || folder.back() == '\\')) folder.pop_back();
    return folder;
}

}  // namespace

std::string RunProfileFolder::Make(const std::string& runFolder, BrowserChangeNotes* notes, const Files& files,
                                   const std::optional<platform::ProcessStartRequest::Account>& account) {
    std::lock_guard guard(lock_);
    if (ended_) return {};
    const std::string folder = account ? WithoutClosingSeparator(runFolder) + kBrowserProfileBeside
                                       : runFolder + kBrowserProfileFolder;
    // Made new, never taken over: a folder of that name that is there already is someone else's.
    if (runFolder.empty() || platform::CreateFolder(folder) != platform::CreateFolderResult::Created) {
        WriteLog(kTraceFile, "no profile folder for the browser at \"%s\": the browser is not opened\n",
                 folder.c_str());
        return {};
    }
    if (account && !platform::GiveFolderToAccount(folder, account->name, "")) {
        WriteLog(kTraceFile, "the browser's profile folder could not be given to %s: the browser is not opened\n",
                 account->name.c_str());
        // The folder is removed again when the account cannot be given it, so a failed Make leaves
        // folder_ unset and nothing on the disk.
        DeleteFolderTree(folder);
        return {};
    }
    folder_ = folder;
    // The identity taken here lets End delete only this same folder, not one put at that path
    // later.
    identity_ = platform::FolderIdentity(folder);
    if (notes) notes->ProfileFolderMade(folder_, identity_);
    // Written by the launcher before the browser runs; the browser may change them as its own.
    for (const auto& [name, text] : files)
        if (!platform::WriteNewFile(folder + platform::FolderSeparator() + name, text))
            WriteLog(kTraceFile, "%s of the browser's profile was not written\n", name.c_str());
    return folder;
}

void RunProfileFolder::End(bool noted) {
    std::lock_guard guard(lock_);
    ended_ = true;
    // When the notes keep the folder it is left for the record's undo; when none was made there is
    // nothing to delete.
    if (noted || folder_.empty()) return;
    if (platform::FolderIdentity(folder_) == identity_) DeleteFolderTree(folder_);
    folder_.clear();
}

}  // namespace Browser
