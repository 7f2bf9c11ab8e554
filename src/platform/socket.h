#pragma once
// TCP sockets over IPv4: Windows Sockets on Windows, BSD sockets on Linux.
//
// Error codes use the Windows Sockets numbering on both systems, so the same code means the
// same failure everywhere: the Linux back end maps errno (ECONNREFUSED -> 10061, EADDRINUSE ->
// 10048, EINTR -> 10004, ...) and resolver failures (-> 11001 host not found, 11002 try again).
// Codes without a counterpart are passed on unchanged. Every function that fails leaves its
// code for LastSocketError() on the calling thread.
//
// Windows needs the socket library started once per process before any socket is made: the
// program's start (and the test programs' main) hold a SocketLibraryScope. On Linux it does
// nothing.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace platform {

using SocketHandle = std::intptr_t;
inline constexpr SocketHandle kInvalidSocket = -1;

inline constexpr int kSocketInterrupted = 10004;         // WSAEINTR
inline constexpr int kSocketInvalidArgument = 10022;     // WSAEINVAL
inline constexpr int kSocketWouldBlock = 10035;          // WSAEWOULDBLOCK
inline constexpr int kSocketInProgress = 10036;          // WSAEINPROGRESS
inline constexpr int kSocketNotSocket = 10038;          // WSAENOTSOCK
inline constexpr int kSocketAddressInUse = 10048;        // WSAEADDRINUSE
inline constexpr int kSocketTimedOut = 10060;            // WSAETIMEDOUT
inline constexpr int kSocketConnectionRefused = 10061;   // WSAECONNREFUSED
inline constexpr int kSocketHostNotFound = 11001;        // WSAHOST_NOT_FOUND

// The same values on both systems.
inline constexpr int kAddressFamilyIpv4 = 2;  // AF_INET
inline constexpr int kSocketStream = 1;       // SOCK_STREAM
inline constexpr int kShutdownReceive = 0;
inline constexpr int kShutdownSend = 1;
inline constexpr int kShutdownBoth = 2;

// IPv4 addresses are passed in host byte order; 127.0.0.1 is 0x7F000001.
inline constexpr std::uint32_t kLoopbackIpv4 = 0x7F000001u;
inline constexpr std::uint32_t kAnyIpv4 = 0;

class SocketLibraryScope {
public:
    SocketLibraryScope();
    ~SocketLibraryScope();
    SocketLibraryScope(const SocketLibraryScope&) = delete;
    SocketLibraryScope& operator=(const SocketLibraryScope&) = delete;
    bool Started() const { return started_; }

private:
    bool started_ = false;
};

int LastSocketError();

SocketHandle OpenSocket(int family, int type, int protocol);
bool CloseSocket(SocketHandle socket);
bool ShutdownSocket(SocketHandle socket, int how);

// A dotted IPv4 address ("127.0.0.1"); nullopt for anything else. No lookup is made.
std::optional<std::uint32_t> ParseDottedIpv4(const std::string& text);
// The first IPv4 address of a host name; nullopt (with 11001 or 11002) when there is none.
std::optional<std::uint32_t> ResolveIpv4(const std::string& host);

bool ConnectIpv4(SocketHandle socket, std::uint32_t address, std::uint16_t port);
bool BindIpv4(SocketHandle socket, std::uint32_t address, std::uint16_t port);
bool ListenSocket(SocketHandle socket, int backlog);
// A new handle for the next incoming connection, or kInvalidSocket.
SocketHandle AcceptSocket(SocketHandle socket);
// The local port the socket is bound to (also after binding port 0).
std::optional<std::uint16_t> LocalPort(SocketHandle socket);

// Counts of bytes, or -1 on failure. Sending to a closed peer fails with an error code; it
// never raises a signal.
long SendSocket(SocketHandle socket, const char* data, std::size_t length, int flags);
long ReceiveSocket(SocketHandle socket, char* buffer, std::size_t size, int flags);

// Socket options with the system's own level and option numbers.
bool GetSocketOption(SocketHandle socket, int level, int option, void* value, int* length);
bool SetSocketOption(SocketHandle socket, int level, int option, const void* value, int length);

bool SetSocketBlocking(SocketHandle socket, bool blocking);

enum class SocketWait { Ready, TimedOut, Failed };
// Waits until data (or the peer's close) can be read.
SocketWait WaitSocketReadable(SocketHandle socket, std::uint32_t timeoutMs);
// Waits until a connection started on a non-blocking socket has been made or has failed;
// then PendingSocketError tells which (0 when connected).
SocketWait WaitSocketConnected(SocketHandle socket, std::uint32_t timeoutMs);
int PendingSocketError(SocketHandle socket);

}  // namespace platform
