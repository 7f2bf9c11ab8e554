/*
 * Picks the file that starts for a program path. Where names carry ".exe", or the path lacks it,
 * that is the path when it exists; otherwise it is a ".exe" built for this system, then the name
 * without ".exe", then the ".exe" alone.
 */
#include "servers/program_file.h"

#include "platform/process.h"
#include "platform/this_system.h"
#include "support/folders.h"
#include "support/text_compare.h"

namespace {

bool EndsWithExe(const std::string& path) {
    const std::string exe = ".exe";
    // A path of just ".exe" has nothing before the extension and does not count.
    return path.size() > exe.size() && EqualIgnoringAsciiCase(path.substr(path.size() - exe.size()), exe);
}

}  // namespace

std::optional<std::string> ProgramFileToStart(const std::string& path) {
    const bool there = PathExists(path);
    if (platform::ProcessNamesCarryExeExtension() || !EndsWithExe(path)) {
        if (there) return path;
        return std::nullopt;
    }
    if (there && platform::IsProgramForThisSystem(path)) return path;
    // Example: ".../mysqld.exe" gives ".../mysqld".
    const std::string bare = path.substr(0, path.size() - 4);
    if (PathExists(bare)) return bare;
    // A ".exe" alone is still what the launcher tries.
    if (there) return path;
    return std::nullopt;
}

bool ProgramFileExists(const std::string& path) { return ProgramFileToStart(path).has_value(); }
