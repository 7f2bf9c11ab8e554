/*
 * Builds a path below a base folder, giving each component the case of the entry that exists on a
 * case-sensitive file system. ResolveOnMedium walks the relative path one component at a time, and
 * SpellingIn lists each folder to find the match.
 */
#include "config/medium_path.h"

#include <algorithm>
#include <optional>
#include <string_view>
#include <vector>

#include "support/folders.h"
#include "platform/filesystem.h"
#include "platform/name_case.h"

namespace {

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool EqualIgnoringAsciiCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return LowerAscii(x) == LowerAscii(y); });
}

// The folder's entry named `written` as the folder spells it; nothing when there is none.
std::optional<std::string> SpellingIn(const std::string& folder, const std::string& written) {
    // An exact match is taken without listing the folder.
    if (platform::GetEntryKind(folder + written) != platform::EntryKind::None) return written;
    std::vector<platform::FolderEntry> entries;
    if (!platform::ListFolder(folder, entries)) return std::nullopt;
    std::optional<std::string> found;
    for (const platform::FolderEntry& entry : entries)
        if (EqualIgnoringAsciiCase(entry.name, written) && (!found || entry.name < *found)) found = entry.name;
    return found;
}

}  // namespace

std::string ResolveOnMedium(const std::string& base, const std::string& relative) {
    // Where names ignore case, the written path already finds the entries.
    if (!platform::FileNamesAreCaseSensitive()) return NativeSeparators(base + relative);
    std::string path = NativeSeparators(base);
    bool looking = true;
    for (size_t at = 0; at < relative.size();) {
        if (IsSeparator(relative[at])) {
            path += platform::FolderSeparator();
            ++at;
            continue;
        }
        size_t end = at;
        while (end < relative.size() && !IsSeparator(relative[end])) ++end;
        const std::string written = relative.substr(at, end - at);
        if (looking && written != "." && written != "..") {
            // An empty base means the current folder, so components are looked up in "./" while
            // path itself stays relative.
            const std::string folder = path.empty() ? std::string(".") + platform::FolderSeparator() : path;
            const std::optional<std::string> spelling = SpellingIn(WithTrailingSeparator(folder), written);
            // Once a component is not found, the folders below it are not listed, and later
            // components are copied as written. For example, "Server\new\x" with only "server"
            // present gives "server/new/x".
            looking = spelling.has_value();
            path += spelling.value_or(written);
        } else {
            path += written;
        }
        at = end;
    }
    return path;
}
