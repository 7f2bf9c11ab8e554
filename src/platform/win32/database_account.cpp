/*
 * On Windows each account function does nothing: lookups yield nothing or empty text, the
 * system-account test is false, and owner and access changes report success.
 */
#include "platform/database_account.h"

namespace platform {

bool DatabaseUserIsSystemAccount() { return false; }

std::optional<AccountIds> FolderOwner(const std::string&) { return std::nullopt; }

std::optional<AccountIds> AccountIdsNamed(const std::string&) { return std::nullopt; }

std::string AccountNameOf(std::uint32_t) { return {}; }

bool ChangeTreeOwner(const std::string&, const std::string&, std::uint32_t, AccountIds) { return true; }

bool LetAccountPass(const std::string&, std::uint32_t) { return true; }

}  // namespace platform
