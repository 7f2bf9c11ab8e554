// A stand-in web server for tests of the whole launcher: started as the launcher starts its web
// server, "<program> -f <folder>/httpd.conf", it reads the "Listen host:port" line of that file and
// answers every request on that address with "HTTP/1.0 200 OK" and a small page that names the
// stand-in and shows the configuration it was given (its Listen and DocumentRoot lines and the
// request line). It records its start (see stand_in_support.h; next to httpd.conf unless
// TARNEL_STAND_IN_RECORDS names a folder) and runs until it is ended, at most two minutes.
// Exit code 2 on bad arguments, an unreadable file or a socket error; 0 when the time is up.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/socket.h"
#include "stand_in_support.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Configuration {
    std::string listenLine;
    std::string documentRootLine;
    std::string host;
    int port = 0;
};

std::string Trimmed(std::string line) {
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
    return line;
}

bool ReadConfiguration(const std::string& path, Configuration& configuration) {
    std::ifstream file(path, std::ios::binary);
    if (!file) return false;
    for (std::string line; std::getline(file, line);) {
        line = Trimmed(line);
        std::istringstream words(line);
        std::string directive, value;
        if (!(words >> directive >> value)) continue;
        if (directive == "DocumentRoot") configuration.documentRootLine = line;
        if (directive != "Listen") continue;
        configuration.listenLine = line;
        const auto colon = value.rfind(':');
        configuration.host = colon == std::string::npos ? "127.0.0.1" : value.substr(0, colon);
        configuration.port = std::atoi(value.c_str() + (colon == std::string::npos ? 0 : colon + 1));
    }
    return configuration.port > 0;
}

// The request up to its empty line, or what came before the client stopped or 2 s passed.
std::string ReadRequest(platform::SocketHandle connection) {
    std::string request;
    const auto end = Clock::now() + std::chrono::seconds(2);
    while (request.find("\r\n\r\n") == std::string::npos && request.find("\n\n") == std::string::npos &&
           Clock::now() < end) {
        if (platform::WaitSocketReadable(connection, 100) != platform::SocketWait::Ready) continue;
        char buffer[1024];
        const long count = platform::ReceiveSocket(connection, buffer, sizeof buffer, 0);
        if (count <= 0) break;
        request.append(buffer, static_cast<std::size_t>(count));
    }
    return request;
}

void Answer(platform::SocketHandle connection, const Configuration& configuration) {
    const std::string request = ReadRequest(connection);
    const std::string requestLine = Trimmed(request.substr(0, request.find('\n')));
    const std::string page = "<html><body><h1>tarnel stand-in web server</h1>\n<p>" + configuration.listenLine +
                             "</p>\n<p>" + configuration.documentRootLine + "</p>\n<p>" + requestLine +
                             "</p>\n</body></html>\n";
    const std::string answer = "HTTP/1.0 200 OK\r\nContent-Type: text/html\r\nContent-Length: " +
                               std::to_string(page.size()) + "\r\n\r\n" + page;
    platform::SendSocket(connection, answer.data(), answer.size(), 0);
    platform::ShutdownSocket(connection, platform::kShutdownBoth);
    platform::CloseSocket(connection);
}

std::string FolderOf(const std::string& path) {
    const auto at = path.find_last_of("/\\");
    return at == std::string::npos ? std::string() : path.substr(0, at + 1);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3 || std::string(argv[1]) != "-f") {
        std::fprintf(stderr, "usage: tarnel_stand_in_web_server -f HTTPD_CONF\n");
        return 2;
    }
    const std::string confPath = argv[2];
    stand_in::RecordStart("web_server", FolderOf(confPath), argc, argv);
    Configuration configuration;
    if (!ReadConfiguration(confPath, configuration)) {
        std::fprintf(stderr, "tarnel_stand_in_web_server: no Listen line in %s\n", confPath.c_str());
        return 2;
    }
    const platform::SocketLibraryScope library;
    const auto address = platform::ParseDottedIpv4(configuration.host);
    const platform::SocketHandle listener =
        address ? stand_in::Listen(*address, configuration.port) : platform::kInvalidSocket;
    if (listener == platform::kInvalidSocket) {
        std::fprintf(stderr, "tarnel_stand_in_web_server: cannot listen on %s (error %d)\n",
                     configuration.listenLine.c_str(), platform::LastSocketError());
        return 2;
    }
    const auto end = Clock::now() + stand_in::kLifetime;
    while (Clock::now() < end) {
        if (platform::WaitSocketReadable(listener, 100) != platform::SocketWait::Ready) continue;
        const platform::SocketHandle connection = platform::AcceptSocket(listener);
        if (connection != platform::kInvalidSocket) Answer(connection, configuration);
    }
    platform::CloseSocket(listener);
    return 0;
}
