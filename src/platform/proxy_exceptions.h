#pragma once
// The current user's list of hosts that browsers reach without a proxy, so the site on this
// machine is never sent through one.
// Windows: the "ProxyOverride" value of the current user's "Internet Settings" key
// (HKEY_CURRENT_USER, SOFTWARE\Microsoft\Windows\CurrentVersion\Internet Settings), entries
// separated by ";" (proxy_override_list.h); the key is created when missing.
// Linux: "no_proxy" and "NO_PROXY" of the launcher's environment (programs read one or the
// other), entries separated by a comma; the browser inherits them.
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace platform {

// The list as it was, to be put back as it was: each place with its value, nullopt for "not
// set".
struct SavedProxyExceptions {
    std::vector<std::pair<std::string, std::optional<std::string>>> places;
};

// Appends host to the list; nullopt, with nothing changed, when the list cannot be reached.
std::optional<SavedProxyExceptions> AddProxyException(const std::string& host);

// Writes the saved list back. False when it cannot be reached.
bool RestoreProxyExceptions(const SavedProxyExceptions& saved);

// True where the list outlives the launcher (Windows), so an entry a killed launcher added stays
// until another one takes it out.
bool ProxyExceptionsOutliveTheLauncher();
// True where the list outlives the launcher and already holds host: nothing is to be added then,
// and nothing taken out at the end.
bool ProxyExceptionListed(const std::string& host);
// Takes the last entry that is host out of the list, leaving the rest as it is. True when no
// such entry is left; false when the list cannot be reached or written.
bool RemoveProxyException(const std::string& host);

}  // namespace platform
