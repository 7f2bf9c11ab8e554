/*
 * Provides the program's Windows-Sockets-style interface on POSIX sockets. Handles are file
 * descriptors, and a failure leaves a per-thread code, read by LastSocketError, in the Windows
 * Sockets numbering callers compare against. Each failing call goes through Fail, which records
 * that code and hands back the caller's failure value. Only IPv4 addresses are built or resolved,
 * and they are passed in host byte order.
 */
#include "platform/socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace platform {
namespace {

// Per thread, so one thread's failure cannot overwrite the code another thread is about to read.
thread_local int lastError = 0;

// Windows Sockets numbers for the errno values a TCP client or server meets.
int SocketCodeFor(int error) {
    struct Pair {
        int errnoValue;
        int socketCode;
    };
    static constexpr Pair kPairs[] = {
        {EINTR, 10004},        {EBADF, 10009},         {EACCES, 10013},      {EFAULT, 10014},
        {EINVAL, 10022},       {EMFILE, 10024},        {EWOULDBLOCK, 10035}, {EAGAIN, 10035},
        {EINPROGRESS, 10036},  {EALREADY, 10037},      {ENOTSOCK, 10038},    {EDESTADDRREQ, 10039},
        {EMSGSIZE, 10040},     {EPROTOTYPE, 10041},    {ENOPROTOOPT, 10042}, {EPROTONOSUPPORT, 10043},
        {EOPNOTSUPP, 10045},   {EAFNOSUPPORT, 10047},  {EADDRINUSE, 10048},  {EADDRNOTAVAIL, 10049},
        {ENETDOWN, 10050},     {ENETUNREACH, 10051},   {ENETRESET, 10052},   {ECONNABORTED, 10053},
        {ECONNRESET, 10054},   {ENOBUFS, 10055},       {EISCONN, 10056},     {ENOTCONN, 10057},
        {EPIPE, 10058},        {ESHUTDOWN, 10058},     {ETIMEDOUT, 10060},   {ECONNREFUSED, 10061},
        {EHOSTDOWN, 10064},    {EHOSTUNREACH, 10065},
    };
    // An errno value missing from the table is returned unchanged, so ENOENT comes back as its own
    // errno value.
    for (const Pair& pair : kPairs)
        if (pair.errnoValue == error) return pair.socketCode;
    return error;
}

template <typename T>
T Fail(T result) {
    // Reads errno at once, so it must run straight after the failing call. The callers' `== 0 ||
    // Fail(false)` form skips it on success.
    lastError = SocketCodeFor(errno);
    return result;
}

int Fd(SocketHandle socket) { return static_cast<int>(socket); }

sockaddr_in Ipv4(std::uint32_t address, std::uint16_t port) {
    sockaddr_in in{};
    in.sin_family = AF_INET;
    in.sin_port = htons(port);
    // Both values arrive in host byte order and are converted here.
    in.sin_addr.s_addr = htonl(address);
    return in;
}

SocketWait Poll(SocketHandle socket, short events, std::uint32_t timeoutMs) {
    pollfd entry{Fd(socket), events, 0};
    for (;;) {
        // A timeoutMs of 0xFFFFFFFF converts to -1, which poll takes as no time limit. After EINTR
        // the wait restarts with the full timeout.
        const int result = poll(&entry, 1, static_cast<int>(timeoutMs));
        if (result > 0) return SocketWait::Ready;
        if (result == 0) return SocketWait::TimedOut;
        if (errno != EINTR) return Fail(SocketWait::Failed);
    }
}

}  // namespace

// There is no library to start on POSIX, so the scope always reports itself started.
SocketLibraryScope::SocketLibraryScope() : started_(true) {}
SocketLibraryScope::~SocketLibraryScope() = default;

int LastSocketError() { return lastError; }

SocketHandle OpenSocket(int family, int type, int protocol) {
    // SOCK_CLOEXEC keeps the socket from leaking into child processes.
    const int fd = socket(family, type | SOCK_CLOEXEC, protocol);
    return fd < 0 ? Fail(kInvalidSocket) : fd;
}

bool CloseSocket(SocketHandle socket) { return close(Fd(socket)) == 0 || Fail(false); }

bool ShutdownSocket(SocketHandle socket, int how) {
    static constexpr int kHow[] = {SHUT_RD, SHUT_WR, SHUT_RDWR};
    // how takes 0, 1 or 2 for receive, send or both, used as an index into kHow.
    if (how < 0 || how > 2) {
        lastError = kSocketInvalidArgument;
        return false;
    }
    return shutdown(Fd(socket), kHow[how]) == 0 || Fail(false);
}

