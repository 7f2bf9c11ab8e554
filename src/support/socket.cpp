/*
 * Wraps one platform socket handle for IPv4 TCP. Each failing operation goes through Fail, which
 * stores a code in lastError_ and returns false. Connect and ConnectAddress check the handle and
 * port, then ConnectTo chooses a blocking connect or, while an interrupt check is set, a
 * non-blocking connect polled every kInterruptPollMs. ReceiveLine likewise waits through
 * WaitReadable. ResolveHostUnlessStopped polls a lookup running on a detached thread, and
 * IsPortInUse and ChooseFreePort test ports by connecting to them.
 */
#include "support/socket.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

namespace {

// Both ends are inclusive, so 0 passes and BindPort(0) lets the system pick a port.
bool IsPortNumber(int port) { return port >= 0 && port <= 65535; }

}  // namespace

const HostResolver& SystemHostResolver() {
    static const HostResolver resolver = [](const std::string& host, int& error) {
        const std::optional<std::uint32_t> address = platform::ResolveIpv4(host);
        if (!address) error = platform::LastSocketError();
        return address;
    };
    return resolver;
}

std::optional<std::uint32_t> ResolveHostUnlessStopped(const std::string& host,
                                                      const HostResolver& resolver,
                                                      platform::Clock& clock,
                                                      const std::function<bool()>& stop,
                                                      int& error) {
    if (const std::optional<std::uint32_t> dotted = platform::ParseDottedIpv4(host)) return dotted;
    // The resolver would answer an empty name with this machine's own addresses.
    if (host.empty()) {
        error = platform::kSocketHostNotFound;
        return std::nullopt;
    }
    // Shared with the resolving thread, which may outlive this call.
    struct Lookup {
        std::mutex lock;
        bool done = false;
        std::optional<std::uint32_t> address;
        int error = 0;
    };
    const auto lookup = std::make_shared<Lookup>();
    // Host and resolver are captured by value and the state through a shared pointer, because the
    // detached thread may still run after this function has returned.
    auto resolve = [lookup, host, resolver] {
        int code = 0;
        const std::optional<std::uint32_t> address = resolver(host, code);
        std::lock_guard guard(lookup->lock);
        lookup->address = address;
        lookup->error = code;
        lookup->done = true;
    };
    // When no thread can be started, the lookup runs right here, so the first pass of the loop
    // below already finds it done.
    try {
        std::thread(resolve).detach();
    } catch (const std::system_error&) {
        resolve();
    }
    for (;;) {
        {
            std::lock_guard guard(lookup->lock);
            // The done check comes before the stop check, so a finished lookup is returned even
            // when a stop was requested meanwhile.
            if (lookup->done) {
                if (!lookup->address) error = lookup->error;
                return lookup->address;
            }
        }
        if (stop()) {
            error = platform::kSocketInterrupted;
            return std::nullopt;
        }
        clock.SleepMs(CPureSocket::kInterruptPollMs);
    }
}

CPureSocket::~CPureSocket() {
    if (IsValid()) Close();
}

bool CPureSocket::Fail() { return Fail(platform::LastSocketError()); }

bool CPureSocket::Fail(int code) {
    lastError_ = code;
    return false;
}

bool CPureSocket::Create(int family, int type, int protocol) {
    if (IsValid()) Close();
    handle_ = platform::OpenSocket(family, type, protocol);
    // Yields true for a valid handle; otherwise Fail records the system's last error and yields
    // false. Most methods below end with the same idiom.
    return IsValid() || Fail();
}

bool CPureSocket::Connect(const std::string& host, int port) {
    if (!IsValid()) return Fail(platform::kSocketNotSocket);
    if (!IsPortNumber(port)) return Fail(platform::kSocketInvalidArgument);
    // A dotted address is connected to directly, without any lookup.
    std::optional<std::uint32_t> address = platform::ParseDottedIpv4(host);
    if (!address) {
        // The resolver would answer an empty name with this machine's own addresses.
        if (host.empty()) return Fail(platform::kSocketHostNotFound);
        address = platform::ResolveIpv4(host);
        if (!address) return Fail();
    }
    return ConnectTo(*address, static_cast<std::uint16_t>(port));
}

bool CPureSocket::ConnectAddress(std::uint32_t address, int port) {
    if (!IsValid()) return Fail(platform::kSocketNotSocket);
    if (!IsPortNumber(port)) return Fail(platform::kSocketInvalidArgument);
    return ConnectTo(address, static_cast<std::uint16_t>(port));
}

bool CPureSocket::ConnectTo(std::uint32_t address, std::uint16_t port) {
    // A set interrupt check (a std::function converts to true) selects the polled connect; without
    // one, the system's connect blocks until it ends on its own.
    if (interrupted_) return ConnectInterruptibly(address, port);
    return platform::ConnectIpv4(handle_, address, port) || Fail();
}

