/*
 * Tests CPureSocket and the port helpers against real sockets on the loopback address. Listeners
 * bind port 0 so the system picks a free port, and OneConnectionServer runs the far end on a
 * second thread with a lambda that each test supplies. The server's destructor joins that thread,
 * so whatever the lambda waits for must be released before the server leaves scope. The tests
 * check that failures carry fixed numeric codes and texts on every system, that ReceiveLine keeps
 * line ends, that Send reports how much went out, and that an interrupt check ends a blocking
 * read.
 */
#include "support/socket.h"

#include "platform/socket.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

// Every test binds and connects here, so no traffic leaves the machine.
constexpr char kLoopback[] = "127.0.0.1";

// A socket listening on 127.0.0.1 at a port the system chose.
std::unique_ptr<CPureSocket> ListenOnLoopback() {
    // Uses EXPECT rather than ASSERT: a failed step is recorded but the listener is still
    // returned, and the test then fails at its own connect or bind.
    auto listener = std::make_unique<CPureSocket>();
    EXPECT_TRUE(listener->Create());
    EXPECT_TRUE(listener->BindAddress(kLoopback, 0)) << listener->LastErrorText();
    EXPECT_TRUE(listener->Listen(8));
    return listener;
}

// value_or(0) turns an unknown local port into 0, which the tests use as no port at all; for
// example, ChooseFreePort skips 0 as a candidate.
int PortOf(const CPureSocket& socket) { return socket.GetLocalPort().value_or(0); }

// A port on which nothing listens: bound once by the system's choice, then released.
int UnusedPort() {
    CPureSocket socket;
    EXPECT_TRUE(socket.Create());
    // Port 0 lets the system pick the port, which is read before `socket` leaves scope at the
    // return.
    EXPECT_TRUE(socket.BindAddress(kLoopback, 0));
    return PortOf(socket);
}

// Accepts one connection on a listener and hands it to `serve` on its own thread.
class OneConnectionServer {
public:
    // listener_ is created and port_ is read in the initialiser list, before the thread starts, so
    // Port() is valid at once. A client may connect before Accept runs, because Listen has already
    // queued up to 8 connections.
    explicit OneConnectionServer(std::function<void(CPureSocket&)> serve)
        : listener_(ListenOnLoopback()), port_(PortOf(*listener_)) {
        thread_ = std::thread([this, serve = std::move(serve)] {
            CPureSocket connection;
            // If Accept fails, serve is never called, the thread ends, and the destructor's join
            // still returns.
            if (listener_->Accept(connection)) serve(connection);
        });
    }
    // Blocks until serve returns. A serve that loops on a flag, as in the interrupt test, must be
    // released before this runs.
    ~OneConnectionServer() { thread_.join(); }
    int Port() const { return port_; }

private:
    // Must stay declared before port_: members are initialised in declaration order, and port_
    // reads *listener_.
    std::unique_ptr<CPureSocket> listener_;
    int port_;
    std::thread thread_;
};

// Texts are compared byte for byte, including the "\r\n" breaks and the trailing space of the
// 10061 text. Any other code, including 0 and negatives, gives "Unknown error.\r\nError code: "
// followed by the number.
TEST(SocketErrorTextTest, KnownCodesHaveFixedTextsAndOthersTheirNumber) {
    struct Case {
        int code;
        std::string text;
    };
    const Case cases[] = {
        {10061,
         "Connection refused.\r\nNo connection could be made because the target machine actively "
         "refused it. This usually results from trying to connect to a service that is inactive "
         "on the foreign host - i.e. one with no server application running. "},
        {10048,
         "Address already in use.\r\nOnly one usage of each socket address (protocol/IP "
         "address/port)is normally permitted. This error occurs if an application attempts to "
         "bind a socket to an IP address/port that has already been used for an existing "
         "socket."},
        {11001, "Hostname not found."},
        {10004,
         "Function was interrupted.\r\nThis may happen if a firewall on this computer or the "
         "destination computer has denied access.\r\nPlease consult the manual how to configure "
         "the firewall."},
        {10060, "Unknown error.\r\nError code: 10060"},
        {0, "Unknown error.\r\nError code: 0"},
        {-7, "Unknown error.\r\nError code: -7"},
    };
    for (const Case& c : cases) EXPECT_EQ(CPureSocket::ErrorText(c.code), c.text) << c.code;
}

