#include "host/hosts_file.h"

#include <algorithm>
#include <cctype>
#include <string_view>
#include <vector>

#include "database/folders.h"
#include "platform/filesystem.h"

namespace {

const char kStartMarker[] = "#---KVR_START---";
const char kEndMarker[] = "#---KVR_END---";

bool EqualIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

bool ReadWholeFile(const std::string& path, std::string& text) {
    platform::UniqueFile file = platform::OpenFile(path, "rb");
    if (!file) return false;
    text.clear();
    char buffer[4096];
    size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, file.get())) > 0) text.append(buffer, n);
    return std::ferror(file.get()) == 0;
}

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

}  // namespace

bool NeedsHostsEntry(const std::string& hostName, const std::string& localAddress) {
    return !EqualIgnoringCase(hostName, "127.0.0.1") && !EqualIgnoringCase(hostName, "localhost") &&
           !EqualIgnoringCase(hostName, localAddress);
}

bool AddHostsEntry(const std::string& hostName, const std::string& localAddress, const std::string& tempFolder,
                   const std::string& hostsPath) {
    std::string original;
    if (!ReadWholeFile(hostsPath, original)) return false;
    if (!WriteToFile(NativeSeparators(WithTrailingSeparator(tempFolder) + "hosts"), "wb", original)) return false;
    // Opening a read-only file for appending succeeds for an administrator on Linux; the mark
    // is honoured the same way on both systems.
    if (platform::IsMarkedReadOnly(hostsPath)) return false;
    const std::string end = platform::TextLineEnd();
    const std::string block = end + kStartMarker + end + localAddress + "\t" + hostName + end + kEndMarker + end;
    return WriteToFile(hostsPath, "ab", block);
}

bool RemoveHostsBlock(std::string& text, const std::string& hostName, const std::string&) {
    const std::vector<Line> lines = SplitLines(text);
    for (size_t i = lines.size(); i-- > 0;) {
        if (i + 2 >= lines.size() || lines[i].text != kStartMarker || !IsEntryFor(lines[i + 1].text, hostName) ||
            lines[i + 2].text != kEndMarker)
            continue;
        size_t from = lines[i].begin;
        const size_t to = lines[i + 2].end;
        if (i > 0) {
            // The line end written in front of the block either made an empty line (the file
            // ended in a line end) or ended the file's last line. The empty line goes; the end
            // of a line goes only when nothing follows the block, so a line another program
            // added after the block keeps a line of its own.
            const Line& before = lines[i - 1];
            if (before.text.empty())
                from = before.begin;
            else if (to == text.size())
                from = before.breakAt;
        }
        text.erase(from, to - from);
        return true;
    }
    return false;
}

bool RestoreHostsFile(const std::string& hostName, const std::string& localAddress, const std::string&,
                      const std::string& hostsPath) {
    std::string text;
    if (!ReadWholeFile(hostsPath, text)) return false;
    if (!RemoveHostsBlock(text, hostName, localAddress) || platform::IsMarkedReadOnly(hostsPath)) return false;
    return WriteToFile(hostsPath, "wb", text);
}
