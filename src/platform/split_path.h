#pragma once
// Splitting a path into its folder and last name, written by each back end for its own
// separators and used by the part of the file system seam that is the same on every system.
#include <string>
#include <utility>

namespace platform {

// The folder and the last name of a path (closing separators ignored); a name without a folder
// is in ".". The folder is in a form OpenFolder::Open takes: Linux "/" for a name at the top and
// no closing "/" otherwise; Windows with its closing separator, so a drive's top stays "C:\".
std::pair<std::string, std::string> SplitPath(const std::string& path);

}  // namespace platform
