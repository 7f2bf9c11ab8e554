/*
 * Emulates the system registry as a folder tree under a per-user store root. Each key is a folder
 * with its encoded name, and each value is a file named "=" plus the encoded value name. The file
 * holds the decimal type, a line feed, then the raw bytes. Opened keys are numbers in a
 * process-wide, mutex-guarded table that maps them to folders, while the three root keys map
 * straight to fixed folders. Every call first turns its key into a folder, and a handle whose
 * folder has since been removed reports kKeyDeleted.
 */
#include "platform/registry.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <vector>

#include <unistd.h>

#include "platform/environment.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

// Codes returned beside the kRegistry* results: for a key whose folder has gone, a folder or file
// that cannot be made or written, and a path that starts with a backslash.
constexpr long kKeyDeleted = 1018;
constexpr long kAccessDenied = 5;
constexpr long kBadPathName = 161;

// open maps each handle given out by AddHandle to its folder until RegistryCloseKey erases it.
// next is the counter that new handles are drawn from.
struct HandleTable {
    std::mutex lock;
    std::map<RegistryKey, fs::path> open;
    RegistryKey next = 1;
};

// A function-local static, so the table is built on first use from whichever thread comes first.
HandleTable& Handles() {
    static HandleTable table;
    return table;
}

// Read again on every FolderOf call, so changing these variables moves later lookups, even those
// through handles already open.
fs::path StoreRoot() {
    if (auto root = GetEnvironmentValue("TARNEL_REGISTRY_ROOT"); root && !root->empty()) return *root;
    if (auto config = GetEnvironmentValue("XDG_CONFIG_HOME"); config && !config->empty())
        return fs::path(*config) / "tarnel" / "registry";
    return fs::path(GetEnvironmentValue("HOME").value_or("")) / ".config" / "tarnel" / "registry";
}

// Names are stored lower case (they match without regard to case) and with every byte
// outside [a-z0-9 _-] written as %XX, so no name can be "." or ".." or hold a "/".
std::string EncodeName(const std::string& name) {
    // For example, "Run.Once" becomes "run%2Eonce": '.' is byte 0x2E, so the high nibble gives '2'
    // and the low nibble gives 'E'.
    static const char hex[] = "0123456789ABCDEF";
    std::string encoded;
    for (char c : name) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == ' ' || c == '_' || c == '-') {
            encoded += c;
        } else {
            const auto byte = static_cast<unsigned char>(c);
            encoded += '%';
            encoded += hex[byte >> 4];
            encoded += hex[byte & 0x0F];
        }
    }
    return encoded;
}

// Only upper-case digits are accepted, matching what EncodeName writes. "%2e" is therefore kept
// literally by DecodeName.
int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The name an encoded folder name stands for (in lower case, as stored).
std::string DecodeName(const std::string& encoded) {
    std::string name;
    for (std::size_t i = 0; i < encoded.size(); ++i) {
        // A '%' is decoded only when two hex digits follow it. Otherwise it is copied as it
        // stands, so "%2E" gives "." while "%G1" stays "%G1".
        const bool escaped = encoded[i] == '%' && i + 2 < encoded.size() && HexDigit(encoded[i + 1]) >= 0 &&
                             HexDigit(encoded[i + 2]) >= 0;
        if (escaped) {
            name += static_cast<char>(HexDigit(encoded[i + 1]) * 16 + HexDigit(encoded[i + 2]));
            i += 2;
        } else {
            name += encoded[i];
        }
    }
    return name;
}

// Value files start with "=", which no encoded key name does.
fs::path ValueFile(const fs::path& key, const std::string& name) { return key / ("=" + EncodeName(name)); }

// Root keys resolve without the lock or a table entry. An unknown handle gives
// kRegistryInvalidHandle and leaves folder untouched.
long FolderOf(RegistryKey key, fs::path& folder) {
    switch (key) {
    case kRegistryClassesRoot: folder = StoreRoot() / "HKEY_CLASSES_ROOT"; return kRegistrySuccess;
    case kRegistryCurrentUser: folder = StoreRoot() / "HKEY_CURRENT_USER"; return kRegistrySuccess;
    case kRegistryLocalMachine: folder = StoreRoot() / "HKEY_LOCAL_MACHINE"; return kRegistrySuccess;
    default: break;
    }
    HandleTable& table = Handles();
    std::lock_guard guard(table.lock);
    const auto found = table.open.find(key);
    if (found == table.open.end()) return kRegistryInvalidHandle;
    folder = found->second;
    return kRegistrySuccess;
}

// The folder of path below parent. As in the system's registry, a path may not start with a
// backslash, and doubled or trailing backslashes separate nothing.
long Resolve(RegistryKey parent, const std::string& path, fs::path& folder) {
    if (const long result = FolderOf(parent, folder); result != kRegistrySuccess) return result;
    // Empty segments are skipped, so "Software\\\\Tarnel\\" becomes <parent>/software/tarnel, and
    // an empty path names the parent's own folder.
    if (!path.empty() && path.front() == '\\') return kBadPathName;
    std::size_t start = 0;
    while (start < path.size()) {
        std::size_t end = path.find('\\', start);
        if (end == std::string::npos) end = path.size();
        if (end > start) folder /= EncodeName(path.substr(start, end - start));
        start = end + 1;
    }
    return kRegistrySuccess;
}

// Hands out the next free number for folder and records it until it is closed.
RegistryKey AddHandle(const fs::path& folder) {
    HandleTable& table = Handles();
    std::lock_guard guard(table.lock);
    RegistryKey key = table.next++;
    // Skips 0 (the failure value OpenOrCreate leaves), the root key values, and any number still
    // open once the counter has wrapped.
    while (key == 0 || (key >= kRegistryClassesRoot && key <= kRegistryLocalMachine) || table.open.count(key))
        key = table.next++;
    table.open.emplace(key, folder);
    return key;
}

