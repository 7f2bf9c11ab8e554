#pragma once
// Path text helpers of the POSIX back end.
#include <string>

namespace platform::posix {

// The path without its closing slashes; "/" stays "/".
inline std::string WithoutTrailingSlashes(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

}  // namespace platform::posix
