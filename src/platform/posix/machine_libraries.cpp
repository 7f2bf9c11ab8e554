/*
 * Reports the C library version and whether a shared library file sits in one of the loader's
 * folders. The folder list is a fixed set of common library folders followed by those named in
 * /etc/ld.so.conf and the files it includes. MachineHasLibrary checks each folder in turn for a
 * regular file of the given name.
 */
#include "platform/machine_libraries.h"

#include <fstream>
#include <vector>

#include <glob.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

// The folders of ld.so.conf files: lines naming a folder, and "include" lines with a pattern.
void ReadLoaderConfiguration(const std::string& path, std::vector<std::string>& folders, int depth) {
    std::ifstream file(path);
    std::string line;
    while (std::getline(file, line)) {
        const std::size_t start = line.find_first_not_of(" \t");
        if (start == std::string::npos || line[start] == '#') continue;
        line = line.substr(start, line.find_last_not_of(" \t\r") + 1 - start);
        // Includes are followed at most four levels deep, so an include cycle cannot recurse
        // forever.
        if (line.rfind("include", 0) == 0 && depth < 4) {
            // Position 7 is just past "include"; the pattern starts at the first non-blank after
            // it.
            const std::size_t pattern = line.find_first_not_of(" \t", 7);
            if (pattern == std::string::npos) continue;
            glob_t found{};
            if (glob(line.c_str() + pattern, 0, nullptr, &found) == 0)
                for (std::size_t i = 0; i < found.gl_pathc; ++i)
                    ReadLoaderConfiguration(found.gl_pathv[i], folders, depth + 1);
            globfree(&found);
        } else if (line[0] == '/') {
            // Only absolute folder lines are kept; any other line is ignored.
            folders.push_back(line);
        }
    }
}

std::vector<std::string> LoaderFolders() {
    std::vector<std::string> folders = {"/lib/x86_64-linux-gnu", "/usr/lib/x86_64-linux-gnu", "/lib64",
                                        "/usr/lib64", "/lib", "/usr/lib"};
    ReadLoaderConfiguration("/etc/ld.so.conf", folders, 0);
    return folders;
}

}  // namespace

std::string CLibraryVersion() {
    // The first call asks only for the size, which counts the terminating null.
    const std::size_t size = confstr(_CS_GNU_LIBC_VERSION, nullptr, 0);
    if (size == 0) return {};
    std::string text(size, '\0');
    confstr(_CS_GNU_LIBC_VERSION, text.data(), size);
    // Drops the terminating null from the text.
    text.resize(size - 1);
    // "glibc 2.36": the version is the last word.
    const std::size_t blank = text.rfind(' ');
    return blank == std::string::npos ? text : text.substr(blank + 1);
}

bool MachineHasLibrary(const std::string& fileName) {
    // Only a bare file name is searched, so the name cannot step out of the loader folders.
    if (fileName.empty() || fileName.find('/') != std::string::npos || fileName == "." || fileName == "..")
        return false;
    for (const std::string& folder : LoaderFolders()) {
        struct stat info {};
        if (stat((folder + "/" + fileName).c_str(), &info) == 0 && S_ISREG(info.st_mode)) return true;
    }
    return false;
}

}  // namespace platform