std::optional<std::uint32_t> ResolveIpv4(const std::string& host) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const int result = getaddrinfo(host.c_str(), nullptr, &hints, &found);
    if (result != 0 || found == nullptr) {
        // Resolver errors are not errno values. Only EAI_SYSTEM carries one; EAI_AGAIN gets its
        // own code, and every other failure gives kSocketHostNotFound.
        if (result == EAI_SYSTEM) lastError = SocketCodeFor(errno);
        else lastError = result == EAI_AGAIN ? 11002 : kSocketHostNotFound;
        return std::nullopt;
    }
    // Only the first result is used, and it is returned in host byte order.
    const auto* in = reinterpret_cast<const sockaddr_in*>(found->ai_addr);
    const std::uint32_t address = ntohl(in->sin_addr.s_addr);
    freeaddrinfo(found);
    return address;
}

bool ConnectIpv4(SocketHandle socket, std::uint32_t address, std::uint16_t port) {
    const sockaddr_in in = Ipv4(address, port);
    // On a non-blocking socket this fails with the code mapped from EINPROGRESS;
    // WaitSocketConnected and PendingSocketError then give the outcome.
    return connect(Fd(socket), reinterpret_cast<const sockaddr*>(&in), sizeof in) == 0 ||
           Fail(false);
}

bool BindIpv4(SocketHandle socket, std::uint32_t address, std::uint16_t port) {
    const sockaddr_in in = Ipv4(address, port);
    return bind(Fd(socket), reinterpret_cast<const sockaddr*>(&in), sizeof in) == 0 || Fail(false);
}

bool ListenSocket(SocketHandle socket, int backlog) {
    return listen(Fd(socket), backlog) == 0 || Fail(false);
}

SocketHandle AcceptSocket(SocketHandle socket) {
    for (;;) {
        // accept4 sets close-on-exec on the new socket as it is created. A wait cut short by a
        // signal is retried.
        const int fd = accept4(Fd(socket), nullptr, nullptr, SOCK_CLOEXEC);
        if (fd >= 0) return fd;
        if (errno != EINTR) return Fail(kInvalidSocket);
    }
}

// After binding to port 0, this reports the port the system chose.
std::optional<std::uint16_t> LocalPort(SocketHandle socket) {
    sockaddr_in in{};
    socklen_t length = sizeof in;
    if (getsockname(Fd(socket), reinterpret_cast<sockaddr*>(&in), &length) != 0)
        return Fail(std::optional<std::uint16_t>{});
    return ntohs(in.sin_port);
}

long SendSocket(SocketHandle socket, const char* data, std::size_t length, int flags) {
    // MSG_NOSIGNAL makes a send to a closed peer fail with EPIPE instead of raising SIGPIPE.
    const ssize_t sent = send(Fd(socket), data, length, flags | MSG_NOSIGNAL);
    return sent < 0 ? Fail(-1L) : static_cast<long>(sent);
}

long ReceiveSocket(SocketHandle socket, char* buffer, std::size_t size, int flags) {
    const ssize_t received = recv(Fd(socket), buffer, size, flags);
    // 0 means the peer has closed its side.
    return received < 0 ? Fail(-1L) : static_cast<long>(received);
}

bool GetSocketOption(SocketHandle socket, int level, int option, void* value, int* length) {
    // length is both in and out. A null length passes a size of 0.
    socklen_t size = length ? static_cast<socklen_t>(*length) : 0;
    if (getsockopt(Fd(socket), level, option, value, &size) != 0) return Fail(false);
    if (length) *length = static_cast<int>(size);
    return true;
}

bool SetSocketOption(SocketHandle socket, int level, int option, const void* value, int length) {
    return setsockopt(Fd(socket), level, option, value, static_cast<socklen_t>(length)) == 0 ||
           Fail(false);
}

bool SetSocketBlocking(SocketHandle socket, bool blocking) {
    // The file status flags are read first, so only O_NONBLOCK changes.
    const int flags = fcntl(Fd(socket), F_GETFL);
    if (flags < 0) return Fail(false);
    const int wanted = blocking ? (flags & ~O_NONBLOCK) : (flags | O_NONBLOCK);
    return fcntl(Fd(socket), F_SETFL, wanted) == 0 || Fail(false);
}

SocketWait WaitSocketReadable(SocketHandle socket, std::uint32_t timeoutMs) {
    return Poll(socket, POLLIN, timeoutMs);
}

SocketWait WaitSocketConnected(SocketHandle socket, std::uint32_t timeoutMs) {
    // Writability also comes when a connect fails, so PendingSocketError must be checked
    // afterwards.
    return Poll(socket, POLLOUT, timeoutMs);
}

// Returns 0 when nothing is pending. The read also clears the pending error, and a failing
// getsockopt is reported as its own code.
int PendingSocketError(SocketHandle socket) {
    int error = 0;
    socklen_t length = sizeof error;
    if (getsockopt(Fd(socket), SOL_SOCKET, SO_ERROR, &error, &length) != 0)
        return SocketCodeFor(errno);
    return error == 0 ? 0 : SocketCodeFor(error);
}

}  // namespace platform
