#include "platform/local_address.h"

#include <winsock2.h>
#include <windows.h>

#include <cstdio>

namespace platform {
namespace {

// The socket library, started at version 1.1 for the life of the object.
class WinsockScope {
public:
    WinsockScope() {
        WSADATA data{};
        started_ = WSAStartup(MAKEWORD(1, 1), &data) == 0;
        ready_ = started_ && data.wVersion == MAKEWORD(1, 1);
    }
    ~WinsockScope() {
        if (started_) WSACleanup();
    }
    WinsockScope(const WinsockScope&) = delete;
    WinsockScope& operator=(const WinsockScope&) = delete;

    bool Ready() const { return ready_; }

private:
    bool started_ = false;
    bool ready_ = false;
};

}  // namespace

std::string LocalIpv4Address() {
    WinsockScope sockets;
    if (!sockets.Ready()) return {};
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
