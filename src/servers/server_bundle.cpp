/*
 * Reads the [Bundle] section of the bundle manifest into two strings and two lists, and checks it
 * against facts the caller gathers. ReadServerBundleManifest gives nullopt only when the file is
 * missing. CheckServerBundle then compares the system name, compares the C library version through
 * CompareVersions, and asks the facts' callbacks about each library and each file. It returns
 * either every problem or one summary line.
 */
#include "servers/server_bundle.h"

#include <algorithm>

#include "config/ini_file.h"
#include "support/folders.h"
#include "support/text_compare.h"

namespace {

std::string Trimmed(const std::string& text) {
    const std::size_t start = text.find_first_not_of(" \t");
    if (start == std::string::npos) return {};
    // start was found, so find_last_not_of cannot be npos here.
    return text.substr(start, text.find_last_not_of(" \t") + 1 - start);
}

// The non-empty entries of a comma-separated list.
std::vector<std::string> ListEntries(const std::string& text) {
    std::vector<std::string> entries;
    std::size_t start = 0;
    for (;;) {
        const std::size_t comma = text.find(',', start);
        // With no comma left, the substring runs to the end of the text. Empty pieces are dropped,
        // so "a, ,b," gives {"a","b"}.
        std::string entry = Trimmed(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if (!entry.empty()) entries.push_back(std::move(entry));
        if (comma == std::string::npos) return entries;
        start = comma + 1;
    }
}

// The version's numbers in order; text after a number's digits is ignored ("2.36-ubuntu").
std::vector<unsigned long> VersionNumbers(const std::string& version) {
    std::vector<unsigned long> numbers;
    std::size_t at = 0;
    // Because the test uses <=, an empty version still yields {0}. Example: "2.36-ubuntu" gives 2,
    // then 36, and with no dot after that the loop stops at {2,36}; "1.x.3" gives {1,0,3}.
    while (at <= version.size()) {
        unsigned long number = 0;
        for (; at < version.size() && version[at] >= '0' && version[at] <= '9'; ++at)
            number = number * 10 + static_cast<unsigned long>(version[at] - '0');
        numbers.push_back(number);
        const std::size_t dot = version.find('.', at);
        if (dot == std::string::npos) break;
        at = dot + 1;
    }
    return numbers;
}

}  // namespace

std::optional<ServerBundleManifest> ReadServerBundleManifest(const std::string& path) {
    if (!PathExists(path)) return std::nullopt;
    CIniFile ini(path);
    const std::string section = "Bundle";
    ServerBundleManifest manifest;
    manifest.system = ini.GetString("System", "", section);
    manifest.cLibrary = ini.GetString("CLibrary", "", section);
    manifest.machineLibraries = ListEntries(ini.GetString("MachineLibraries", "", section));
    manifest.files = ListEntries(ini.GetString("Files", "", section));
    return manifest;
}

int CompareVersions(const std::string& a, const std::string& b) {
    std::vector<unsigned long> left = VersionNumbers(a), right = VersionNumbers(b);
    // The shorter list is padded with zeros, so "1" equals "1.0". For "2.9" against "2.34", 9 < 34
    // gives -1.
    left.resize(std::max(left.size(), right.size()));
    right.resize(left.size());
    for (std::size_t i = 0; i < left.size(); ++i)
        if (left[i] != right[i]) return left[i] < right[i] ? -1 : 1;
    return 0;
}

std::vector<ServerBundleFinding> CheckServerBundle(const ServerBundleManifest& manifest,
                                                   const ServerBundleFacts& facts) {
    const std::string name = std::string("Server bundle ") + kServerBundleManifest;
    // When the system differs, the result is one finding that is not a problem, and nothing else
    // is checked. An empty manifest system gives the text "no system named".
    if (!EqualIgnoringAsciiCase(manifest.system, facts.systemName))
        return {{name + ": for " + (manifest.system.empty() ? "no system named" : manifest.system) +
                     ", not this system; not checked",
                 false}};
    std::vector<ServerBundleFinding> problems;
    if (!manifest.cLibrary.empty()) {
        // An unknown machine version counts as a problem, not as a pass.
        if (facts.cLibraryVersion.empty())
            problems.push_back({name + ": needs C library " + manifest.cLibrary +
                                    ", this machine does not tell its C library's version", true});
        else if (CompareVersions(facts.cLibraryVersion, manifest.cLibrary) < 0)
            problems.push_back({name + ": needs C library " + manifest.cLibrary + " or newer, this machine has " +
                                    facts.cLibraryVersion, true});
    }
    // Each callback is called once per entry, so it must be set whenever its list is non-empty.
    // Calling an empty std::function throws std::bad_function_call.
    for (const std::string& library : manifest.machineLibraries)
        if (!facts.machineHasLibrary(library))
            problems.push_back({name + ": library missing on this machine: " + library, true});
    for (const std::string& file : manifest.files)
        if (!facts.fileOnMedium(file)) problems.push_back({name + ": file missing on the medium: " + file, true});
    // Problems replace the summary entirely, and every one of them is reported.
    if (!problems.empty()) return problems;
    std::string summary = name + ": all there (";
    if (!manifest.cLibrary.empty())
        summary += "C library " + facts.cLibraryVersion + ", at least " + manifest.cLibrary + "; ";
    // The counts are those of the manifest entries, which by this point were all found.
    summary += std::to_string(manifest.machineLibraries.size()) + " machine libraries, " +
               std::to_string(manifest.files.size()) + " files)";
    return {{summary, false}};
}
