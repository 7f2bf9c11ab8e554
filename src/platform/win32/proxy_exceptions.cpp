/*
 * Adds a host to the current user's ProxyOverride list under Internet Settings and takes it out
 * again, saving the previous text so it can be written back. Each public call opens the key
 * through InternetSettingsKey, which creates the key if it is missing and closes it when the call
 * ends, then reads or writes that one string value. The list editing itself is left to
 * ProxyOverrideWithHost, ProxyOverrideWithoutHost and ProxyOverrideListsHost.
 */
#include "platform/proxy_exceptions.h"

#include <vector>

#include "platform/proxy_override_list.h"
#include "platform/registry.h"

namespace platform {

namespace {

const char* const kInternetSettings = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";
const char* const kValueName = "ProxyOverride";

// The key, opened (created when missing) for the call's lifetime.
class InternetSettingsKey {
public:
    // A failed create leaves key_ at 0, which IsOpen reports and the destructor skips.
    InternetSettingsKey() {
        if (RegistryCreateKey(kRegistryCurrentUser, kInternetSettings, kKeyAllAccess, key_) != kRegistrySuccess)
            key_ = 0;
    }
    ~InternetSettingsKey() {
        if (key_) RegistryCloseKey(key_);
    }
    InternetSettingsKey(const InternetSettingsKey&) = delete;
    InternetSettingsKey& operator=(const InternetSettingsKey&) = delete;

    bool IsOpen() const { return key_ != 0; }

    // The string value; empty text when it is missing or not a string.
    std::string Read() const {
        std::uint32_t type = kRegNone;
        std::uint32_t size = 0;
        // The first query passes no buffer and only learns the type and size; any type other than
        // a plain string is read as empty text.
        if (RegistryQueryValue(key_, kValueName, type, nullptr, size) != kRegistrySuccess || type != kRegSz)
            return "";
        // The buffer is one zero byte longer than the reported size and starts all zeros, so the
        // text always ends in a zero even if the second read copies fewer bytes.
        std::vector<char> data(size + 1, '\0');
        if (RegistryQueryValue(key_, kValueName, type, data.data(), size) != kRegistrySuccess) return "";
        return std::string(data.data());
    }

    bool Write(const std::string& text) const {
        // The length counts the terminating zero, so the stored string keeps its end.
        return RegistrySetValue(key_, kValueName, kRegSz, text.c_str(),
                                static_cast<std::uint32_t>(text.size() + 1)) == kRegistrySuccess;
    }

private:
    RegistryKey key_ = 0;
};

}  // namespace

std::optional<SavedProxyExceptions> AddProxyException(const std::string& host) {
    InternetSettingsKey key;
    if (!key.IsOpen()) return std::nullopt;
    const std::string previous = key.Read();
    if (!key.Write(ProxyOverrideWithHost(previous, host))) return std::nullopt;
    return SavedProxyExceptions{{{kValueName, previous}}};
}

bool RestoreProxyExceptions(const SavedProxyExceptions& saved) {
    InternetSettingsKey key;
    if (!key.IsOpen()) return false;
    bool restored = true;
    // Write is evaluated before the &&, so every saved value is written even after an earlier
    // write failed; a value saved as nullopt is written as empty text.
    for (const auto& [name, value] : saved.places) restored = key.Write(value.value_or("")) && restored;
    return restored;
}

bool ProxyExceptionsOutliveTheLauncher() { return true; }

bool ProxyExceptionListed(const std::string& host) {
    InternetSettingsKey key;
    return key.IsOpen() && ProxyOverrideListsHost(key.Read(), host);
}

bool RemoveProxyException(const std::string& host) {
    if (host.empty()) return true;
    InternetSettingsKey key;
    if (!key.IsOpen()) return false;
    // The last entry that is host is the launcher's: one the user had before was never added.
    const std::optional<std::string> without = ProxyOverrideWithoutHost(key.Read(), host);
    return !without || key.Write(*without);
}

}  // namespace platform
