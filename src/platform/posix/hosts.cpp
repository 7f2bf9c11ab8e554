/*
 * POSIX answers for the hosts file location and the text line ending, a bare newline.
 */
#include "platform/hosts.h"

namespace platform {

std::string SystemHostsFilePath() { return "/etc/hosts"; }

const char* TextLineEnd() { return "\n"; }

}  // namespace platform
