// A stand-in for the database server's administration tool: records its start (see
// stand_in_support.h), connects to 127.0.0.1 at the port of its "--port=N" argument and sends
// "shutdown", which ends the stand-in database server. Exit code 0 when sent, 1 when the port
// does not answer, 2 without a port.
#include <string>

#include "platform/socket.h"
#include "stand_in_support.h"
#include "support/socket.h"

int main(int argc, char** argv) {
    stand_in::RecordStart("database_admin", "", argc, argv);
    const int port = stand_in::PortArgument(argc, argv);
    if (port <= 0 || port > 65535) return 2;
    const platform::SocketLibraryScope library;
    CPureSocket socket;
    if (!socket.Create() || !socket.Connect("127.0.0.1", port)) return 1;
    const std::string request = "shutdown\n";
    return socket.Send(request) == static_cast<long>(request.size()) ? 0 : 1;
}
