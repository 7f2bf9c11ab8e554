#pragma once
// Paths below the medium's folder as the medium spells them. Settings and fixed names write
// "server\apache\conf" or "server\Perl2" whatever case the medium's folders have; on a file system
// that tells names apart by case, such a name is matched against the existing entries, one path
// component at a time. Elsewhere (Windows) the path is only joined.
#include <string>

// base (used as it is) joined with relative, every separator the system's own and every
// component of relative spelled as the medium spells it: an entry of exactly that name wins,
// else the entry whose name equals it without regard to ASCII letter case (the first in sorted
// order when there are several). From the first component without any such entry on, the written
// names are kept, so a path that does not exist yet stays as written. Separators, including
// doubled ones, stay where they are; "." and ".." are kept as written.
std::string ResolveOnMedium(const std::string& base, const std::string& relative);
