// The relay over real loopback sockets: every byte through unchanged both ways whatever the
// chunking, each side's close or reset passed on as such, one console at a time and a vehicle
// that cannot be reached both a failed connect for the console, and the records it cuts from
// what passes.
#include "Relay.h"
#include "Child.h"
#include "LoopbackPeer.h"

#include <gtest/gtest.h>

#include <mutex>
#include <random>
#include <thread>

namespace poise::test {
namespace {

using namespace std::chrono_literals;
using scope::Event;
using scope::Record;
using scope::Side;
using Ending = Stream::Ending;

constexpr std::uint32_t kLoopback = 0x7F000001;

// Whether a console's connect to `port` fails.
bool Refused(int port) {
    try {
        Stream::Connect(port);
        return false;
    } catch (const std::exception&) {
        return true;
    }
}

// A listener on 127.0.0.1 at `port`, or kNoSocket when the port is taken.
net::SocketHandle ListenOn(int port) {
    try {
        return net::Listen(kLoopback, static_cast<std::uint16_t>(port), 4);
    } catch (const std::exception&) {
        return net::kNoSocket;
    }
}

// The relay between a vehicle listener of the test's own and consoles that connect to it.
class RelayTest : public ::testing::Test {
  protected:
    RelayTest() {
        listener_ = ListenLoopback(4, vehiclePort_);
        StartRelay(vehiclePort_);
    }
    void StartRelay(int vehiclePort) {
        relay_ = std::make_unique<scope::Relay>(
            scope::Endpoint{kLoopback, static_cast<std::uint16_t>(vehiclePort)},
            scope::Endpoint{kLoopback, 0}, scope::Relay::Clock::now(),
            [this](std::vector<Record>& batch) {
                std::lock_guard lock(mutex_);
                records_.insert(records_.end(), batch.begin(), batch.end());
            });
        bool inUse = false;
        const auto error = relay_->Listen(inUse);
        EXPECT_EQ(error, "");
        relay_->Start();
    }
    ~RelayTest() override {
        relay_.reset();
        net::Close(listener_);
    }

    int Port() const { return relay_->Listening().Port; }

    // A console through the relay, and the vehicle's end of it: the relay connects to the
    // vehicle first, and lets the console in then.
    std::pair<Stream, Stream> Link() {
        Stream vehicle = Stream::Accept(listener_);
        EXPECT_TRUE(vehicle.Valid()) << "the relay never connected to the vehicle";
        EXPECT_TRUE(WaitUntil([&] { return relay_->Accepting(); }, 5s));
        Stream console = Stream::Connect(Port());
        EXPECT_TRUE(WaitUntil([&] { return relay_->ConsoleRelayed(); }, 5s));
        return {std::move(console), std::move(vehicle)};
    }

    std::vector<Record> Records() {
        std::lock_guard lock(mutex_);
        return records_;
    }
    bool WaitForRecord(Side side, Event what) {
        return WaitUntil(
            [&] {
                for (const Record& r : Records())
                    if (r.From == side && r.What == what) return true;
                return false;
            },
            5s);
    }
    // A side's stream as its records tell it: each line and its LF, then a partial line.
    std::string Replayed(Side side) {
        std::string out;
        for (const Record& r : Records()) {
            if (r.From != side) continue;
            if (r.What == Event::Line) out += r.Bytes + '\n';
            if (r.What == Event::Partial) out += r.Bytes;
        }
        return out;
    }

