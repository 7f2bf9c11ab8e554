#pragma once
// Whether two names lead to the same file. Names alone cannot tell: a link, a second hard link, a
// different letter case (Windows) or a doubled separator all name one file in more than one way.
#include <string>

namespace platform {

// True when both names exist and lead, following links, to one and the same file.
// Linux: the same device and inode. Windows: the same volume serial number and file index.
bool IsSameFile(const std::string& a, const std::string& b);

}  // namespace platform
