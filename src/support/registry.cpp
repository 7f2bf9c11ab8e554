/*
 * Holds one open registry key in key_ and stores the result code of each platform call in
 * lastError_. OpenKey trims the path, then opens or creates the sub-key. It closes the held key
 * only after that, and only when the held key was the parent. ReadString queries twice: first a
 * one-byte probe for the type and the size needed, then a read into readBuffer_ of that size.
 */
#include "support/registry.h"

#include <algorithm>
#include <string_view>

CXRegistry::CXRegistry(platform::RegistryKey root, const char* path, bool create, std::uint32_t access) {
    OpenKey(root, path, create, access);
}

CXRegistry::~CXRegistry() { CloseKey(); }

bool CXRegistry::OpenKey(platform::RegistryKey parent, const char* path, bool create, std::uint32_t access) {
    if (!path) return false;
    std::string trimmed(path);
    trimmed.erase(0, std::min(trimmed.find_first_not_of('\\'), trimmed.size()));
    if (!trimmed.empty() && trimmed.back() == '\\') trimmed.pop_back();

    // When parent is the held key, that key stays open until the sub-key has been opened from it,
    // and is then closed below whatever the result.
    if (parent != key_) CloseKey();
    const platform::RegistryKey previous = key_;  // still open only when it is the parent
    platform::RegistryKey opened = 0;
    lastError_ = create ? platform::RegistryCreateKey(parent, trimmed, access, opened)
                        : platform::RegistryOpenKey(parent, trimmed, access, opened);
    key_ = lastError_ == platform::kRegistrySuccess ? opened : 0;
    if (previous) platform::RegistryCloseKey(previous);
    keyPath_.clear();
    if (!key_) return false;
    keyPath_ = trimmed;
    return true;
}

bool CXRegistry::CloseKey() {
    if (!key_) return false;
    lastError_ = platform::RegistryCloseKey(key_);
    key_ = 0;
    keyPath_.clear();
    return lastError_ == platform::kRegistrySuccess;
}

bool CXRegistry::ReadString(const char* name, std::string& text) {
    if (!key_) return false;
    readBuffer_.clear();
    const std::string valueName = name ? name : "";

    // A first query with one byte of room tells the type and the size needed.
    std::uint32_t type = platform::kRegNone;
    char probe[1] = {};
    std::uint32_t size = sizeof probe;
    lastError_ = platform::RegistryQueryValue(key_, valueName, type, probe, size);
    // type starts as kRegNone, so a query that reports no string type fails here before its result
    // code is looked at.
    if (type != platform::kRegSz) return false;
    if (lastError_ == platform::kRegistrySuccess) {
        text.clear();  // only the terminating zero fitted
        return true;
    }
    if (lastError_ != platform::kRegistryMoreData) return false;

    readBuffer_.assign(size, '\0');
    lastError_ = platform::RegistryQueryValue(key_, valueName, type, readBuffer_.data(), size);
    if (lastError_ != platform::kRegistrySuccess || type != platform::kRegSz) return false;
    // The text is cut at the first zero, which drops the terminating zero; when the data holds no
    // zero, all size bytes are kept.
    const std::string_view data(readBuffer_.data(), size);
    text.assign(data.substr(0, data.find('\0')));
    return true;
}

bool CXRegistry::WriteString(const char* name, const char* text) {
    if (!key_ || !text) return false;
    const std::string value(text);
    lastError_ = platform::RegistrySetValue(key_, name ? name : "", platform::kRegSz, value.c_str(),
                                            static_cast<std::uint32_t>(value.size() + 1));
    return lastError_ == platform::kRegistrySuccess;
}
