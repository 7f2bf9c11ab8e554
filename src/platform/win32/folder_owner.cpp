/*
 * Ownership and group access are not changed on Windows; both calls report success.
 */
#include "platform/folder_owner.h"

namespace platform {

bool GiveFolderToAccount(const std::string&, const std::string&, const std::string&) { return true; }

bool LetGroupPass(const std::string&, const std::string&, const std::string&) { return true; }

}  // namespace platform
