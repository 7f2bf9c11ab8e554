#pragma once
// The text of Windows' "ProxyOverride": entries separated by ";" (blanks around an entry do not
// count, letter case neither), "<local>" among them for names without a dot. Plain text work,
// kept apart from the registry so each rule is checked on both builds.
#include <optional>
#include <string>

namespace platform {

// True when an entry of list is host.
bool ProxyOverrideListsHost(const std::string& list, const std::string& host);
// list with host as an entry of its own at the end.
std::string ProxyOverrideWithHost(const std::string& list, const std::string& host);
// list without its last entry that is host, the rest exactly as it was; without a " host" that a
// launcher of before appended to the last entry with a blank. nullopt: nothing to take out.
std::optional<std::string> ProxyOverrideWithoutHost(const std::string& list, const std::string& host);

}  // namespace platform
