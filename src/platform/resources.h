#pragma once
// The program's string table (resources/strings.def). Windows loads it from the executable's
// resources; Linux compiles the same list in.
#include <string>

namespace platform {

// The string with this id, or empty text when the table has none.
std::string LoadResourceString(unsigned id);

}  // namespace platform
