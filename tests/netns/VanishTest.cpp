// A vehicle that goes without a word (out of range, power cut), for real: the console core and
// the vehicle run in a network namespace of the test's own, and nftables drops the vehicle's
// packets mid-connection. Loopback only; nothing else exists in the namespace.
#include "Console.h"
#include "OnPath.h"
#include "link/Frame.h"
#include "platform/Exceptions.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <mutex>
#include <net/if.h>
#include <sched.h>
#include <sstream>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace poise::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

bool BringLoopbackUp() {
    // The socket carries no traffic; it is only a handle for the interface requests. A new network
    // namespace starts with its loopback interface down.
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    ifreq req{};
    std::strncpy(req.ifr_name, "lo", IFNAMSIZ - 1);
    bool ok = ::ioctl(fd, SIOCGIFFLAGS, &req) == 0;
    // The flags are read first so that IFF_UP is added to those already set instead of replacing
    // them.
    req.ifr_flags = static_cast<short>(req.ifr_flags | IFF_UP);
    ok = ok && ::ioctl(fd, SIOCSIFFLAGS, &req) == 0;
    ::close(fd);
    return ok;
}

double Ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

class Vanishing : public ::testing::Test {
  protected:
    void SetUp() override {
        // This moves the calling thread into a fresh namespace. Threads and processes it starts
        // later inherit it, so the vehicle thread and the nft commands act there too. Each test
        // calls this again, so rules or port settings left by an earlier test do not reach it.
        if (::unshare(CLONE_NEWNET) != 0)
            GTEST_SKIP() << "cannot make a network namespace of our own (" << std::strerror(errno)
                         << "); these tests need root";
        ASSERT_TRUE(BringLoopbackUp()) << "lo did not come up in the namespace";
        if (!OnPath("nft"))
            GTEST_SKIP() << "nft is not installed (scripts/install-deps.sh installs nftables)";
    }

    static void Nft(const std::string& command) {
        // The quotes keep the shell from reading the braces and semicolons of a rule, so a command
        // must not hold a single quote itself.
        const std::string line = "nft '" + command + "'";
        ASSERT_EQ(std::system(line.c_str()), 0) << line;
    }

    // Every packet to and from the vehicle's port is dropped from now on.
    static void Vanish(int port) {
        // The table must exist before its chain, and the chain before its rules. Both ends run on
        // this host, so the output hook sees both directions: the vehicle's packets by source
        // port, the console's by destination port.
        Nft("add table inet vanish");
        Nft("add chain inet vanish out { type filter hook output priority 0 ; }");
        Nft("add rule inet vanish out tcp sport " + std::to_string(port) + " drop");
        Nft("add rule inet vanish out tcp dport " + std::to_string(port) + " drop");
    }
    static void Return() { Nft("delete table inet vanish"); }

    // A share of the packets each way is lost after it was sent, as on a wire.
    static void Lose(int port, int percent) {
        const std::string share = " numgen random mod 100 < " + std::to_string(percent) + " drop";
        Nft("add table inet lossy");
        Nft("add chain inet lossy in { type filter hook input priority 0 ; }");
        Nft("add rule inet lossy in tcp sport " + std::to_string(port) + share);
        Nft("add rule inet lossy in tcp dport " + std::to_string(port) + share);
    }

    // Ticks, doing `each` between them, until a tick fails or the wait ends.
    template <class Each>
    std::optional<EIdSocketError> TickUntilFailure(Console& console, std::chrono::seconds wait,
                                                   Each each) {
        for (const auto deadline = Clock::now() + wait; Clock::now() < deadline;) {
            try {
                // The action stands inside the try as well, because a dead link may show first in
                // a send and not in the tick. Other kinds of exception pass through and fail the
                // test.
                each();
                console.form.TimerTimer(Cid::Timer);
            } catch (const EIdSocketError& e) {
                return e;
            }
        }
        return std::nullopt;
    }

    static void ExpectTimedOut(const std::optional<EIdSocketError>& error) {
        ASSERT_TRUE(error) << "the vanished vehicle was never noticed";
        EXPECT_EQ(error->LastError(), 10060);
        EXPECT_EQ(error->Message(), "Socket Error # 10060\r\nConnection timed out.");
    }

    // After the failure: shown once, the link closed, and a reconnect works as from the start.
    static void ExpectClosedOnceThenReconnects(Console& console, LoopbackPeer& peer) {
        EXPECT_FALSE(console.form.IsLinkUp());
        console.window.SetText(Cid::Edit22, "0");
        // Ten more ticks and presses must neither throw nor add to the log.
        const std::size_t logged = console.window.Log().size();
        for (int i = 0; i < 10; ++i) {
            EXPECT_NO_THROW(console.form.TimerTimer(Cid::Timer));
            EXPECT_NO_THROW(console.form.BtnStopClick(Cid::BtnForward));
        }
        EXPECT_EQ(console.window.Log().size(), logged) << "a send was logged on a closed link";
        // The reconnect goes to the same port, so the rules have to be gone first. It also lets
        // the next Vanish add its table anew.
        Return();
        console.form.BtnReconnectClick(Cid::BtnReconnect);
        EXPECT_EQ(console.window.Log().back(), "connect success");
        // The connect can succeed before this accept, since the system completes the handshake for
        // a listening socket. One thread can therefore play both sides in turn.
        ASSERT_TRUE(peer.Accept());
        peer.SendFrame("01/7.5");
        EXPECT_TRUE(
            console.TickUntil([&] { return console.window.GetText(Cid::Edit01) == "7.5"; }));
    }
};