TEST(DottedIpv4Test, TakesExactlyFourDecimalPartsUpTo255WithoutLeadingZeros) {
    struct Case {
        std::string text;
        std::optional<std::uint32_t> address;
    };
    const Case cases[] = {
        {"127.0.0.1", 0x7F000001},
        {"0.0.0.0", 0},
        {"255.255.255.255", 0xFFFFFFFF},
        {"192.168.1.20", 0xC0A80114},
        {"10.0.200.3", 0x0A00C803},
        // Leading zeros would read as octal to some programs: refused, "0" alone is fine.
        {"01.2.3.4", std::nullopt},
        {"1.2.3.04", std::nullopt},
        {"00.0.0.0", std::nullopt},
        {"256.1.1.1", std::nullopt},
        {"1.2.3.1000", std::nullopt},
        {"1.2.3", std::nullopt},
        {"1.2.3.4.5", std::nullopt},
        {"1..3.4", std::nullopt},
        {"1.2.3.", std::nullopt},
        {".1.2.3", std::nullopt},
        {"", std::nullopt},
        {" 1.2.3.4", std::nullopt},
        {"1.2.3.4 ", std::nullopt},
        {"1.2.3.4\n", std::nullopt},
        {"+1.2.3.4", std::nullopt},
        {"1.2.3.-4", std::nullopt},
        {"0x1.2.3.4", std::nullopt},
        {"1.2.3.4a", std::nullopt},
        {"localhost", std::nullopt},
        {"2130706433", std::nullopt},
        {std::string("1.2.3.4\0", 8), std::nullopt},
    };
    // The last case ends with an embedded NUL. A parser that stopped at the first zero byte would
    // accept it, so the whole length of the string must be read.
    for (const Case& c : cases) EXPECT_EQ(platform::ParseDottedIpv4(c.text), c.address) << '"' << c.text << '"';
}

TEST(SocketTest, FailuresCarryTheSameCodesOnEverySystem) {
    // Refused: nothing listens.
    CPureSocket client;
    ASSERT_TRUE(client.Create());
    // UnusedPort gives a port nothing listens on, so the connect is refused with 10061.
    EXPECT_FALSE(client.Connect(kLoopback, UnusedPort()));
    EXPECT_EQ(client.GetSocketError(), 10061);
    EXPECT_EQ(client.LastErrorText(), CPureSocket::ErrorText(10061));

    // Address in use: a second socket binds the port a listener holds.
    const auto listener = ListenOnLoopback();
    CPureSocket second;
    ASSERT_TRUE(second.Create());
    // The listener still holds this port, so a second bind to it fails with 10048.
    EXPECT_FALSE(second.BindAddress(kLoopback, PortOf(*listener)));
    EXPECT_EQ(second.GetSocketError(), 10048);

    // Host not found: names that no resolver can answer, so no query leaves the machine.
    for (const std::string& host : {std::string(), std::string(70, 'a') + ".invalid"}) {
        // The 70-character label is longer than the 63 characters a DNS label may hold, and the
        // empty name has no label at all. Only the text is checked here, not a code.
        CPureSocket socket;
        ASSERT_TRUE(socket.Create());
        EXPECT_FALSE(socket.Connect(host, 80));
        EXPECT_EQ(socket.LastErrorText(), "Hostname not found.") << host;
    }
}

