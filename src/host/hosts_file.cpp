#include "host/hosts_file.h"

#include <algorithm>
#include <cctype>
#include <string_view>
#include <vector>

#include "support/folders.h"
#include "platform/filesystem.h"
#include "support/file_rewrite.h"
#include "support/trace.h"
#include "support/text_compare.h"

namespace {

const char kStartMarker[] = "#---KVR_START---";
const char kEndMarker[] = "#---KVR_END---";

bool EqualIgnoringCase(std::string_view a, std::string_view b) { return EqualIgnoringAsciiCase(a, b); }

bool WriteToFile(const std::string& path, const char* mode, const std::string& text) {
    platform::UniqueFile file = platform::OpenFile(path, mode);
    if (!file) return false;
    const bool written = std::fwrite(text.data(), 1, text.size(), file.get()) == text.size();
    return std::fclose(file.release()) == 0 && written;
}

// One line of the file: its text without the line end, and where it starts and ends.
struct Line {
    std::string_view text;
    size_t begin = 0;
    size_t end = 0;        // just past the line end
    size_t breakAt = 0;    // where the line end starts (== end when there is none)
};

std::vector<Line> SplitLines(const std::string& text) {
    std::vector<Line> lines;
    for (size_t begin = 0; begin < text.size();) {
        const size_t feed = text.find('\n', begin);
        const size_t end = feed == std::string::npos ? text.size() : feed + 1;
        size_t breakAt = feed == std::string::npos ? text.size() : feed;
        if (breakAt > begin && text[breakAt - 1] == '\r') --breakAt;
        lines.push_back({std::string_view(text).substr(begin, breakAt - begin), begin, end, breakAt});
        begin = end;
    }
    return lines;
}

// The entry line of a block: an address (any: the machine's address may have changed since the
// block was written), a tab and the name.
bool IsEntryFor(std::string_view line, const std::string& hostName) {
    const size_t tab = line.find('\t');
    return tab != 0 && tab != std::string_view::npos && line.substr(tab + 1) == hostName &&
           line.substr(0, tab).find(' ') == std::string_view::npos;
}

// An entry line written without an address or without a name (by launchers that did not refuse
// them): it resolves nothing, and no run would ever match it to take it out again.
bool IsEmptyEntry(std::string_view line) {
    const size_t tab = line.find('\t');
    if (tab == std::string_view::npos || line.find('\t', tab + 1) != std::string_view::npos) return false;
    return tab == 0 || tab + 1 == line.size();
}

// A hosts file field: no blanks or control characters (which would split or end the line) and no
// '#' (which would start a comment).
bool IsHostsField(std::string_view text) {
    if (text.empty()) return false;
    for (const char c : text)
        if (static_cast<unsigned char>(c) <= ' ' || c == '\x7f' || c == '#') return false;
    return true;
}

// Takes out the block that starts at lines[i], with the line end written in front of it.
void EraseBlock(std::string& text, const std::vector<Line>& lines, size_t i) {
    size_t from = lines[i].begin;
    const size_t to = lines[i + 2].end;
    if (i > 0) {
        // The line end written in front of the block either made an empty line (the file ended
        // in a line end) or ended the file's last line. The empty line goes; the end of a line
        // goes only when nothing follows the block, so a line another program added after the
        // block keeps a line of its own. Only the line end written goes: a carriage return the
        // file's last line ended in stays, also where it now reads as part of a CR LF.
        const Line& before = lines[i - 1];
        if (before.text.empty() || to == text.size()) {
            const std::string_view written = platform::TextLineEnd();
            from = std::string_view(text).substr(0, from).ends_with(written) ? from - written.size() : before.breakAt;
        }
    }
    text.erase(from, to - from);
}

// Index of the last block whose entry line passes `matches`, or npos.
template <typename Matches>
size_t FindLastBlock(const std::vector<Line>& lines, Matches matches) {
    for (size_t i = lines.size(); i-- > 0;)
        if (i + 2 < lines.size() && lines[i].text == kStartMarker && matches(lines[i + 1].text) &&
            lines[i + 2].text == kEndMarker)
            return i;
    return std::string::npos;
}

}  // namespace

bool NeedsHostsEntry(const std::string& hostName, const std::string& localAddress) {
    return !EqualIgnoringCase(hostName, "127.0.0.1") && !EqualIgnoringCase(hostName, "localhost") &&
           !EqualIgnoringCase(hostName, localAddress);
}

bool AddHostsEntry(const std::string& hostName, const std::string& localAddress, const std::string& tempFolder,
                   const std::string& hostsPath) {
    if (!IsHostsField(hostName) || !IsHostsField(localAddress)) {
        WriteLog(kTraceFile, "No hosts entry for name \"%s\" and address \"%s\": both must be given, without blanks",
                 hostName.c_str(), localAddress.c_str());
        return false;
    }
    std::string original;
    if (!ReadWholeFile(hostsPath, original)) return false;
    if (!WriteToFile(NativeSeparators(WithTrailingSeparator(tempFolder) + "hosts"), "wb", original)) return false;
    // Opening a read-only file for appending succeeds for an administrator on Linux; the mark
    // is honoured the same way on both systems.
    if (platform::IsMarkedReadOnly(hostsPath)) return false;
    const std::string end = platform::TextLineEnd();
    const std::string block = end + kStartMarker + end + localAddress + "\t" + hostName + end + kEndMarker + end;
    // The block is added by rewriting the whole file, so a disk that fills up cannot leave half a
    // block behind.
    return RewriteFileSafely(hostsPath, original, original + block, tempFolder);
}

bool RemoveHostsBlock(std::string& text, const std::string& hostName, const std::string&) {
    const size_t at = FindLastBlock(SplitLines(text), [&](std::string_view entry) { return IsEntryFor(entry, hostName); });
    if (at == std::string::npos) return false;
    EraseBlock(text, SplitLines(text), at);
    return true;
}

bool RemoveEmptyHostsBlocks(std::string& text) {
    bool removed = false;
    for (;;) {
        const std::vector<Line> lines = SplitLines(text);
        const size_t at = FindLastBlock(lines, IsEmptyEntry);
        if (at == std::string::npos) return removed;
        EraseBlock(text, lines, at);
        removed = true;
    }
}

bool RestoreHostsFile(const std::string& hostName, const std::string& localAddress, const std::string& tempFolder,
                      const std::string& hostsPath) {
    std::string original;
    if (!ReadWholeFile(hostsPath, original)) return false;
    std::string text = original;
    const bool ours = RemoveHostsBlock(text, hostName, localAddress);
    const bool empty = RemoveEmptyHostsBlocks(text);
    if ((!ours && !empty) || platform::IsMarkedReadOnly(hostsPath)) return false;
    return RewriteFileSafely(hostsPath, original, text, tempFolder) && ours;
}
