// The socket layer as each system gives it: the error numbers and texts the operators know, and
// sockets that a program started meanwhile does not get.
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

} // namespace
} // namespace poise::test
