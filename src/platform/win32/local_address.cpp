/*
 * Finds the machine's IPv4 address by resolving its own host name and formats the first address
 * found as dotted text; any failure, or an address that is not four bytes long, yields an empty
 * string.
 */
#include "platform/local_address.h"

#include <winsock2.h>
#include <windows.h>

#include <cstdio>

#include "platform/socket.h"

namespace platform {

std::string LocalIpv4Address() {
    const SocketLibraryScope sockets;  // the lookup needs the library, whoever else holds it
    if (!sockets.Started()) return {};
    char name[256] = {};
    if (gethostname(name, sizeof name) != 0) return {};
    const hostent* host = gethostbyname(name);
    if (!host || host->h_length != 4 || !host->h_addr_list || !host->h_addr_list[0]) return {};
    const auto* bytes = reinterpret_cast<const unsigned char*>(host->h_addr_list[0]);
    char text[16];
    std::snprintf(text, sizeof text, "%d.%d.%d.%d", bytes[0], bytes[1], bytes[2], bytes[3]);
    return text;
}

}  // namespace platform