// The error_code overload makes a missing or unreadable path give false instead of throwing.
bool IsFolder(const fs::path& folder) {
    std::error_code error;
    return fs::is_directory(folder, error);
}

long OpenOrCreate(RegistryKey parent, const std::string& path, bool create, RegistryKey& key) {
    // Cleared first, so a failure never leaves an earlier handle in key.
    key = 0;
    fs::path folder;
    if (const long result = Resolve(parent, path, folder); result != kRegistrySuccess) return result;
    if (create) {
        std::error_code error;
        // Also makes every missing parent. An already existing folder is no error.
        fs::create_directories(folder, error);
        if (error) return kAccessDenied;
    } else if (!IsFolder(folder)) {
        return kRegistryFileNotFound;
    }
    // Every successful call adds a new handle, even for a folder that is already open, so each one
    // needs its own RegistryCloseKey.
    key = AddHandle(folder);
    return kRegistrySuccess;
}

}  // namespace

// The std::uint32_t argument is not used.
long RegistryCreateKey(RegistryKey parent, const std::string& path, std::uint32_t, RegistryKey& key) {
    return OpenOrCreate(parent, path, true, key);
}

long RegistryOpenKey(RegistryKey parent, const std::string& path, std::uint32_t, RegistryKey& key) {
    return OpenOrCreate(parent, path, false, key);
}

long RegistryCloseKey(RegistryKey key) {
    // Root keys always close successfully. Closing any other handle twice gives
    // kRegistryInvalidHandle the second time.
    if (key >= kRegistryClassesRoot && key <= kRegistryLocalMachine) return kRegistrySuccess;
    HandleTable& table = Handles();
    std::lock_guard guard(table.lock);
    return table.open.erase(key) ? kRegistrySuccess : kRegistryInvalidHandle;
}

// On success, size becomes the value's byte count. With null data only the size and type are
// reported.
long RegistryQueryValue(RegistryKey key, const std::string& name, std::uint32_t& type, char* data,
                        std::uint32_t& size) {
    fs::path folder;
    if (const long result = FolderOf(key, folder); result != kRegistrySuccess) return result;
    std::ifstream file(ValueFile(folder, name), std::ios::binary);
    // A missing file means a missing value if the key's folder still exists, and a deleted key
    // otherwise.
    if (!file) return IsFolder(folder) ? kRegistryFileNotFound : kKeyDeleted;
    std::uint32_t storedType = 0;
    file >> storedType;
    file.get();  // the line feed after the type
    std::ostringstream content;
    content << file.rdbuf();
    const std::string bytes = content.str();

    type = storedType;
    const auto needed = static_cast<std::uint32_t>(bytes.size());
    if (!data) {
        size = needed;
        return kRegistrySuccess;
    }
    // For example, a 10-byte value with size 4 sets size to 10, returns kRegistryMoreData and
    // copies nothing.
    if (size < needed) {
        size = needed;
        return kRegistryMoreData;
    }
    if (needed) std::memcpy(data, bytes.data(), needed);
    size = needed;
    return kRegistrySuccess;
}

long RegistrySetValue(RegistryKey key, const std::string& name, std::uint32_t type, const char* data,
                      std::uint32_t size) {
    fs::path folder;
    if (const long result = FolderOf(key, folder); result != kRegistrySuccess) return result;
    if (!IsFolder(folder)) return kKeyDeleted;
    const fs::path target = ValueFile(folder, name);
    // The temporary name also starts with "=", so RegistryEnumKey never lists it, and the pid
    // keeps two processes from sharing one temporary.
    const fs::path temporary = target.string() + ".new" + std::to_string(::getpid());
    {
        std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
        file << type << '\n';
        if (size) file.write(data, size);
        if (!file) return kAccessDenied;
    }
    std::error_code error;
    // rename replaces the target in one step, so a reader sees either the old content or the new,
    // never a partly written file.
    fs::rename(temporary, target, error);
    if (error) {
        fs::remove(temporary, error);
        return kAccessDenied;
    }
    return kRegistrySuccess;
}

long RegistryEnumKey(RegistryKey key, std::uint32_t index, std::string& name) {
    fs::path folder;
    if (const long result = FolderOf(key, folder); result != kRegistrySuccess) return result;
    // A root key whose folder is not made yet holds no keys; an open key whose folder went was deleted.
    if (!IsFolder(folder))
        return key >= kRegistryClassesRoot && key <= kRegistryLocalMachine ? kRegistryNoMoreItems : kKeyDeleted;
    // Names are listed and sorted again on every call, so index is a position in sorted order.
    // Adding or deleting keys between calls shifts the positions.
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error)) {
        const std::string file = entry.path().filename().string();
        // Entries starting with "=" are values or temporaries, and plain files are skipped.
        if (file.front() != '=' && IsFolder(entry.path())) names.push_back(DecodeName(file));
    }
    if (index >= names.size()) return kRegistryNoMoreItems;
    std::sort(names.begin(), names.end());
    name = names[index];
    return kRegistrySuccess;
}

// Open handles to the removed folder or below it stay in the table, and later calls on them report
// kKeyDeleted. An empty path removes the parent key's own folder.
long RegistryDeleteTree(RegistryKey parent, const std::string& path) {
    fs::path folder;
    if (const long result = Resolve(parent, path, folder); result != kRegistrySuccess) return result;
    if (!IsFolder(folder)) return kRegistryFileNotFound;
    std::error_code error;
    fs::remove_all(folder, error);
    return error ? kAccessDenied : kRegistrySuccess;
}

}  // namespace platform
