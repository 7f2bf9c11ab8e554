#pragma once
// Owning wrapper of one open registry key: construct it on a root key and a sub-key path,
// test IsOpen, read or write string values; the destructor closes the key. Every operation
// keeps the registry's result code of its last call in LastError (0 = success). Only string
// values (REG_SZ) are read or written. Objects are not shared between threads.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/registry.h"

class CXRegistry {
public:
    CXRegistry() = default;
    // Opens (or with create, creates) path below root; a failure leaves the object closed.
    CXRegistry(platform::RegistryKey root, const char* path, bool create, std::uint32_t access);
    CXRegistry(platform::RegistryKey root, const std::string& path, bool create, std::uint32_t access)
        : CXRegistry(root, path.c_str(), create, access) {}
    virtual ~CXRegistry();

    CXRegistry(const CXRegistry&) = delete;
    CXRegistry& operator=(const CXRegistry&) = delete;

    // Opens path below parent, which may be the key this object holds. Leading backslashes
    // and one trailing backslash of the path are ignored. The held key is closed either way;
    // on failure the object is closed.
    bool OpenKey(platform::RegistryKey parent, const char* path, bool create, std::uint32_t access);
    bool OpenKey(platform::RegistryKey parent, const std::string& path, bool create, std::uint32_t access) {
        return OpenKey(parent, path.c_str(), create, access);
    }
    bool IsOpen() const { return key_ != 0; }
    bool CloseKey();

    // Reads a REG_SZ value into text; any failure (no key, missing value, another type) returns
    // false and leaves text unchanged. A null name reads the key's default value.
    bool ReadString(const char* name, std::string& text);
    bool ReadString(const std::string& name, std::string& text) { return ReadString(name.c_str(), text); }
    // Writes text as a REG_SZ value; false when the key is not open or the text is null.
    bool WriteString(const char* name, const char* text);
    bool WriteString(const std::string& name, const std::string& text) {
        return WriteString(name.c_str(), text.c_str());
    }

    long LastError() const { return lastError_; }
    platform::RegistryKey Key() const { return key_; }
    const std::string& KeyPath() const { return keyPath_; }  // as opened, after trimming

private:
    platform::RegistryKey key_ = 0;
    std::string keyPath_;
    long lastError_ = 0;
    std::vector<char> readBuffer_;
};
