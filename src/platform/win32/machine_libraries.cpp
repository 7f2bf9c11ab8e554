/*
 * Reports no C library version and no machine library on this platform.
 */
#include "platform/machine_libraries.h"

namespace platform {

std::string CLibraryVersion() { return {}; }

bool MachineHasLibrary(const std::string&) { return false; }

}  // namespace platform
