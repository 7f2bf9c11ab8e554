#pragma once
// Registry keys and values, in the shape of the Win32 registry functions: results are Win32
// error codes (0 = success), string data is UTF-8 with its terminating zero counted in sizes.
// Windows: the real registry (RegCreateKeyExW, RegOpenKeyExW, RegQueryValueExW,
// RegSetValueExW), text converted between UTF-8 and UTF-16 at this boundary.
// Linux: a file-backed store with the same rules: one folder per key below a store root
// (HKEY_CLASSES_ROOT, HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE), key and value names matched
// without regard to case, each value a file holding its type and data. The store root is
// $TARNEL_REGISTRY_ROOT, else $XDG_CONFIG_HOME/tarnel/registry, else ~/.config/tarnel/registry.
// The access mask is accepted and not enforced there.
#include <cstdint>
#include <string>

namespace platform {

using RegistryKey = std::uintptr_t;  // 0 = no key

inline constexpr RegistryKey kRegistryClassesRoot = 0x80000000u;
inline constexpr RegistryKey kRegistryCurrentUser = 0x80000001u;
inline constexpr RegistryKey kRegistryLocalMachine = 0x80000002u;

inline constexpr std::uint32_t kKeyAllAccess = 0xF003F;

inline constexpr std::uint32_t kRegNone = 0;
inline constexpr std::uint32_t kRegSz = 1;
inline constexpr std::uint32_t kRegExpandSz = 2;
inline constexpr std::uint32_t kRegDword = 4;

inline constexpr long kRegistrySuccess = 0;
inline constexpr long kRegistryFileNotFound = 2;
inline constexpr long kRegistryInvalidHandle = 6;
inline constexpr long kRegistryInvalidParameter = 87;
inline constexpr long kRegistryMoreData = 234;
inline constexpr long kRegistryNoMoreItems = 259;

// Opens path below parent, creating missing keys (RegCreateKeyEx) or not (RegOpenKeyEx).
long RegistryCreateKey(RegistryKey parent, const std::string& path, std::uint32_t access,
                       RegistryKey& key);
long RegistryOpenKey(RegistryKey parent, const std::string& path, std::uint32_t access,
                     RegistryKey& key);
long RegistryCloseKey(RegistryKey key);

// As RegQueryValueEx: type receives the value's type (left as it was for a missing value);
// data (may be null) receives the value when size, its capacity in bytes, is large enough,
// otherwise the result is kRegistryMoreData; size always receives the size needed.
long RegistryQueryValue(RegistryKey key, const std::string& name, std::uint32_t& type,
                        char* data, std::uint32_t& size);

// As RegSetValueEx: size bytes of data, string types in UTF-8 with their terminating zero.
long RegistrySetValue(RegistryKey key, const std::string& name, std::uint32_t type,
                      const char* data, std::uint32_t size);

// As RegEnumKeyEx: name receives the name of key's sub-key number index (counted from 0);
// kRegistryNoMoreItems once index is past the last one. Linux: the names in sorted order, in
// lower case as the store keeps them.
long RegistryEnumKey(RegistryKey key, std::uint32_t index, std::string& name);

// Deletes path below parent with all its sub-keys and values (RegDeleteTree).
long RegistryDeleteTree(RegistryKey parent, const std::string& path);

}  // namespace platform
