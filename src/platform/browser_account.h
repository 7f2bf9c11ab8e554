#pragma once
// The account a browser of the Chromium family runs as. Its sandbox refuses the system's
// administrator account, so a launcher run as root (Linux) runs the browser as the desktop's
// user: the account SUDO_UID names, else the owner of the XAUTHORITY file, when that is not root
// (the user whose display the browser shows on). Run as any other account, and on Windows, the
// browser runs as the launcher.
#include <optional>

#include "platform/process.h"

namespace platform {

struct SandboxedBrowserAccount {
    bool asLauncher = true;  // the launcher's own account will do
    // Else the account to run it as; none when no desktop user could be found.
    std::optional<ProcessStartRequest::Account> account;
};
SandboxedBrowserAccount AccountForSandboxedBrowser();

}  // namespace platform
