// The core console through the scope, as an operator meets it: the vehicle's own answer to a
// connect, and no command held back for a vehicle that is not connected.
#include "Child.h"
#include "LoopbackPeer.h"
#include "MemoryWindow.h"
#include "Relay.h"
#include "Unit1.h"
#include "link/Frame.h"

#include <gtest/gtest.h>

#include <memory>

namespace poise::test {
namespace {

using namespace std::chrono_literals;
using Log = std::vector<Text>;

constexpr std::uint32_t kLoopback = 0x7F000001;

struct ConsoleCore {
    MemoryWindow window;
    TForm1 form{window};
    explicit ConsoleCore(int port) {
        form.FormCreate();
        window.SetText(Cid::EditIP, "127.0.0.1");
        window.SetText(Cid::EditPort, std::to_string(port));
    }
    // Enter in the command line: connects if need be, then sends.
    void Type(const Text& text) {
        window.SetText(Cid::EditSend, text);
        char key = '\r';
        form.EditSendKeyPress(Cid::EditSend, key);
    }
};

std::unique_ptr<scope::Relay> StartRelay(int vehiclePort) {
    auto relay = std::make_unique<scope::Relay>(
        scope::Endpoint{kLoopback, static_cast<std::uint16_t>(vehiclePort)},
        scope::Endpoint{kLoopback, 0}, scope::Relay::Clock::now(),
        [](std::vector<scope::Record>&) {});
    bool inUse = false;
    EXPECT_EQ(relay->Listen(inUse), "");
    relay->Start();
    return relay;
}

TEST(ConsoleThroughScope, AnUnreachableVehicleIsAConnectFailure) {
    const auto relay = StartRelay(UnusedPort());
    ConsoleCore console(relay->Listening().Port);
    console.Type("A2/100");
    EXPECT_EQ(console.window.Log(), Log{"connect failure"});
    EXPECT_FALSE(console.form.IsLinkUp());
}

TEST(ConsoleThroughScope, ASecondConsoleFailsToConnectAndSendsNothing) {
    LoopbackPeer vehicle;
    const auto relay = StartRelay(vehicle.Port());
    ASSERT_TRUE(vehicle.Accept());
    ConsoleCore first(relay->Listening().Port), second(relay->Listening().Port);
    first.Type("A2/100");
    EXPECT_EQ(vehicle.Read(8), EncodeFrame("A2/100"));
    ASSERT_TRUE(WaitUntil([&] { return relay->ConsoleRelayed(); }, 5s));
    second.Type("A2/140");
    EXPECT_EQ(second.window.Log(), Log{"connect failure"});
    first.Type("B1/0");
    // The second console's command never comes, now or later.
    EXPECT_EQ(vehicle.TakeUntil(EncodeFrame("B1/0")), "");
    first.form.CloseLink();
    EXPECT_TRUE(vehicle.SeesOrderlyClose());
    vehicle.CloseOrderly();
    // Its own connection once the first has gone.
    ASSERT_TRUE(vehicle.Accept());
    ASSERT_TRUE(WaitUntil([&] { return relay->Accepting(); }, 5s));
    second.Type("A2/140");
    EXPECT_EQ(second.window.Log(), (Log{"connect failure", "connect success", "send: A2/140"}));
    EXPECT_EQ(vehicle.Read(8), EncodeFrame("A2/140"));
}

} // namespace
} // namespace poise::test