bool CPureSocket::ConnectInterruptibly(std::uint32_t address, std::uint16_t port) {
    if (!platform::SetSocketBlocking(handle_, false)) return Fail();
    bool connected = platform::ConnectIpv4(handle_, address, port);
    int error = connected ? 0 : platform::LastSocketError();
    // Either code means the connect is still under way. Any other error, or an immediate success,
    // skips the wait loop.
    if (error == platform::kSocketWouldBlock || error == platform::kSocketInProgress) {
        for (;;) {
            if (interrupted_()) {
                error = platform::kSocketInterrupted;
                break;
            }
            const platform::SocketWait wait =
                platform::WaitSocketConnected(handle_, kInterruptPollMs);
            // The socket is ready: its pending error tells whether the connect succeeded. A
            // timed-out wait loops back to check the interrupt again.
            if (wait == platform::SocketWait::Ready) {
                error = platform::PendingSocketError(handle_);
                connected = error == 0;
                break;
            }
            if (wait == platform::SocketWait::Failed) {
                error = platform::LastSocketError();
                break;
            }
        }
    }
    // Blocking mode is restored on every path after the switch above, interruption included, so
    // later sends and receives block as before.
    platform::SetSocketBlocking(handle_, true);
    return connected || Fail(error);
}

long CPureSocket::Send(const char* data, std::size_t length, int flags) {
    if (!IsValid()) {
        Fail(platform::kSocketNotSocket);
        return -1;
    }
    std::size_t sent = 0;
    // piece starts as the whole length and only shrinks. Example: 10000 bytes with failing sends
    // gives a piece of 5000, then 2500, then 1250, which is below 2048, so the count sent so far
    // is returned. A length under 4096 gives up at the first failure.
    std::size_t piece = length;
    while (sent < length) {
        const long count =
            platform::SendSocket(handle_, data + sent, std::min(piece, length - sent), flags);
        // A count of 0 is handled like an error: it halves the piece and records the last error.
        if (count > 0) {
            sent += static_cast<std::size_t>(count);
            continue;
        }
        Fail();
        piece /= 2;
        if (piece < kSmallestSendPiece) return static_cast<long>(sent);
    }
    return static_cast<long>(length);
}

long CPureSocket::Receive(char* buffer, std::size_t size, int flags) {
    if (!IsValid()) return 0;
    const long count = platform::ReceiveSocket(handle_, buffer, size, flags);
    if (count < 0) Fail();
    return count;
}

bool CPureSocket::WaitReadable() {
    for (;;) {
        // The check runs before each wait, so an interrupt is seen within about kInterruptPollMs.
        // This is called only while a check is set, because interrupted_ is called directly.
        if (interrupted_()) return Fail(platform::kSocketInterrupted);
        switch (platform::WaitSocketReadable(handle_, kInterruptPollMs)) {
            case platform::SocketWait::Ready: return true;
            case platform::SocketWait::Failed: return Fail();
            case platform::SocketWait::TimedOut: break;
        }
    }
}

std::string CPureSocket::ReceiveLine() {
    if (!IsValid()) {
        Fail(platform::kSocketNotSocket);
        return {};
    }
    std::string line;
    for (;;) {
        if (interrupted_ && !WaitReadable()) return {};
        char byte = 0;
        // One byte is read per receive, so nothing after the line feed is taken out of the socket.
        const long count = platform::ReceiveSocket(handle_, &byte, 1, 0);
        // A closed peer (0) returns empty text without recording an error; a failure records one.
        // Either way the bytes read so far are dropped.
        if (count <= 0) {
            if (count < 0) Fail();
            return {};
        }
        line.push_back(byte);
        if (byte == '\n') return line;
    }
}

bool CPureSocket::Close() {
    // This runs even when no socket is held. Called from the destructor, it reaches only this
    // class's OnClosing, because the derived part is already destroyed by then.
    OnClosing();
    if (IsValid()) {
        Shutdown(platform::kShutdownBoth);
        platform::CloseSocket(handle_);
    }
    handle_ = platform::kInvalidSocket;
    listening_ = false;
    return true;
}

bool CPureSocket::Shutdown(int how) {
    listening_ = false;
    if (!IsValid()) return Fail(platform::kSocketNotSocket);
    return platform::ShutdownSocket(handle_, how) || Fail();
}

bool CPureSocket::GetSockOpt(int option, void* value, int* length, int level) {
    if (!IsValid()) return Fail(platform::kSocketNotSocket);
    return platform::GetSocketOption(handle_, level, option, value, length) || Fail();
}

