#include "platform/this_system.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

#include "platform/posix/file_descriptor.h"

namespace platform {

const char* SystemName() { return "linux"; }

bool IsProgramForThisSystem(const std::string& path) {
    // Non-blocking: a named pipe put where a program should be must not hold the launcher.
    const posix::FileDescriptor fd(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!fd.valid()) return false;
    char head[4] = {};
    ssize_t got = 0;
    while ((got = read(fd.get(), head, sizeof head)) < 0 && errno == EINTR) {
    }
    if (got >= 4 && std::memcmp(head, "\x7f" "ELF", 4) == 0) return true;
    return got >= 2 && head[0] == '#' && head[1] == '!';
}

}  // namespace platform
