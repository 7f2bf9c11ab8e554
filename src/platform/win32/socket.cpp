/*
 * Maps the platform socket calls onto Winsock. Each function turns the SocketHandle into a SOCKET,
 * calls the matching Winsock routine and folds the outcome into a bool, an optional, a count or
 * kInvalidSocket, leaving the detail in the error that LastSocketError reads. Addresses and ports
 * cross this boundary in host byte order and are converted here in both directions. A
 * SocketLibraryScope must be alive around every other call, because Winsock refuses work until
 * WSAStartup has succeeded.
 */
#include "platform/socket.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <climits>

#include "platform/win32/wide.h"

namespace platform {
namespace {

SOCKET Native(SocketHandle socket) { return static_cast<SOCKET>(socket); }

// Builds an IPv4 address from host-order values. For example, address 0x7F000001 with port 80
// becomes the loopback address on port 80 once both fields are put in network order.
sockaddr_in Ipv4(std::uint32_t address, std::uint16_t port) {
    sockaddr_in in{};
    in.sin_family = AF_INET;
    in.sin_port = htons(port);
    in.sin_addr.s_addr = htonl(address);
    return in;
}

// Winsock takes lengths as int, so a size beyond INT_MAX is cut to INT_MAX. send and recv then
// move at most that many bytes and report the count they actually moved.
int ClampedLength(std::size_t length) {
    return length > static_cast<std::size_t>(INT_MAX) ? INT_MAX : static_cast<int>(length);
}

// Splits milliseconds for select: 2500 ms becomes 2 seconds and 500000 microseconds.
timeval Timeout(std::uint32_t ms) {
    timeval tv{};
    tv.tv_sec = static_cast<long>(ms / 1000);
    tv.tv_usec = static_cast<long>((ms % 1000) * 1000);
    return tv;
}

}  // namespace

SocketLibraryScope::SocketLibraryScope() {
    WSADATA data{};
    // Asks for Winsock 2.2. started_ records success so that the destructor calls WSACleanup only
    // to balance a start that worked.
    started_ = WSAStartup(MAKEWORD(2, 2), &data) == 0;
}

SocketLibraryScope::~SocketLibraryScope() {
    if (started_) WSACleanup();
}

int LastSocketError() { return WSAGetLastError(); }

SocketHandle OpenSocket(int family, int type, int protocol) {
    const SOCKET socket = ::socket(family, type, protocol);
    // INVALID_SOCKET is mapped to kInvalidSocket so that callers compare against one value on
    // every back end.
    return socket == INVALID_SOCKET ? kInvalidSocket : static_cast<SocketHandle>(socket);
}

bool CloseSocket(SocketHandle socket) { return closesocket(Native(socket)) == 0; }

bool ShutdownSocket(SocketHandle socket, int how) {
    return shutdown(Native(socket), how) == 0;
}

std::optional<std::uint32_t> ResolveIpv4(const std::string& host) {
    ADDRINFOW hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    ADDRINFOW* found = nullptr;
    // Only IPv4 stream addresses are asked for, so the first result's ai_addr is a sockaddr_in.
    // The host name is widened because the wide resolver takes UTF-16.
    const int result = GetAddrInfoW(win32::Widen(host).c_str(), nullptr, &hints, &found);
    if (result != 0 || found == nullptr) {
        // GetAddrInfoW returns its error code instead of setting the last error, so the code is
        // stored here for LastSocketError. A success that found nothing is reported as host not
        // found.
        WSASetLastError(result != 0 ? result : WSAHOST_NOT_FOUND);
        return std::nullopt;
    }
    // Only the first address is used, and it is read before FreeAddrInfoW releases the list.
    const auto* in = reinterpret_cast<const sockaddr_in*>(found->ai_addr);
    const std::uint32_t address = ntohl(in->sin_addr.s_addr);
    FreeAddrInfoW(found);
    return address;
}

bool ConnectIpv4(SocketHandle socket, std::uint32_t address, std::uint16_t port) {
    const sockaddr_in in = Ipv4(address, port);
    return connect(Native(socket), reinterpret_cast<const sockaddr*>(&in), sizeof in) == 0;
}

bool BindIpv4(SocketHandle socket, std::uint32_t address, std::uint16_t port) {
    const sockaddr_in in = Ipv4(address, port);
    return bind(Native(socket), reinterpret_cast<const sockaddr*>(&in), sizeof in) == 0;
}

bool ListenSocket(SocketHandle socket, int backlog) {
    return listen(Native(socket), backlog) == 0;
}

SocketHandle AcceptSocket(SocketHandle socket) {
    const SOCKET accepted = accept(Native(socket), nullptr, nullptr);
    return accepted == INVALID_SOCKET ? kInvalidSocket : static_cast<SocketHandle>(accepted);
}

// Returns the port in host order. After binding to port 0, this gives the port the system picked.
std::optional<std::uint16_t> LocalPort(SocketHandle socket) {
    sockaddr_in in{};
    int length = sizeof in;
    if (getsockname(Native(socket), reinterpret_cast<sockaddr*>(&in), &length) != 0)
        return std::nullopt;
    return ntohs(in.sin_port);
}

long SendSocket(SocketHandle socket, const char* data, std::size_t length, int flags) {
    const int sent = send(Native(socket), data, ClampedLength(length), flags);
    // SOCKET_ERROR becomes -1, so the result reads like a POSIX count. A 0 from recv means the
    // peer has closed.
    return sent == SOCKET_ERROR ? -1L : static_cast<long>(sent);
}

long ReceiveSocket(SocketHandle socket, char* buffer, std::size_t size, int flags) {
    const int received = recv(Native(socket), buffer, ClampedLength(size), flags);
    return received == SOCKET_ERROR ? -1L : static_cast<long>(received);
}

bool GetSocketOption(SocketHandle socket, int level, int option, void* value, int* length) {
    return getsockopt(Native(socket), level, option, static_cast<char*>(value), length) == 0;
}

bool SetSocketOption(SocketHandle socket, int level, int option, const void* value, int length) {
    return setsockopt(Native(socket), level, option, static_cast<const char*>(value), length) == 0;
}

bool SetSocketBlocking(SocketHandle socket, bool blocking) {
    // FIONBIO takes the opposite sense: a nonzero value turns non-blocking mode on.
    u_long nonBlocking = blocking ? 0 : 1;
    return ioctlsocket(Native(socket), FIONBIO, &nonBlocking) == 0;
}

SocketWait WaitSocketReadable(SocketHandle socket, std::uint32_t timeoutMs) {
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(Native(socket), &readable);
    timeval timeout = Timeout(timeoutMs);
    // Winsock ignores the first argument of select. A result of 0 means the timeout passed with
    // nothing readable.
    const int result = select(0, &readable, nullptr, nullptr, &timeout);
    if (result == SOCKET_ERROR) return SocketWait::Failed;
    return result > 0 ? SocketWait::Ready : SocketWait::TimedOut;
}

SocketWait WaitSocketConnected(SocketHandle socket, std::uint32_t timeoutMs) {
    // Windows reports a made connection as writable and a failed one as an exception.
    fd_set writable;
    fd_set failed;
    FD_ZERO(&writable);
    FD_ZERO(&failed);
    FD_SET(Native(socket), &writable);
    FD_SET(Native(socket), &failed);
    timeval timeout = Timeout(timeoutMs);
    // Ready covers both a made and a failed connection. PendingSocketError then tells them apart:
    // 0 for made, an error code for failed.
    const int result = select(0, nullptr, &writable, &failed, &timeout);
    if (result == SOCKET_ERROR) return SocketWait::Failed;
    return result > 0 ? SocketWait::Ready : SocketWait::TimedOut;
}

// Reads SO_ERROR, the outcome of a non-blocking connect. If getsockopt itself fails, its own error
// is returned instead, so a nonzero result is an error either way.
int PendingSocketError(SocketHandle socket) {
    int error = 0;
    int length = sizeof error;
    if (getsockopt(Native(socket), SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error),
                   &length) != 0)
        return WSAGetLastError();
    return error;
}

}  // namespace platform
