#include "servers/program_file.h"

#include "support/folders.h"
#include "platform/process.h"

bool ProgramFileExists(const std::string& path) {
    if (PathExists(path)) return true;
    const std::string exe = ".exe";
    if (platform::ProcessNamesCarryExeExtension() || path.size() <= exe.size()) return false;
    if (path.compare(path.size() - exe.size(), exe.size(), exe) != 0) return false;
    return PathExists(path.substr(0, path.size() - exe.size()));
}
