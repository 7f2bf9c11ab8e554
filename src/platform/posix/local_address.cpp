/*
 * Finds an IPv4 address for this machine by resolving its own host name.
 */
#include "platform/local_address.h"

#include <cstdio>

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <unistd.h>

namespace platform {

std::string LocalIpv4Address() {
    char name[256] = {};
    // The last byte stays zero, so the name is terminated even if gethostname cuts it short.
    if (::gethostname(name, sizeof name - 1) != 0) return {};
    addrinfo hints{};
    hints.ai_family = AF_INET;
    addrinfo* found = nullptr;
    if (::getaddrinfo(name, nullptr, &hints, &found) != 0 || !found) return {};
    std::string address;
    const auto* ipv4 = reinterpret_cast<const sockaddr_in*>(found->ai_addr);
    const auto* bytes = reinterpret_cast<const unsigned char*>(&ipv4->sin_addr);
    char text[16];
    // Only the first result is used; its four address bytes, in network order, print as dotted
    // decimal of at most 15 characters plus the null.
    std::snprintf(text, sizeof text, "%d.%d.%d.%d", bytes[0], bytes[1], bytes[2], bytes[3]);
    address = text;
    ::freeaddrinfo(found);
    return address;
}

}  // namespace platform
