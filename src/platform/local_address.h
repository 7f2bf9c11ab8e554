#pragma once
// The machine's own IPv4 address, as the launcher's host name defaults to it.
// Windows: the socket library is started (SocketLibraryScope) for the lookup and cleaned up
// after; gethostname, then gethostbyname, first address. Linux: gethostname, then getaddrinfo for
// IPv4, first address.
#include <string>

namespace platform {

// Dotted text ("192.168.1.20"), or empty text when the socket library cannot start, the
// host name is unknown or it has no IPv4 address.
std::string LocalIpv4Address();

}  // namespace platform