TEST_F(Vanishing, AVehicleThatVanishesWhileIdleIsNoticed) {
    LoopbackPeer peer;
    Console console;
    console.ConnectTo(peer);
    peer.SendFrame("01/1.5");
    // Seeing the value proves that the link carried data before it is cut.
    ASSERT_TRUE(console.TickUntil([&] { return console.window.GetText(Cid::Edit01) == "1.5"; }));

    Vanish(peer.Port());
    const auto gone = Clock::now();
    // The action is empty, so the test itself presses nothing and the failure has to come out of
    // the ticks alone.
    const auto error = TickUntilFailure(console, 30s, [] {});
    ExpectTimedOut(error);
    std::cout << "[ figure ] idle: noticed " << Ms(Clock::now() - gone)
              << " ms after it vanished\n";
    ExpectClosedOnceThenReconnects(console, peer);
}

TEST_F(Vanishing, AVehicleThatVanishesWhileDrivenIsNoticed) {
    struct Drive {
        const char* name;
        std::function<void(Console&, int)> act;
    };
    const Drive drives[] = {
        {"buttons", [](Console& c,
                       int i) { c.form.BtnStopClick(i % 2 ? Cid::BtnForward : Cid::BtnTurnLeft); }},
        {"pad",
         [](Console& c, int i) {
             // The button goes down once, on action 0; every later action only moves the drag. The
             // last coordinate runs from 0 to 260 and starts over: action 260 gives 260, action
             // 261 gives 0.
             if (i == 0)
                 c.form.PanelMouseMouseDown(Cid::PanelMouse, MouseButton::Left, {}, 130, 130);
             c.form.PanelMouseMouseMove(Cid::PanelMouse, {}, 130, i % 261);
         }},
    };
    for (const Drive& drive : drives) {
        SCOPED_TRACE(drive.name);
        LoopbackPeer peer;
        Console console;
        console.ConnectTo(peer);
        console.window.SetText(Cid::Edit22, "0");
        console.window.SetText(Cid::Edit23, "0");
        std::atomic<std::size_t> received{0};
        std::atomic<bool> done{false};
        // Reading all the time keeps the vehicle's receive buffer from filling, so the silence
        // comes from the dropped packets and not from a full window. The 50 ms read limit lets the
        // loop see done.
        std::thread vehicle([&] {
            while (!done) {
                const std::string got = peer.Read(65536, 50ms);
                received += got.size();
            }
        });
        console.form.BtnStopClick(Cid::BtnForward);
        ASSERT_TRUE(console.TickUntil([&] { return received > 0; }));

        Vanish(peer.Port());
        // Taken once the rules are in place, so the difference printed below leaves out what had
        // been counted by then.
        const std::size_t before = received;
        const auto gone = Clock::now();
        int presses = 0;
        const auto error = TickUntilFailure(console, 30s, [&] { drive.act(console, presses++); });
        done = true;
        // The thread must be over before the reconnect check uses the same peer from this thread.
        vehicle.join();
        ExpectTimedOut(error);
        std::cout << "[ figure ] " << drive.name << ": noticed " << Ms(Clock::now() - gone)
                  << " ms after it vanished, " << presses << " actions meanwhile; the vehicle got "
                  << received - before << " bytes after it vanished\n";
        // The pad case never lets the button go, so its drag may outlive the link and is ended
        // here before the common checks.
        if (console.form.IsDragging()) console.form.PanelMouseCaptureLost();
        ExpectClosedOnceThenReconnects(console, peer);
    }
}

