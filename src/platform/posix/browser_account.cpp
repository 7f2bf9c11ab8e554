/*
 * Picks the desktop user's account for starting a sandboxed browser when the launcher runs as root
 * on Linux. It tries the user sudo was called from, then the owner of the X authority file. Each
 * candidate must be in the account database and must not be root. Run as a normal user, it returns
 * an empty choice.
 */
#include "platform/browser_account.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/environment.h"

namespace platform {
namespace {

// The account of a user id, when the account database knows it and it is not root.
std::optional<ProcessStartRequest::Account> DesktopAccountOf(uid_t user) {
    if (user == 0) return std::nullopt;
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    // An entry that does not fit the 16384-byte buffer, or an unknown user id, gives no account.
    if (getpwuid_r(user, &entry, buffer.data(), buffer.size(), &found) != 0 || !found) return std::nullopt;
    return ProcessStartRequest::Account{found->pw_uid, found->pw_gid, found->pw_name};
}

std::optional<uid_t> SudoUser() {
    const std::string text = GetEnvironmentValue("SUDO_UID").value_or("");
    // Only plain decimal of at most nine digits is taken, so the value always fits a 32-bit user
    // id: "1000" gives 1000, while "-1" or "1e3" give nothing.
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos || text.size() > 9)
        return std::nullopt;
    return static_cast<uid_t>(std::strtoul(text.c_str(), nullptr, 10));
}

std::optional<uid_t> DisplayOwner() {
    const std::string file = GetEnvironmentValue("XAUTHORITY").value_or("");
    struct stat status{};
    if (file.empty() || stat(file.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return std::nullopt;
    return status.st_uid;
}

}  // namespace

SandboxedBrowserAccount AccountForSandboxedBrowser() {
    if (geteuid() != 0) return {};
    if (const auto user = SudoUser())
        if (auto account = DesktopAccountOf(*user)) return {false, account};
    if (const auto owner = DisplayOwner())
        if (auto account = DesktopAccountOf(*owner)) return {false, account};
    return {false, std::nullopt};
}

}  // namespace platform
