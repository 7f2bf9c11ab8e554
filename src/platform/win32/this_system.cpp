/*
 * Gives the Windows answers to the system-identity queries; every program is accepted as one for
 * this system.
 */
#include "platform/this_system.h"

namespace platform {

const char* SystemName() { return "windows"; }

bool IsProgramForThisSystem(const std::string&) { return true; }

}  // namespace platform