// After Close, Connect fails, Send returns -1 and ReceiveLine returns "". A fresh Create makes the
// same object usable again. The listener never calls Accept, so both connects rely on its queue.
TEST(SocketTest, ClosedSocketCannotConnectUntilCreatedAgain) {
    const auto listener = ListenOnLoopback();
    CPureSocket socket;
    ASSERT_TRUE(socket.Create());
    ASSERT_TRUE(socket.Connect(kLoopback, PortOf(*listener)));
    EXPECT_TRUE(socket.Close());
    EXPECT_FALSE(socket.IsValid());
    EXPECT_FALSE(socket.Connect(kLoopback, PortOf(*listener)));
    EXPECT_EQ(socket.Send("x"), -1);
    EXPECT_EQ(socket.ReceiveLine(), "");
    ASSERT_TRUE(socket.Create());
    EXPECT_TRUE(socket.Connect(kLoopback, PortOf(*listener)));
}

TEST(SocketTest, ReceiveLineKeepsLineEndsAndGivesNothingForAnUnfinishedLine) {
    struct Case {
        std::string sent;
        std::string firstLine;
    };
    const Case cases[] = {
        {"HTTP/1.1 200 OK\r\nServer: x\r\n\r\n", "HTTP/1.1 200 OK\r\n"},
        {"HTTP/1.0 404 Not Found\n", "HTTP/1.0 404 Not Found\n"},
        {"\n", "\n"},
        {"HTTP/1.1 200 OK", ""},  // closed before the line feed
        {"", ""},                 // closed without a word
    };
    for (const Case& c : cases) {
        // A new server per case; its destructor at the end of each pass joins the thread, so the
        // reference to c never outlives the case.
        OneConnectionServer server([&](CPureSocket& peer) { peer.Send(c.sent); });
        CPureSocket client;
        ASSERT_TRUE(client.Create());
        ASSERT_TRUE(client.Connect(kLoopback, server.Port()));
        // A line that ends without a line feed before the peer closes gives "", not the partial
        // text.
        EXPECT_EQ(client.ReceiveLine(), c.firstLine) << c.sent;
    }
}

TEST(SocketTest, SendDeliversEverything) {
    // 1 << 20 is 1048576 bytes; Send must keep writing until all of them are out and return that
    // full count.
    const std::string big(1 << 20, 'x');
    std::atomic<std::size_t> received{0};
    {
        OneConnectionServer server([&](CPureSocket& peer) {
            char buffer[4096];
            // The loop ends when Receive returns 0 after the client closes, or a negative value on
            // error.
            for (long count; (count = peer.Receive(buffer, sizeof buffer)) > 0;) received += count;
        });
        CPureSocket client;
        ASSERT_TRUE(client.Create());
        ASSERT_TRUE(client.Connect(kLoopback, server.Port()));
        // A zero-length send returns 0 even with a null pointer.
        EXPECT_EQ(client.Send(nullptr, 0), 0);
        EXPECT_EQ(client.Send(big.data(), big.size()), static_cast<long>(big.size()));
        // Closing ends the server's Receive loop. The inner scope then joins the server thread, so
        // `received` is final when checked below.
        client.Close();
    }
    EXPECT_EQ(received, big.size());
}

// A send that meets a reset must return the count that went out rather than raise SIGPIPE, which
// would end the whole test process on POSIX systems.
TEST(SocketTest, SendToAPeerThatIsGoneReportsWhatWentOutAndRaisesNoSignal) {
    std::atomic<bool> peerClosed{false};
    OneConnectionServer server([&](CPureSocket& peer) {
        peer.Close();
        peerClosed = true;
    });
    CPureSocket client;
    ASSERT_TRUE(client.Create());
    ASSERT_TRUE(client.Connect(kLoopback, server.Port()));
    while (!peerClosed) std::this_thread::yield();
    // Pieces small enough to fit the socket's buffers: the first goes out and draws the
    // peer's reset, a later one fails.
    const std::string piece(16 * 1024, 'x');
    long sent = static_cast<long>(piece.size());
    // Stops at the first short send. With up to 200 tries 5 ms apart, the reset has about a second
    // to arrive.
    for (int i = 0; i < 200 && sent == static_cast<long>(piece.size()); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        sent = client.Send(piece.data(), piece.size());
    }
    EXPECT_GE(sent, 0);
    EXPECT_LT(sent, static_cast<long>(piece.size()));
}

