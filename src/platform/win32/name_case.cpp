/*
 * Reports that file names on this platform compare without regard to case.
 */
#include "platform/name_case.h"

namespace platform {

bool FileNamesAreCaseSensitive() { return false; }

}  // namespace platform
