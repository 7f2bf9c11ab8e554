/*
 * POSIX makes no medium lock; every path gives null.
 */
#include "platform/medium_lock.h"

namespace platform {

std::unique_ptr<MediumLock> LockMediumOf(const std::string&) { return nullptr; }

}  // namespace platform
