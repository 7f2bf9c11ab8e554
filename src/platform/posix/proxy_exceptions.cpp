/*
 * Adds a host to this process's no_proxy and NO_PROXY variables and can put their earlier values
 * back. AddProxyException records each earlier value in a SavedProxyExceptions, and
 * RestoreProxyExceptions writes those values back.
 */
#include "platform/proxy_exceptions.h"

#include "platform/environment.h"

namespace platform {

namespace {

const char* const kVariables[] = {"no_proxy", "NO_PROXY"};

}  // namespace

std::optional<SavedProxyExceptions> AddProxyException(const std::string& host) {
    SavedProxyExceptions saved;
    for (const char* name : kVariables) {
        const std::optional<std::string> previous = GetEnvironmentValue(name);
        // The old value is recorded before the variable is changed. If the second variable then
        // fails, the restore also undoes the first.
        saved.places.emplace_back(name, previous);
        const std::string list = previous && !previous->empty() ? *previous + "," + host : host;
        if (!SetEnvironmentValue(name, list)) {
            RestoreProxyExceptions(saved);
            return std::nullopt;
        }
    }
    return saved;
}

bool RestoreProxyExceptions(const SavedProxyExceptions& saved) {
    bool restored = true;
    // The call comes before the && so that every saved variable is written back, even after an
    // earlier one fails.
    for (const auto& [name, value] : saved.places) restored = SetEnvironmentValue(name, value) && restored;
    return restored;
}

// The environment ends with the launcher: nothing of a killed one's is left to take out.
bool ProxyExceptionsOutliveTheLauncher() { return false; }

bool RemoveProxyException(const std::string&) { return true; }

bool ProxyExceptionListed(const std::string&) { return false; }

}  // namespace platform
