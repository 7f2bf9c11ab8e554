#pragma once
// Registry values changed by a test and put back when it ends.
#include <optional>
#include <sstream>
#include <string>
#include <utility>

#include "platform/registry.h"
#include "support/registry.h"

// One string value set for a test and put back at its end: the old value, or, where the test had
// to create keys for it, no key at all.
class RegistryValueScope {
public:
    RegistryValueScope(platform::RegistryKey root, std::string path, std::string name, const std::string& value)
        : root_(root), path_(std::move(path)), name_(std::move(name)) {
        std::string prefix;
        std::stringstream parts(path_);
        for (std::string part; std::getline(parts, part, '\\');) {
            prefix += (prefix.empty() ? "" : "\\") + part;
            if (!CXRegistry(root_, prefix, false, platform::kKeyAllAccess).IsOpen()) {
                created_ = prefix;
                break;
            }
        }
        if (created_.empty()) {
            CXRegistry key(root_, path_, false, platform::kKeyAllAccess);
            std::string old;
            if (key.ReadString(name_, old)) old_ = old;
        }
        CXRegistry key(root_, path_, true, platform::kKeyAllAccess);
        written_ = key.WriteString(name_, value);
    }
    ~RegistryValueScope() {
        if (!created_.empty()) {
            platform::RegistryDeleteTree(root_, created_);
        } else {
            CXRegistry key(root_, path_, false, platform::kKeyAllAccess);
            key.WriteString(name_, old_.value_or(""));
        }
    }
    RegistryValueScope(const RegistryValueScope&) = delete;
    RegistryValueScope& operator=(const RegistryValueScope&) = delete;
    bool Written() const { return written_; }

private:
    platform::RegistryKey root_;
    std::string path_;
    std::string name_;
    std::string created_;  // the first key of the path that did not exist
    std::optional<std::string> old_;
    bool written_ = false;
};
