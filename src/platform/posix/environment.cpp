/*
 * Keeps a process-wide name-to-value table behind one mutex, filled from environ on first use;
 * reads, sets and removals touch only the table. EnvironmentBlock renders it as "name=value"
 * strings, and the search path separator is ':'.
 */
#include "platform/environment.h"

#include <map>
#include <mutex>

extern char** environ;

namespace platform {
namespace {

struct Table {
    std::mutex lock;
    std::map<std::string, std::string> values;
    // Once set, later calls skip the copy from environ, so values set or removed since are not
    // overwritten.
    bool loaded = false;
};

// The table starts as a copy of the environment the launcher was started with; from then on
// only the table changes, never the C library's environment.
Table& LoadedTable() {
    static Table table;
    return table;
}

void LoadOnce(Table& table) {
    if (table.loaded) return;
    for (char** entry = environ; entry && *entry; ++entry) {
        const std::string text(*entry);
        const auto equals = text.find('=');
        // Entries without '=' or with an empty name are skipped; emplace keeps the first of
        // duplicate names.
        if (equals == std::string::npos || equals == 0) continue;
        table.values.emplace(text.substr(0, equals), text.substr(equals + 1));
    }
    table.loaded = true;
}

}  // namespace

bool SetEnvironmentValue(const std::string& name, const std::optional<std::string>& value) {
    // A name holding '=' would read back wrongly from the block: "A=B" with value "C" gives
    // "A=B=C", which parses as A with value "B=C".
    if (name.empty() || name.find('=') != std::string::npos || name.find('\0') != std::string::npos)
        return false;
    Table& table = LoadedTable();
    std::lock_guard guard(table.lock);
    LoadOnce(table);
    if (value)
        table.values[name] = *value;
    else
        table.values.erase(name);
    return true;
}

std::optional<std::string> GetEnvironmentValue(const std::string& name) {
    Table& table = LoadedTable();
    std::lock_guard guard(table.lock);
    LoadOnce(table);
    const auto found = table.values.find(name);
    if (found == table.values.end()) return std::nullopt;
    return found->second;
}

std::vector<std::string> EnvironmentBlock() {
    Table& table = LoadedTable();
    std::lock_guard guard(table.lock);
    LoadOnce(table);
    std::vector<std::string> block;
    block.reserve(table.values.size());
    // std::map iterates in name order, so the block is sorted by name.
    for (const auto& [name, value] : table.values) block.push_back(name + "=" + value);
    return block;
}

char SearchPathSeparator() { return ':'; }

}  // namespace platform
