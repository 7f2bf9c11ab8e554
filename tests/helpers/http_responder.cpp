// A stand-in web server for tests: listens on 127.0.0.1 and answers one connection per step
// of its script, then ends. It also ends by itself when its time limit passes.
//
// http_responder [--port N] [--port-file PATH] [--limit-ms MS] STEP...
//   --port N         port to listen on; 0 (the default) lets the system choose
//   --port-file PATH the port is written there (and to standard output) once listening
//   --limit-ms MS    end after this long whatever happened (default 30000)
//   STEP             "404", "200", ...: answer with "HTTP/1.1 <code> <reason>";
//                    "1.0:404": answer with an HTTP/1.0 status line;
//                    "close": close the connection without answering
// Exit code 0 when every step was served, 1 on a time-out, 2 on bad arguments or a socket error.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "platform/socket.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Options {
    int port = 0;
    std::string portFile;
    long limitMs = 30000;
    std::vector<std::string> steps;
};

bool Parse(int argc, char** argv, Options& options) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--port" && hasValue) options.port = std::atoi(argv[++i]);
        else if (arg == "--port-file" && hasValue) options.portFile = argv[++i];
        else if (arg == "--limit-ms" && hasValue) options.limitMs = std::atol(argv[++i]);
        else if (arg.rfind("--", 0) == 0) return false;
        else options.steps.push_back(arg);
    }
    return true;
}

std::string StatusLine(const std::string& step) {
    std::string version = "1.1";
    std::string code = step;
    if (const auto colon = step.find(':'); colon != std::string::npos) {
        version = step.substr(0, colon);
        code = step.substr(colon + 1);
    }
    const char* reason = code == "200" ? "OK" : code == "404" ? "Not Found" : "Status";
    return "HTTP/" + version + " " + code + " " + reason + "\r\n";
}

long RemainingMs(Clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<long>(left) : 0;
}

bool WaitReadable(platform::SocketHandle socket, Clock::time_point deadline) {
    for (;;) {
        const long left = RemainingMs(deadline);
        if (left == 0) return false;
        const auto wait = platform::WaitSocketReadable(socket, static_cast<std::uint32_t>(
                                                                   left < 100 ? left : 100));
        if (wait == platform::SocketWait::Ready) return true;
        if (wait == platform::SocketWait::Failed) return false;
    }
}

// Reads the request up to its empty line (or until the client stops sending).
void ReadRequest(platform::SocketHandle connection, Clock::time_point deadline) {
    std::string request;
    const auto readDeadline = std::min(deadline, Clock::now() + std::chrono::seconds(2));
    while (request.find("\n\n") == std::string::npos &&
           request.find("\r\n\r\n") == std::string::npos) {
        if (!WaitReadable(connection, readDeadline)) return;
        char buffer[512];
        const long count = platform::ReceiveSocket(connection, buffer, sizeof buffer, 0);
        if (count <= 0) return;
        request.append(buffer, static_cast<std::size_t>(count));
    }
}

void Serve(platform::SocketHandle connection, const std::string& step,
           Clock::time_point deadline) {
    ReadRequest(connection, deadline);
    if (step != "close") {
        const std::string answer = StatusLine(step) + "Content-Length: 0\r\n\r\n";
        platform::SendSocket(connection, answer.data(), answer.size(), 0);
    }
    platform::ShutdownSocket(connection, platform::kShutdownBoth);
    platform::CloseSocket(connection);
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (!Parse(argc, argv, options)) {
        std::fprintf(stderr, "usage: http_responder [--port N] [--port-file PATH] "
                             "[--limit-ms MS] STEP...\n");
        return 2;
    }
    const platform::SocketLibraryScope library;
    const auto deadline = Clock::now() + std::chrono::milliseconds(options.limitMs);

    const platform::SocketHandle listener =
        platform::OpenSocket(platform::kAddressFamilyIpv4, platform::kSocketStream, 0);
    if (listener == platform::kInvalidSocket ||
        !platform::BindIpv4(listener, platform::kLoopbackIpv4,
                            static_cast<std::uint16_t>(options.port)) ||
        !platform::ListenSocket(listener, 16)) {
        std::fprintf(stderr, "http_responder: cannot listen (error %d)\n",
                     platform::LastSocketError());
        return 2;
    }
    const int port = platform::LocalPort(listener).value_or(0);
    std::printf("%d\n", port);
    std::fflush(stdout);
    if (!options.portFile.empty()) {
        // Written whole under another name first, so a reader never sees half a number.
        const std::string partial = options.portFile + ".part";
        { std::ofstream(partial) << port << "\n"; }
        std::rename(partial.c_str(), options.portFile.c_str());
    }

    for (const std::string& step : options.steps) {
        if (!WaitReadable(listener, deadline)) {
            platform::CloseSocket(listener);
            return 1;
        }
        const platform::SocketHandle connection = platform::AcceptSocket(listener);
        if (connection == platform::kInvalidSocket) continue;
        Serve(connection, step, deadline);
    }
    platform::CloseSocket(listener);
    return 0;
}
