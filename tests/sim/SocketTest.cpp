// The socket layer as each system gives it: the error numbers and texts the operators know,
// sockets that a program started meanwhile does not get, addresses as written, a port held
// without listening, and waits on several sockets at once.
#include "platform/Socket.h"
#include "LoopbackPeer.h"
#include "SimProcess.h"
#include "platform/Exceptions.h"

#include <gtest/gtest.h>

namespace poise::test {
namespace {

using namespace std::chrono_literals;

constexpr std::uint32_t kLoopback = 0x7F000001u;

// The message of the socket error `action` raises, or "" when it raises none.
template <class F> std::string RaisedBy(F action) {
    try {
        action();
    } catch (const EIdSocketError& e) {
        return e.Message();
    }
    return {};
}

TEST(Sockets, ErrorsCarryTheNumbersAndTextsOperatorsKnow) {
    int port = 0;
    const net::SocketHandle taken = ListenLoopback(1, port);
    const net::SocketHandle s = net::OpenStream();
    const struct {
        const char* what;
        std::string message;
        std::string expected;
    } cases[] = {
        {"a connect where nothing listens", RaisedBy([&] {
             net::Connect(s, kLoopback, static_cast<std::uint16_t>(UnusedPort()), 10000);
         }),
         "Socket Error # 10061\r\nConnection refused."},
        {"a listener on a port in use",
         RaisedBy([&] { net::Close(net::Listen(kLoopback, static_cast<std::uint16_t>(port), 1)); }),
         "Socket Error # 10048\r\nAddress already in use."},
    };
    net::Close(s);
    net::Close(taken);
    for (const auto& c : cases)
        EXPECT_EQ(c.message, c.expected) << c.what;
}

TEST(Sockets, AcceptWithNothingWaitingReturnsAtOnce) {
    int port = 0;
    const net::SocketHandle listener = ListenLoopback(1, port);
    EXPECT_EQ(net::Accept(listener), net::kNoSocket);
    net::Close(listener);
}

// A program started while sockets are open gets none of them: closing ours ends the connection
// for the vehicle, and a closed listener refuses.
TEST(Sockets, AProgramStartedMeanwhileGetsNoSocket) {
    LoopbackPeer peer;
    const net::SocketHandle s = net::OpenStream();
    net::Connect(s, kLoopback, static_cast<std::uint16_t>(peer.Port()), 10000);
    ASSERT_TRUE(peer.Accept());
    SimProcess sim; // runs until the end of the test
    net::Close(s);
    EXPECT_TRUE(peer.SeesOrderlyClose(5s));
    peer.StopListening();
    const net::SocketHandle again = net::OpenStream();
    EXPECT_EQ(RaisedBy([&] {
                  net::Connect(again, kLoopback, static_cast<std::uint16_t>(peer.Port()), 10000);
              }),
              "Socket Error # 10061\r\nConnection refused.");
    net::Close(again);
}

TEST(Sockets, ResolvesDottedQuadsAndLocalhost) {
    const struct {
        std::string host;
        bool resolves;
        std::uint32_t address;
    } cases[] = {
        {"127.0.0.1", true, kLoopback},
        {"0.0.0.0", true, 0},
        {"255.255.255.255", true, 0xFFFFFFFFu},
        {"192.168.1.1", true, 0xC0A80101u},
        {"10.20.30.40", true, 0x0A141E28u},
        {"localhost", true, kLoopback},
        {"010.0.0.1", true, 0x0A000001u}, // decimal, as the console reads it
        {std::string("127.0.0.1\0.5", 11), false, 0},
    };
    for (const auto& c : cases) {
        std::uint32_t address = 0x12345678u;
        EXPECT_EQ(net::ResolveIPv4(c.host, address), c.resolves) << c.host;
        if (c.resolves) {
            EXPECT_EQ(address, c.address) << c.host;
        }
    }
}

// A bound port refuses connects and keeps other listeners off until it starts listening.
TEST(Sockets, ABoundPortIsHeldWithoutListening) {
    const net::SocketHandle bound = net::Bind({kLoopback, 0});
    const std::uint16_t port = net::LocalEndpoint(bound).Port;
    const net::SocketHandle s = net::OpenStream();
    EXPECT_EQ(RaisedBy([&] { net::Connect(s, kLoopback, port, 10000); }),
              "Socket Error # 10061\r\nConnection refused.");
    net::Close(s);
    EXPECT_EQ(RaisedBy([&] { net::Close(net::Listen(kLoopback, port, 1)); }),
              "Socket Error # 10048\r\nAddress already in use.");
    net::StartListening(bound, 1);
    const net::SocketHandle again = net::OpenStream();
    EXPECT_EQ(RaisedBy([&] { net::Connect(again, kLoopback, port, 10000); }), "");
    net::Close(again);
    net::Close(bound);
}

// A connect that does not wait ends as the one that waits: refused where nothing listens,
// connected where something does.
TEST(Sockets, AConnectThatDoesNotWaitEndsAsTheOneThatWaits) {
    LoopbackPeer peer;
    const struct {
        const char* what;
        int port;
        int error;
    } cases[] = {
        {"nothing listens", UnusedPort(), 10061},
        {"a peer listens", peer.Port(), 0},
    };
    for (const auto& c : cases) {
        const net::SocketHandle s = net::OpenStream();
        int error = 0;
        try {
            if (!net::BeginConnect(s, {kLoopback, static_cast<std::uint16_t>(c.port)})) {
                net::Watch w{s, net::Watch::Write};
                EXPECT_EQ(net::Wait(&w, 1, 10000), 1) << c.what;
                error = net::PendingError(s);
            }
        } catch (const EIdSocketError& e) {
            error = e.LastError();
        }
        EXPECT_EQ(error, c.error) << c.what;
        net::Close(s);
    }
}

// Each socket of a wait on several tells what it found; an empty entry is passed over.
TEST(Sockets, AWaitOnSeveralTellsEachWhatItFound) {
    LoopbackPeer peer;
    const net::SocketHandle s = net::OpenStream();
    net::Connect(s, kLoopback, static_cast<std::uint16_t>(peer.Port()), 10000);
    ASSERT_TRUE(peer.Accept());
    int port = 0;
    const net::SocketHandle listener = ListenLoopback(1, port);
    const net::WakePair wake = net::OpenWakePair();
    net::Watch w[4] = {{s, net::Watch::Read},
                       {net::kNoSocket, net::Watch::Read},
                       {listener, net::Watch::Read},
                       {wake.Reader, net::Watch::Read}};
    EXPECT_EQ(net::Wait(w, 4, 0), 0);
    for (const auto& e : w)
        EXPECT_EQ(e.Found, 0u);

    peer.Send("x");
    net::TrySend(wake.Writer, "w", 1);
    const net::SocketHandle other = net::OpenStream();
    net::Connect(other, kLoopback, static_cast<std::uint16_t>(port), 10000);
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while ((!(w[0].Found & net::Watch::Read) || !(w[2].Found & net::Watch::Read) ||
            !(w[3].Found & net::Watch::Read)) &&
           std::chrono::steady_clock::now() < deadline) {
        net::Watch again[4] = {w[0], w[1], w[2], w[3]};
        net::Wait(again, 4, 1000);
        for (int i = 0; i < 4; ++i)
            w[i].Found |= again[i].Found;
    }
    EXPECT_TRUE(w[0].Found & net::Watch::Read) << "bytes from the peer";
    EXPECT_EQ(w[1].Found, 0u) << "an empty entry";
    EXPECT_TRUE(w[2].Found & net::Watch::Read) << "a connection waiting on the listener";
    EXPECT_TRUE(w[3].Found & net::Watch::Read) << "a wake-up";

    net::Close(other);
    net::Close(wake.Reader);
    net::Close(wake.Writer);
    net::Close(listener);
    net::Close(s);
}

} // namespace
} // namespace poise::test