bool CPureSocket::SetSockOpt(int option, const void* value, int length, int level) {
    if (!IsValid()) return Fail(platform::kSocketNotSocket);
    return platform::SetSocketOption(handle_, level, option, value, length) || Fail();
}

bool CPureSocket::BindPort(int port) {
    // port_ is stored before any check, so GetPort reports the requested port even when binding
    // fails. With port 0 it stays 0, and GetLocalPort gives the port the system chose.
    port_ = port;
    if (!IsValid()) return Fail(platform::kSocketNotSocket);
    if (!IsPortNumber(port)) return Fail(platform::kSocketInvalidArgument);
    return platform::BindIpv4(handle_, platform::kAnyIpv4, static_cast<std::uint16_t>(port)) ||
           Fail();
}

bool CPureSocket::BindAddress(const std::string& dottedAddress, int port) {
    port_ = port;
    if (!IsValid()) return Fail(platform::kSocketNotSocket);
    const std::optional<std::uint32_t> address = platform::ParseDottedIpv4(dottedAddress);
    if (!address || !IsPortNumber(port)) return Fail(platform::kSocketInvalidArgument);
    return platform::BindIpv4(handle_, *address, static_cast<std::uint16_t>(port)) || Fail();
}

bool CPureSocket::Listen(int backlog) {
    if (!IsValid()) return Fail(platform::kSocketNotSocket);
    return platform::ListenSocket(handle_, backlog) || Fail();
}

bool CPureSocket::ListenOn(int port) {
    if (!Create() || !BindPort(port) || !Listen(0x7FFFFFFF)) return false;
    listening_ = true;
    return true;
}

bool CPureSocket::Accept(CPureSocket& other) {
    if (!IsValid()) return Fail(platform::kSocketNotSocket);
    const platform::SocketHandle accepted = platform::AcceptSocket(handle_);
    if (accepted == platform::kInvalidSocket) return Fail();
    // When other already holds a socket, the accepted handle is closed here so it is not lost, and
    // the failure is recorded on this object.
    if (other.Attach(accepted)) return true;
    platform::CloseSocket(accepted);
    return Fail(platform::kSocketInvalidArgument);
}

bool CPureSocket::Attach(platform::SocketHandle handle) {
    if (IsValid() || handle == platform::kInvalidSocket)
        return Fail(platform::kSocketInvalidArgument);
    handle_ = handle;
    return true;
}

std::optional<int> CPureSocket::GetLocalPort() const {
    if (!IsValid()) return std::nullopt;
    const std::optional<std::uint16_t> port = platform::LocalPort(handle_);
    if (!port) return std::nullopt;
    return *port;
}

std::string CPureSocket::ErrorText(int code) {
    switch (code) {
        case platform::kSocketConnectionRefused:
            return "Connection refused.\r\nNo connection could be made because the target "
                   "machine actively refused it. This usually results from trying to connect to "
                   "a service that is inactive on the foreign host - i.e. one with no server "
                   "application running. ";
        case platform::kSocketAddressInUse:
            return "Address already in use.\r\nOnly one usage of each socket address "
                   "(protocol/IP address/port)is normally permitted. This error occurs if an "
                   "application attempts to bind a socket to an IP address/port that has "
                   "already been used for an existing socket.";
        case platform::kSocketHostNotFound:
            return "Hostname not found.";
        case platform::kSocketInterrupted:
            return "Function was interrupted.\r\nThis may happen if a firewall on this computer "
                   "or the destination computer has denied access.\r\nPlease consult the manual "
                   "how to configure the firewall.";
        default:
            // Any other code gets the generic text followed by its number.
            return "Unknown error.\r\nError code: " + std::to_string(code);
    }
}

bool IsPortInUse(const std::string& host, int port) {
    try {
        // Any failure, a thrown exception included, counts as nothing listening, so a host that
        // cannot be resolved makes every port look free to ChooseFreePort.
        CPureSocket socket;
        if (!socket.Create()) return false;
        if (!socket.Connect(host, port)) return false;
        socket.Close();
        return true;
    } catch (...) {
        return false;
    }
}

int ChooseFreePort(int preferred, const std::string& host, std::span<const int> candidates) {
    const auto isFree = [&](int port) {
        return port > 0 && port <= 65535 && !IsPortInUse(host, port);
    };
    // Example: preferred 0, and candidates 8080 to 8084 all in use except 8084. 0 is never free,
    // 8080 to 8083 are tried, and 0 is returned because 8084 is never reached.
    if (isFree(preferred)) return preferred;
    // Only the first four candidates are ever considered.
    for (const int port : candidates.first(std::min<std::size_t>(candidates.size(), 4)))
        if (isFree(port)) return port;
    return 0;
}
