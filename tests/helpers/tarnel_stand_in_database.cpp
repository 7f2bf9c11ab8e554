// A stand-in database server for tests of the whole launcher: started with the launcher's
// command line for its database server, it listens on 127.0.0.1 at the port of its "--port=N"
// argument and ends (exit code 0) when a connection sends "shutdown", as the stand-in
// administration tool does. Connections that only look whether the port answers are accepted and
// closed. It records its start (see stand_in_support.h) and ends by itself after two minutes
// (exit code 1). Exit code 2 without a port or when it cannot listen.
#include <chrono>
#include <cstdio>
#include <string>

#include "platform/socket.h"
#include "stand_in_support.h"

namespace {

using Clock = std::chrono::steady_clock;

// True when the connection sends "shutdown" before it closes or 2 s pass.
bool AsksForShutdown(platform::SocketHandle connection) {
    std::string received;
    const auto end = Clock::now() + std::chrono::seconds(2);
    while (received.find("shutdown") == std::string::npos && Clock::now() < end) {
        if (platform::WaitSocketReadable(connection, 100) != platform::SocketWait::Ready) continue;
        char buffer[256];
        const long count = platform::ReceiveSocket(connection, buffer, sizeof buffer, 0);
        if (count <= 0) break;
        received.append(buffer, static_cast<std::size_t>(count));
    }
    return received.find("shutdown") != std::string::npos;
}

}  // namespace

int main(int argc, char** argv) {
    stand_in::RecordStart("database", "", argc, argv);
    const int port = stand_in::PortArgument(argc, argv);
    if (port <= 0 || port > 65535) {
        std::fprintf(stderr, "tarnel_stand_in_database: no --port=N\n");
        return 2;
    }
    const platform::SocketLibraryScope library;
    const platform::SocketHandle listener = stand_in::Listen(platform::kLoopbackIpv4, port);
    if (listener == platform::kInvalidSocket) {
        std::fprintf(stderr, "tarnel_stand_in_database: cannot listen on %d (error %d)\n", port,
                     platform::LastSocketError());
        return 2;
    }
    const auto end = Clock::now() + stand_in::kLifetime;
    while (Clock::now() < end) {
        if (platform::WaitSocketReadable(listener, 100) != platform::SocketWait::Ready) continue;
        const platform::SocketHandle connection = platform::AcceptSocket(listener);
        if (connection == platform::kInvalidSocket) continue;
        const bool shutdown = AsksForShutdown(connection);
        platform::CloseSocket(connection);
        if (shutdown) {
            platform::CloseSocket(listener);
            return 0;
        }
    }
    platform::CloseSocket(listener);
    return 1;
}
