#pragma once
// Handing one folder of the run to the web server's worker account, which must write PHP's
// sessions and uploads there while nobody else may read them.
// Linux: when the launcher runs as root and the account exists, the folder (not followed when
// it is a link) gets that owner and group and mode 0700. Run as a normal user the servers'
// workers are that user, and nothing needs to change.
// Windows: the workers run as the launcher's user; nothing to do.
#include <string>

namespace platform {

// True when the folder now belongs to the account, or nothing had to change.
bool GiveFolderToAccount(const std::string& folder, const std::string& user, const std::string& group);

// Lets the account's group (group, else the user's own) pass through the folder, and nobody else:
// Linux, as root, the folder's group becomes that group and its mode 0710. True when done or
// nothing had to change.
bool LetGroupPass(const std::string& folder, const std::string& user, const std::string& group);

}  // namespace platform