// WiFi at the edge of its range: a share of the packets lost each way while the operator drags
// the pad as fast as the mouse reports. Each release's stop must find next to nothing of ours in
// the system's queue, where nothing can overtake it any more (the console's own queue holds the
// rest and drops the stale drive commands for the stop); then the vehicle vanishes mid-drag and
// the link is shown as timed out.
TEST_F(Vanishing, OnALossyLinkAStopFindsNextToNothingAheadOfIt) {
    LoopbackPeer peer;
    Console console;
    console.ConnectTo(peer);
    const std::string stopFrame = EncodeFrame("A0/0");
    std::mutex m;
    std::string got;
    Clock::time_point lastReceived = Clock::now();
    std::atomic<bool> done{false};
    std::thread vehicle([&] {
        while (!done) {
            const std::string some = peer.Read(65536, 20ms);
            std::lock_guard lock(m);
            if (!some.empty()) lastReceived = Clock::now();
            got += some;
        }
    });
    struct Join {
        std::atomic<bool>& done;
        std::thread& thread;
        ~Join() {
            done = true;
            if (thread.joinable()) thread.join();
        }
    } join{done, vehicle};
    auto stopsArrived = [&] {
        std::lock_guard lock(m);
        std::size_t n = 0;
        for (auto at = got.find(stopFrame); at != std::string::npos;
             at = got.find(stopFrame, at + 1))
            ++n;
        return n;
    };
    // More loss would end the link now and then: a retransmission chain without an answer for
    // 5 s grows likely on a loopback this fast, with this many frames (at 10 % it did, once in a
    // loaded suite run). Any loss keeps segments waiting for their retransmission.
    constexpr int kLoss = 5;
    Lose(peer.Port(), kLoss);
    constexpr int kStops = 12;
    std::size_t mostAhead = 0;
    int y = 0;
    for (int stop = 1; stop <= kStops; ++stop) {
        console.form.PanelMouseMouseDown(Cid::PanelMouse, MouseButton::Left, {}, 130, 130);
        for (const auto until = Clock::now() + 150ms; Clock::now() < until;) {
            for (int i = 0; i < 20; ++i)
                console.form.PanelMouseMouseMove(Cid::PanelMouse, {}, 130, y++ % 261);
            console.Tick();
        }
        ASSERT_TRUE(console.form.IsLinkUp()) << console.Shown.back();
        mostAhead =
            std::max(mostAhead, net::Unacknowledged(console.form.TCPClient.Handle()).value_or(0));
        console.form.PanelMouseMouseUp(Cid::PanelMouse, MouseButton::Left, {}, 130, 130);
        ASSERT_TRUE(console.TickUntil([&] { return stopsArrived() >= std::size_t(stop); }, 20s))
            << "stop " << stop << " never arrived";
    }
    // The last pair handed over and a stop at most.
    EXPECT_LE(mostAhead, 2 * EncodeFrame("A2/-140").size() + EncodeFrame("A0/0").size())
        << "frames waited in the system's queue, where a stop cannot overtake them";
    std::cout << "[ figure ] " << kLoss << " % loss: at most " << mostAhead
              << " bytes of ours were in the system's queue at a stop's press\n";

    EXPECT_TRUE(console.Shown.empty()) << console.Shown.front();
    Vanish(peer.Port());
    console.form.PanelMouseMouseDown(Cid::PanelMouse, MouseButton::Left, {}, 130, 130);
    const auto error = TickUntilFailure(console, 30s, [&] {
        console.form.PanelMouseMouseMove(Cid::PanelMouse, {}, 130, y++ % 261);
    });
    const auto shown = Clock::now();
    done = true;
    vehicle.join();
    ExpectTimedOut(error);
    std::cout << "[ figure ] " << kLoss << " % loss, then gone: shown " << Ms(shown - lastReceived)
              << " ms after the vehicle last received a byte\n";
    console.form.PanelMouseCaptureLost();
    Nft("delete table inet lossy");
    ExpectClosedOnceThenReconnects(console, peer);
}

// Feedback off: the vehicle says nothing for a long time, but it is there, and the keepalive
// probes are answered. Nothing may trip.
TEST_F(Vanishing, AVehicleSilentButAliveIsNeverDropped) {
    LoopbackPeer peer;
    Console console;
    console.ConnectTo(peer);
    const auto error = TickUntilFailure(console, 30s, [] {});
    // The message is put together only when the expectation fails, so an empty error is never
    // dereferenced.
    EXPECT_FALSE(error) << error->Message();
    ASSERT_TRUE(console.form.IsLinkUp());
    peer.SendFrame("81/0");
    EXPECT_TRUE(console.TickUntil([&] { return console.window.GetText(Cid::Edit81) == "0"; }));
    console.form.BtnStopClick(Cid::BtnStop);
    // Six bytes are the whole frame: four of text, the checksum and the LF. With the box above,
    // this shows that both directions still work after the silence.
    EXPECT_EQ(peer.Read(6), EncodeFrame("A0/0"));
}

// With one local port to choose from, a connect to that very port where nothing listens meets
// itself; the console must not take its own commands for telemetry.
TEST_F(Vanishing, AConnectThatMeetsItselfIsAFailure) {
    const int port = UnusedPort();
    {
        // Equal ends leave a single port for outgoing connections, so the connect gets its own
        // target as source port. The inner block closes the file, which writes the range out
        // before the connect.
        std::ofstream range("/proc/sys/net/ipv4/ip_local_port_range");
        range << port << ' ' << port;
    }
    Console console;
    console.window.SetText(Cid::EditIP, "127.0.0.1");
    console.window.SetText(Cid::EditPort, std::to_string(port));
    console.form.TryConnect();
    // TCP itself can complete such a connect, so the failure has to come from the console noticing
    // that both ends are the same.
    EXPECT_FALSE(console.form.IsLinkUp());
    EXPECT_EQ(console.window.Log().back(), "connect failure");
}

} // namespace
} // namespace poise::test
