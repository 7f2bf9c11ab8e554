#pragma once
// Where the system keeps its hosts file, and how text lines end in it.
// Windows: the system folder followed by "\drivers\etc\hosts", lines end in CR LF.
// Linux: "/etc/hosts", lines end in LF.
#include <string>

namespace platform {

std::string SystemHostsFilePath();

// The line end the system's text files use.
const char* TextLineEnd();

}  // namespace platform
