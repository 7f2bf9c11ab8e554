#pragma once
// CPureSocket: a blocking IPv4 TCP socket, as the launcher uses it: port tests and the web
// server probe (connect, send a request, read one line, close). Listening and accepting are
// there for the servers that stand in for real ones in tests.
//
// Error codes are those of Windows Sockets on every system (see platform/socket.h);
// ErrorText turns them into the texts shown in messages and traces.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/clock.h"
#include "platform/socket.h"

// Resolves a host name to its first IPv4 address (host byte order); nullopt with a socket error
// code in error (11001: host not found).
using HostResolver = std::function<std::optional<std::uint32_t>(const std::string& host, int& error)>;

// The system's resolver.
const HostResolver& SystemHostResolver();

class CPureSocket {
public:
    // Interruptible waits look at their check this often.
    static constexpr std::uint32_t kInterruptPollMs = 50;
    // Send halves its piece size after a failed send and gives up below this size.
    static constexpr std::size_t kSmallestSendPiece = 2048;

    CPureSocket() = default;
    virtual ~CPureSocket();
    CPureSocket(const CPureSocket&) = delete;
    CPureSocket& operator=(const CPureSocket&) = delete;

    virtual bool Create(int family = platform::kAddressFamilyIpv4,
                        int type = platform::kSocketStream, int protocol = 0);
    // Connects to a host name or a dotted address. A dotted address is used as it is; a name
    // is resolved to its first IPv4 address.
    virtual bool Connect(const std::string& host, int port);
    // Connects to an IPv4 address (host byte order) without any lookup.
    virtual bool ConnectAddress(std::uint32_t address, int port);
    // Sends all bytes, in pieces: after a failed send the piece size is halved, and once it
    // would fall below kSmallestSendPiece the bytes sent so far are returned. -1 without a
    // socket; 0 for no data.
    virtual long Send(const char* data, std::size_t length, int flags = 0);
    long Send(std::string_view text) { return Send(text.data(), text.size()); }
    // One recv; its count (0 without a socket).
    virtual long Receive(char* buffer, std::size_t size, int flags = 0);
    // Reads up to and including the first line feed. Empty text when the peer closes or a
    // read fails before a line feed arrived, even if part of a line had been read.
    virtual std::string ReceiveLine();
    // Shuts down both directions, closes the socket and leaves it invalid; always true.
    virtual bool Close();
    bool CloseAndConfirm() { return Close(); }
    virtual bool Shutdown(int how);
    virtual bool IsValid() const { return handle_ != platform::kInvalidSocket; }

    virtual bool GetSockOpt(int option, void* value, int* length, int level);
    virtual bool SetSockOpt(int option, const void* value, int length, int level);

    // Binds to all local addresses; BindAddress to one (a dotted address such as 127.0.0.1).
    // Port 0 lets the system choose; GetLocalPort tells which.
    bool BindPort(int port);
    bool BindAddress(const std::string& dottedAddress, int port);
    virtual bool Listen(int backlog);
    // Create, BindPort, Listen.
    bool ListenOn(int port);
    virtual bool ListenOnPort(int port) { return ListenOn(port); }
    // Accepts the next connection into `other`, which must not hold a socket.
    virtual bool Accept(CPureSocket& other);
    // Takes over a socket handle; refused while this object holds one.
    virtual bool Attach(platform::SocketHandle handle);
    int GetPort() const { return port_; }
    std::optional<int> GetLocalPort() const;
    bool IsListening() const { return listening_; }

    // The code of the last failure of this object.
    virtual int GetSocketError() const { return lastError_; }
    std::string LastErrorText() const { return ErrorText(GetSocketError()); }
    static std::string ErrorText(int code);

    // While set, Connect and ReceiveLine wait in steps of kInterruptPollMs and give up with
    // error 10004 ("Function was interrupted.") once the check returns true. A worker thread
    // passes its stop request here so that a silent peer cannot hold it.
    void SetInterruptCheck(std::function<bool()> check) { interrupted_ = std::move(check); }

protected:
    virtual void OnClosing() {}

private:
    bool Fail();
    bool Fail(int code);
    bool ConnectTo(std::uint32_t address, std::uint16_t port);
    bool ConnectInterruptibly(std::uint32_t address, std::uint16_t port);
    bool WaitReadable();

    platform::SocketHandle handle_ = platform::kInvalidSocket;
    int port_ = 0;
    bool listening_ = false;
    int lastError_ = 0;
    std::function<bool()> interrupted_;
};

// The address of a host: a dotted address as it is, a name through the resolver. The resolver
// runs on a thread of its own while the caller waits on the clock, looking at stop every
// CPureSocket::kInterruptPollMs: a resolver that hangs holds the caller no longer than until it
// is asked to stop (then nullopt with 10004). Without a thread for it the caller resolves.
// nullopt with the error code when the host cannot be resolved; an empty name is not found.
std::optional<std::uint32_t> ResolveHostUnlessStopped(const std::string& host,
                                                      const HostResolver& resolver,
                                                      platform::Clock& clock,
                                                      const std::function<bool()>& stop,
                                                      int& error);

// True when a TCP connection to host and port is accepted (the connection is closed again).
bool IsPortInUse(const std::string& host, int port);

// The preferred port when it is not 0 and nothing listens on it; else the first of the first
// four candidates on which nothing listens; else 0. Ports outside 1..65535 are never chosen.
int ChooseFreePort(int preferred, const std::string& host, std::span<const int> candidates);
