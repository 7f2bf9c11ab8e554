#pragma once
// A browser profile of the run's own: one folder made for the run's browser, announced to the
// change notes (so a killed run's recovery deletes it too), deleted at the end unless the notes
// keep it for the record's undo. The user's own profiles are never touched, and the site's
// cookies and history go with the run.
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "browser/browser_change_notes.h"
#include "platform/process.h"

namespace Browser {

class RunProfileFolder {
public:
    using Files = std::vector<std::pair<std::string, std::string>>;  // name in the folder, text

    // Makes the folder with the files given: kBrowserProfileFolder in the run folder (ends in a
    // separator), or, for a browser run as another account, kBrowserProfileBeside next to it,
    // owned by that account. Empty text when it cannot be made or End has come.
    std::string Make(const std::string& runFolder, BrowserChangeNotes* notes, const Files& files,
                     const std::optional<platform::ProcessStartRequest::Account>& account = std::nullopt);
    // No folder is made from now on; the folder made goes unless the notes keep it.
    void End(bool noted);

private:
    std::mutex lock_;
    std::string folder_;
    std::string identity_;
    bool ended_ = false;
};

}  // namespace Browser