// ReceiveLine waits on a peer that never sends. Once the check returns true, after about 100 ms,
// ReceiveLine returns "" and the error code becomes 10004.
TEST(SocketTest, InterruptCheckEndsAWaitForASilentPeer) {
    std::atomic<bool> stop{false};
    std::atomic<bool> released{false};
    OneConnectionServer server([&](CPureSocket&) {
        while (!released) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    });
    CPureSocket client;
    // The check is set before Create, and it still applies to the socket that Create makes.
    client.SetInterruptCheck([&] { return stop.load(); });
    ASSERT_TRUE(client.Create());
    ASSERT_TRUE(client.Connect(kLoopback, server.Port())) << client.LastErrorText();
    std::thread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        stop = true;
    });
    EXPECT_EQ(client.ReceiveLine(), "");
    EXPECT_EQ(client.GetSocketError(), 10004);
    stopper.join();
    // Frees the server's loop so that its destructor's join can return.
    released = true;

    // With the check set, a refused connection is still reported as refused.
    stop = false;
    CPureSocket refused;
    // A check that never asks to stop must not turn a refusal into 10004.
    refused.SetInterruptCheck([] { return false; });
    ASSERT_TRUE(refused.Create());
    EXPECT_FALSE(refused.Connect(kLoopback, UnusedPort()));
    EXPECT_EQ(refused.GetSocketError(), 10061);
}

// Port 70000 is above 65535 and an empty host names nothing, so both report nothing listening.
TEST(PortTest, IsPortInUseTellsWhetherSomethingListens) {
    auto listener = ListenOnLoopback();
    const int port = PortOf(*listener);
    EXPECT_TRUE(IsPortInUse(kLoopback, port));
    listener->Close();
    EXPECT_FALSE(IsPortInUse(kLoopback, port));
    EXPECT_FALSE(IsPortInUse(kLoopback, 70000));
    EXPECT_FALSE(IsPortInUse("", port));
}

// ChooseFreePort returns the preferred port if it is free, otherwise the first free port among the
// first four candidates, otherwise 0. For example, in "preferred taken", taken[0] and taken[1] are
// busy, so freeB, the second candidate, is returned.
TEST(PortTest, ChooseFreePortTakesPreferredThenOnlyTheFirstFourCandidates) {
    // The vector keeps all five listeners open for the whole test, so their ports stay taken.
    std::vector<std::unique_ptr<CPureSocket>> listeners;
    std::vector<int> taken;
    for (int i = 0; i < 5; ++i) {
        listeners.push_back(ListenOnLoopback());
        taken.push_back(PortOf(*listeners.back()));
    }
    const int freeA = UnusedPort();
    const int freeB = UnusedPort();

    struct Case {
        const char* name;
        int preferred;
        std::vector<int> candidates;
        int expected;
    };
    const Case cases[] = {
        {"preferred free", freeA, {freeB}, freeA},
        {"preferred taken", taken[0], {taken[1], freeB, freeA}, freeB},
        {"preferred 0 goes to the candidates", 0, {freeA, freeB}, freeA},
        {"fifth candidate is never tried", taken[0], {taken[1], taken[2], taken[3], taken[4], freeA}, 0},
        {"no candidates", taken[0], {}, 0},
        {"ports outside the range are never chosen", 70000, {-1, 0, 65536, freeB}, freeB},
    };
    // In the range case, -1, 0 and 65536 are skipped, and freeB, the fourth candidate, is still
    // within the four tried.
    for (const Case& c : cases)
        EXPECT_EQ(ChooseFreePort(c.preferred, kLoopback, c.candidates), c.expected) << c.name;
}

}  // namespace
