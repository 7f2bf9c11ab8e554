// A stand-in browser for tests: "tarnel_fetch_browser URL" fetches an http://host:port/path
// address once over loopback (HTTP/1.0), writes the whole answer to the file named by
// TARNEL_BROWSER_SAVE (when set), after a first line with the address it was given, then stays
// open TARNEL_BROWSER_HOLD_MS milliseconds (default 0, at most a minute) as a user reading the page
// would, and ends. The file appears whole: tests read it as soon as it exists.
// Exit code 0 when an answer was received, 1 when not, 2 on a bad address.
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "platform/socket.h"
#include "support/socket.h"

namespace {

struct Address {
    std::string host;
    int port = 80;
    std::string path = "/";
};

bool ParseUrl(const std::string& url, Address& address) {
    const std::string scheme = "http://";
    if (url.rfind(scheme, 0) != 0) return false;
    const std::string rest = url.substr(scheme.size());
    const auto slash = rest.find('/');
    const std::string authority = rest.substr(0, slash);
    if (slash != std::string::npos) address.path = rest.substr(slash);
    const auto colon = authority.rfind(':');
    address.host = authority.substr(0, colon);
    if (colon != std::string::npos) address.port = std::atoi(authority.c_str() + colon + 1);
    return !address.host.empty();
}

// Written under another name first, then renamed: a reader never meets it empty or cut short.
void SaveWhole(const std::string& path, const std::string& text) {
    const std::string part = path + ".part";
    {
        std::ofstream out(part, std::ios::binary);
        out << text;
    }
    std::error_code error;
    std::filesystem::remove(path, error);
    std::filesystem::rename(part, path, error);
}

std::string Fetch(const Address& address) {
    CPureSocket socket;
    if (!socket.Create() || !socket.Connect(address.host, address.port)) return "";
    socket.Send("GET " + address.path + " HTTP/1.0\r\nHost: " + address.host + "\r\n\r\n");
    std::string answer;
    char buffer[4096];
    for (long n; (n = socket.Receive(buffer, sizeof buffer)) > 0;) answer.append(buffer, static_cast<std::size_t>(n));
    return answer;
}

}  // namespace

int main(int argc, char** argv) {
    Address address;
    if (argc < 2 || !ParseUrl(argv[argc - 1], address)) return 2;
    platform::SocketLibraryScope sockets;
    const std::string answer = Fetch(address);
    if (const char* save = std::getenv("TARNEL_BROWSER_SAVE")) SaveWhole(save, argv[argc - 1] + std::string("\n") + answer);
    const char* hold = std::getenv("TARNEL_BROWSER_HOLD_MS");
    const long holdMs = std::clamp(hold ? std::atol(hold) : 0L, 0L, 60000L);
    std::this_thread::sleep_for(std::chrono::milliseconds(holdMs));
    return answer.empty() ? 1 : 0;
}