    net::SocketHandle listener_ = net::kNoSocket;
    int vehiclePort_ = 0;
    std::unique_ptr<scope::Relay> relay_;
    std::mutex mutex_;
    std::vector<Record> records_;
};

std::string RandomBytes(std::size_t n, std::uint32_t seed) {
    std::mt19937 rng(seed);
    std::string s(n, '\0');
    for (char& c : s)
        c = static_cast<char>(rng() & 0xFF); // every byte value, LF and NUL among them
    return s;
}

// Writes `bytes` in pieces of 1 to `largest` bytes, each its own send.
void SendChunked(Stream& s, const std::string& bytes, std::size_t largest, std::uint32_t seed) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<std::size_t> size(1, largest);
    for (std::size_t at = 0; at < bytes.size();) {
        const std::size_t n = std::min(size(rng), bytes.size() - at);
        s.Send(bytes.substr(at, n));
        at += n;
    }
}

struct Chunking {
    const char* name;
    std::size_t bytes;   // each way
    std::size_t largest; // piece
};

class RelayChunking : public RelayTest, public ::testing::WithParamInterface<Chunking> {};

TEST_P(RelayChunking, PassesEveryByteBothWaysAndCutsTheSameLines) {
    const Chunking c = GetParam();
    auto [console, vehicle] = Link();
    const std::string up = RandomBytes(c.bytes, 1), down = RandomBytes(c.bytes, 2);
    std::string gotUp, gotDown;
    Ending upEnd{}, downEnd{};
    // Both ways at once, each side reading while it writes, as a real link does.
    std::thread vehicleSide([&] {
        std::thread reader([&] { gotUp = vehicle.ReadToEnd(upEnd, 60s); });
        SendChunked(vehicle, down, c.largest, 3);
        vehicle.ShutdownSend();
        reader.join();
    });
    std::thread consoleReader([&] { gotDown = console.ReadToEnd(downEnd, 60s); });
    SendChunked(console, up, c.largest, 4);
    console.ShutdownSend();
    consoleReader.join();
    vehicleSide.join();

    EXPECT_EQ(upEnd, Ending::Closed) << ToString(upEnd);
    EXPECT_EQ(downEnd, Ending::Closed) << ToString(downEnd);
    ASSERT_EQ(gotUp.size(), up.size());
    EXPECT_TRUE(gotUp == up) << "console to vehicle: bytes changed";
    ASSERT_EQ(gotDown.size(), down.size());
    EXPECT_TRUE(gotDown == down) << "vehicle to console: bytes changed";

    ASSERT_TRUE(WaitForRecord(Side::Vehicle, Event::Close));
    ASSERT_TRUE(WaitForRecord(Side::Console, Event::Close));
    EXPECT_TRUE(Replayed(Side::Console) == up);
    EXPECT_TRUE(Replayed(Side::Vehicle) == down);
    double last[2] = {0, 0};
    for (const Record& r : Records()) {
        auto& t = last[static_cast<int>(r.From)];
        EXPECT_GE(r.Time, t) << "times of one side go back";
        t = r.Time;
    }
}

INSTANTIATE_TEST_SUITE_P(Chunkings, RelayChunking,
                         ::testing::Values(Chunking{"bytes", 3000, 1},
                                           Chunking{"smallPieces", 100000, 7},
                                           Chunking{"segments", 1 << 20, 1500},
                                           Chunking{"largeWrites", 4 << 20, 256 * 1024}),
                         [](const auto& info) { return std::string(info.param.name); });

struct Ends {
    const char* name;
    Side first; // the side that ends the connection
    bool reset; // with a reset instead of an orderly close
};

class RelayEnding : public RelayTest, public ::testing::WithParamInterface<Ends> {};

// What one side sent before it ended arrives whole at the other, and then the same ending.
TEST_P(RelayEnding, PassesTheEndingOnAsSuch) {
    const Ends e = GetParam();
    auto [console, vehicle] = Link();
    Stream& first = e.first == Side::Console ? console : vehicle;
    Stream& other = e.first == Side::Console ? vehicle : console;
    const std::string last = "01/last\x44\n22/half";
    first.Send(last);
    ASSERT_EQ(other.Read(last.size()), last);
    if (e.reset) {
        first.Reset();
    } else {
        first.ShutdownSend();
    }
    Ending how{};
    EXPECT_EQ(other.ReadToEnd(how), "");
    EXPECT_EQ(how, e.reset ? Ending::Reset : Ending::Closed) << ToString(how);
    ASSERT_TRUE(WaitForRecord(e.first, e.reset ? Event::Reset : Event::Close));
    if (!e.reset) {
        // Half-closed: the other side may still talk, and then close in turn.
        other.Send("A0/0\xD0\n");
        EXPECT_EQ(first.Read(6), "A0/0\xD0\n");
        other.ShutdownSend();
        EXPECT_EQ(first.ReadToEnd(how), "");
        EXPECT_EQ(how, Ending::Closed) << ToString(how);
    }
    // The line cut off by the ending is kept as it came.
    const auto records = Records();
    const auto partial = std::find_if(records.begin(), records.end(), [&](const Record& r) {
        return r.From == e.first && r.What == Event::Partial;
    });
    ASSERT_NE(partial, records.end());
    EXPECT_EQ(partial->Bytes, "22/half");
}

INSTANTIATE_TEST_SUITE_P(Endings, RelayEnding,
                         ::testing::Values(Ends{"consoleCloses", Side::Console, false},
                                           Ends{"vehicleCloses", Side::Vehicle, false},
                                           Ends{"consoleResets", Side::Console, true},
                                           Ends{"vehicleResets", Side::Vehicle, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// A second console while one is relayed is refused at once, and nothing of it reaches the
// vehicle; once the first has left, the next one gets a vehicle connection of its own.
TEST_F(RelayTest, RefusesASecondConsoleAndServesTheNextAfterTheFirst) {
    auto [first, vehicle1] = Link();
    EXPECT_TRUE(relay_->ConsoleRelayed());
    EXPECT_FALSE(relay_->Accepting());
    EXPECT_TRUE(Refused(Port())) << "a second console was let in to wait";
    first.Send("A0/0\xD0\n");
    ASSERT_EQ(vehicle1.Read(6), "A0/0\xD0\n");
    EXPECT_FALSE(net::WaitReadable(listener_, 0))
        << "a second vehicle connection while the first console stays";

    first.ShutdownSend();
    Ending how{};
    vehicle1.ReadToEnd(how);
    vehicle1.ShutdownSend();
    first.ReadToEnd(how);
    auto [third, vehicle2] = Link();
    vehicle2.Send("01/2\xC2\n");
    EXPECT_EQ(third.Read(6), "01/2\xC2\n");
    third.Send("A2/140\x05\n");
    EXPECT_EQ(vehicle2.Read(8), "A2/140\x05\n");
}

// What the window asks about before it closes.
TEST_F(RelayTest, TellsWhileAConsoleIsRelayed) {
    EXPECT_FALSE(relay_->ConsoleRelayed());
    for (const bool reset : {false, true}) {
        auto [console, vehicle] = Link();
        EXPECT_TRUE(WaitUntil([&] { return relay_->ConsoleRelayed(); }, 5s));
        Ending how{};
        if (reset) {
            console.Reset();
            vehicle.ReadToEnd(how);
        } else {
            console.ShutdownSend();
            vehicle.ReadToEnd(how);
            vehicle.ShutdownSend();
            console.ReadToEnd(how);
        }
        EXPECT_TRUE(WaitUntil([&] { return !relay_->ConsoleRelayed(); }, 5s)) << reset;
    }
}

// While the vehicle cannot be reached, a console's connect fails, exactly as without the scope;
// it is never told of a connection whose commands would wait.
TEST_F(RelayTest, RefusesTheConsoleWhileTheVehicleCannotBeReached) {
    relay_.reset();
    records_.clear();
    StartRelay(UnusedPort());
    EXPECT_FALSE(relay_->Accepting());
    EXPECT_TRUE(Refused(Port())) << "the console was let in with no vehicle behind it";
    EXPECT_TRUE(Records().empty());
}

// A vehicle that goes away before any console came: the port closes to consoles until the
// vehicle answers again, and then the next console reaches it.
TEST_F(RelayTest, AVehicleLostBetweenConsolesClosesThePortUntilItIsBack) {
    Stream idle = Stream::Accept(listener_);
    ASSERT_TRUE(idle.Valid());
    ASSERT_TRUE(WaitUntil([&] { return relay_->Accepting(); }, 5s));
    // The vehicle stops listening and drops the connection.
    net::Close(listener_);
    idle.Reset();
    ASSERT_TRUE(WaitUntil([&] { return !relay_->Accepting(); }, 5s));
    EXPECT_TRUE(Refused(Port()));
    // Back on the same port.
    listener_ = ListenOn(vehiclePort_);
    ASSERT_NE(listener_, net::kNoSocket) << "the vehicle's port was taken meanwhile";
    auto [again, vehicle] = Link();
    again.Send("A0/0\xD0\n");
    EXPECT_EQ(vehicle.Read(6), "A0/0\xD0\n");
}

TEST_F(RelayTest, TellsAPortInUse) {
    scope::Relay other(scope::Endpoint{kLoopback, 1},
                       scope::Endpoint{kLoopback, static_cast<std::uint16_t>(Port())},
                       scope::Relay::Clock::now(), [](std::vector<Record>&) {});
    bool inUse = false;
    EXPECT_EQ(other.Listen(inUse), "127.0.0.1:" + std::to_string(Port()) + " is already in use");
    EXPECT_TRUE(inUse);
}

} // namespace
} // namespace poise::test
