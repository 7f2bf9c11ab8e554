/*
 * File names on POSIX are treated as case-sensitive.
 */
#include "platform/name_case.h"

namespace platform {

bool FileNamesAreCaseSensitive() { return true; }

}  // namespace platform
