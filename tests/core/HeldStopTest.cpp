// A stop given while a handler holds the window (a connect attempt that waits), or while a
// failure is shown, reaches the vehicle; other presses given then do not.
#include "Console.h"
#include "DispatchGuard.h"
#include "Events.h"
#include "System.h"
#include "link/Frame.h"

#include <gtest/gtest.h>

#include <optional>
#include <thread>

namespace poise::test {
namespace {

using Log = std::vector<Text>;
using namespace std::chrono_literals;

// The in-memory window's side of the guard: the input that "queued" during a handler is what a
// test lines up, and failures are kept.
struct Guarded : Console {
    std::vector<QueuedInput> queued;
    std::vector<std::exception_ptr> failures;
    DispatchGuard guard{form, DispatchGuard::WindowHooks{[this] {
                                                             for (const QueuedInput& in :
                                                                  std::exchange(queued, {}))
                                                                 if (!guard.Intercept(in))
                                                                     Deliver(in);
                                                         },
                                                         [this](const std::exception_ptr& e) {
                                                             failures.push_back(e);
                                                             if (whileShown) whileShown();
                                                         }}};
    std::function<void()> whileShown;
    std::vector<QueuedInput> delivered;
    void Deliver(const QueuedInput& in) { delivered.push_back(in); }

    void PointAt(LoopbackPeer& peer) {
        window.SetText(Cid::EditIP, "127.0.0.1");
        window.SetText(Cid::EditPort, peer.PortText());
    }
    void Reconnect() {
        guard.Run([](TForm1& f) { RaiseClick(f, Cid::BtnReconnect); });
    }
};

QueuedInput Typed(Cid focus, char32_t c, bool alt = false) {
    return QueuedInput{QueuedInput::Character, focus, c, alt, false};
}
QueuedInput Pressed(QueuedInput::Kind kind, Cid target) {
    return QueuedInput{kind, target, 0, false, false};
}

struct StopCase {
    const char* name;
    QueuedInput input;
    bool dragging; // a pad drag was on when the hold began
};

const StopCase kStops[] = {
    {"click on 停止", Pressed(QueuedInput::LeftPress, Cid::BtnStop), false},
    {"Space on 停止", Pressed(QueuedInput::Space, Cid::BtnStop), false},
    {"Enter on 停止", Pressed(QueuedInput::Enter, Cid::BtnStop), false},
    {"G on 前进", Typed(Cid::BtnForward, U'g'), false},
    {"Alt+G in the command line", Typed(Cid::EditSend, U'G', true), false},
    {"the pad's release", Pressed(QueuedInput::PadRelease, Cid::PanelMouse), true},
    {"the pad's lost pointer", Pressed(QueuedInput::CaptureLost, Cid::PanelMouse), true},
};

// What the operator does around the stop: presses that must not act later.
const QueuedInput kOthers[] = {Pressed(QueuedInput::LeftPress, Cid::BtnForward),
                               Typed(Cid::BtnStop, U'w'), Typed(Cid::EditSend, U'D', true),
                               Pressed(QueuedInput::Enter, Cid::BtnTurnLeft),
                               Pressed(QueuedInput::LeftPress, Cid::BtnReconnect)};

// 重连 against a vehicle slow to answer: while the attempt waits, the window answers, and the
// stop given then goes out first on the new link, once, logged; the other presses are dropped.
TEST(HeldStop, GivenDuringASlowConnectGoesOutFirstOnTheNewLink) {
    for (const StopCase& k : kStops) {
        LoopbackPeer peer(0);
        Guarded c;
        c.PointAt(peer);
        c.window.SetText(Cid::Edit22, "42");
        if (k.dragging) c.form.PanelMouseMouseDown(Cid::PanelMouse, MouseButton::Left, {}, 0, 0);
        peer.FillBacklog();
        int pumps = 0;
        bool carried = false, othersDropped = true;
        c.window.Pump = [&] {
            if (pumps++ == 2) {
                for (const QueuedInput& other : kOthers)
                    othersDropped = c.guard.Intercept(other) && othersDropped;
                carried = c.guard.Intercept(k.input);
                // A second stop in the same hold adds nothing.
                c.guard.Intercept(Pressed(QueuedInput::LeftPress, Cid::BtnStop));
                // The window shows the drive at rest at once.
                EXPECT_EQ(c.window.GetText(Cid::Edit22), "0") << k.name;
                EXPECT_FALSE(c.form.IsDragging()) << k.name;
                peer.Accept(); // the vehicle's own connection: the attempt gets in at the retry
            }
            return true;
        };
        c.Reconnect();
        EXPECT_GT(pumps, 2) << k.name;
        EXPECT_TRUE(carried) << k.name;
        EXPECT_TRUE(othersDropped) << k.name;
        ASSERT_TRUE(c.form.IsLinkUp()) << k.name;
        ASSERT_TRUE(peer.Accept()) << k.name;
        c.form.SendFrame("A1/1", false); // whatever comes next comes after the stop
        EXPECT_EQ(peer.TakeUntil(EncodeFrame("A1/1")), EncodeFrame("A0/0")) << k.name;
        EXPECT_EQ(c.window.Log(), (Log{"connect success", "send: A0/0"})) << k.name;
        EXPECT_EQ(c.window.GetText(Cid::Edit22), "0") << k.name;
        EXPECT_TRUE(c.delivered.empty()) << k.name;
        EXPECT_TRUE(c.failures.empty()) << k.name;
    }
}

// A connect that ends soon leaves the window's input in its queue, to be delivered as usual; the
// window is asked to answer only once the attempt has held it.
TEST(HeldStop, TheWindowAnswersOnlyOnceTheAttemptHasHeldIt) {
    LoopbackPeer peer(0);
    Guarded c;
    c.PointAt(peer);
    peer.FillBacklog();
    c.form.TCPClient.SetConnectTimeoutMs(500);
    std::optional<DispatchGuard::Clock::duration> firstPump;
    const auto start = DispatchGuard::Clock::now();
    c.window.Pump = [&] {
        if (!firstPump) firstPump = DispatchGuard::Clock::now() - start;
        return true;
    };
    c.Reconnect();
    ASSERT_TRUE(firstPump.has_value());
    EXPECT_GE(*firstPump, DispatchGuard::kHeld);
}

// Enter in the command line connects, then sends the line: a stop given during the attempt goes
// out before the line.
TEST(HeldStop, GoesOutBeforeWhatTheHandlerSendsNext) {
    LoopbackPeer peer(0);
    Guarded c;
    c.PointAt(peer);
    c.window.SetText(Cid::EditSend, "A2/70");
    peer.FillBacklog();
    int pumps = 0;
    c.window.Pump = [&] {
        if (pumps++ == 1) {
            c.guard.Intercept(Typed(Cid::EditSend, U'g', true));
            peer.Accept();
        }
        return true;
    };
    c.guard.Run([](TForm1& f) {
        char enter = '\r';
        RaiseKeyPress(f, Cid::EditSend, enter);
    });
    ASSERT_TRUE(peer.Accept());
    EXPECT_EQ(peer.Read(EncodeFrame("A0/0").size() + EncodeFrame("A2/70").size()),
              EncodeFrame("A0/0") + EncodeFrame("A2/70"));
    EXPECT_EQ(c.window.Log(), (Log{"connect success", "send: A0/0", "send: A2/70"}));
}

// The attempt fails: the stop waits for the next link, which gets it before anything else.
TEST(HeldStop, WaitsForTheNextLinkWhenTheAttemptFails) {
    LoopbackPeer peer(0);
    Guarded c;
    c.PointAt(peer);
    peer.FillBacklog();
    c.form.TCPClient.SetConnectTimeoutMs(300);
    bool once = false;
    c.window.Pump = [&] {
        if (!std::exchange(once, true))
            c.guard.Intercept(Pressed(QueuedInput::LeftPress, Cid::BtnStop));
        return true;
    };
    c.Reconnect();
    EXPECT_FALSE(c.form.IsLinkUp());
    EXPECT_EQ(c.window.Log(), Log{"connect failure"});
    EXPECT_TRUE(c.guard.StopWaiting());
    c.window.Pump = nullptr;
    ASSERT_TRUE(peer.Accept());
    c.form.TCPClient.SetConnectTimeoutMs(TIdTCPClient::kDefaultConnectTimeoutMs);
    c.Reconnect();
    ASSERT_TRUE(peer.Accept());
    EXPECT_EQ(peer.Read(EncodeFrame("A0/0").size()), EncodeFrame("A0/0"));
    EXPECT_EQ(c.window.Log(), (Log{"connect failure", "connect success", "send: A0/0"}));
    EXPECT_FALSE(c.guard.StopWaiting());
}

// After a handler that held the window with the link open, what queued is delivered: presses
// dropped, one stop for the stops among them, at once, ahead of the rest; the rest as it came.
TEST(HeldStop, QueuedBehindALongHandlerOnTheOpenLink) {
    LoopbackPeer peer;
    Guarded c;
    c.ConnectTo(peer);
    c.queued = {Pressed(QueuedInput::LeftPress, Cid::BtnForward),
                Typed(Cid::BtnForward, U'G'),
                Typed(Cid::EditSend, U'g', true),
                Typed(Cid::BtnForward, U'W'),
                Pressed(QueuedInput::PadRelease, Cid::PanelMouse),
                Pressed(QueuedInput::CaptureLost, Cid::PanelMouse)};
    c.guard.Run([](TForm1&) { std::this_thread::sleep_for(DispatchGuard::kHeld + 50ms); });
    c.form.SendFrame("A1/1", false);
    EXPECT_EQ(peer.TakeUntil(EncodeFrame("A1/1")), EncodeFrame("A0/0"));
    EXPECT_EQ(c.window.Log(), (Log{"connect success", "send: A0/0"}));
    // The pad's lost pointer with no drag on is nothing to stop.
    ASSERT_EQ(c.delivered.size(), 1u);
    EXPECT_EQ(c.delivered[0].What, QueuedInput::CaptureLost);
    // The next stop, with the window answering, is an ordinary stop again.
    c.guard.Run([](TForm1& f) { RaiseClick(f, Cid::BtnStop); });
    EXPECT_EQ(peer.Read(EncodeFrame("A0/0").size()), EncodeFrame("A0/0"));
}

// The window's own work inside a handler (a log that takes long to grow) is not the handler
// holding the window: what queued is delivered as usual.
TEST(HeldStop, TheWindowsOwnWorkDoesNotHoldIt) {
    Guarded c;
    c.queued = {Typed(Cid::BtnForward, U'W')};
    c.guard.Run([&](TForm1&) {
        const DispatchGuard::OwnWork own(&c.guard);
        std::this_thread::sleep_for(DispatchGuard::kHeld + 50ms);
    });
    EXPECT_EQ(c.queued.size(), 1u); // not taken out of the queue here: the window delivers it
}

// While a failure is shown, a stop reaches the stop handler; nothing else does.
TEST(HeldStop, ReachesTheStopHandlerThroughAMessageBox) {
    LoopbackPeer peer;
    Guarded c;
    c.ConnectTo(peer);
    c.window.SetText(Cid::Edit22, "x");
    struct Case {
        QueuedInput input;
        bool stop;
    } cases[] = {{Typed(Cid::TCPClient, U'g'), true},
                 {Typed(Cid::TCPClient, U'G', true), true},
                 {Pressed(QueuedInput::LeftPress, Cid::BtnStop), true},
                 {Typed(Cid::TCPClient, U'w'), false},
                 {Typed(Cid::TCPClient, U'w', true), false},
                 {Pressed(QueuedInput::LeftPress, Cid::BtnForward), false},
                 {Pressed(QueuedInput::Enter, Cid::BtnStop), false},
                 {QueuedInput{QueuedInput::Character, Cid::TCPClient, U'g', false, true}, false}};
    std::vector<bool> taken;
    c.whileShown = [&] {
        for (const Case& k : cases)
            taken.push_back(c.guard.StopThroughBox(k.input));
    };
    // 前进 with no number in the speed box fails.
    EXPECT_FALSE(c.guard.Run([](TForm1& f) { RaiseClick(f, Cid::BtnForward); }));
    ASSERT_EQ(taken.size(), std::size(cases));
    std::string expected;
    for (std::size_t i = 0; i < taken.size(); ++i) {
        EXPECT_EQ(taken[i], cases[i].stop) << "case " << i;
        if (cases[i].stop) expected += EncodeFrame("A0/0");
    }
    c.form.SendFrame("A1/1", false);
    EXPECT_EQ(peer.TakeUntil(EncodeFrame("A1/1")), expected);
    EXPECT_EQ(c.failures.size(), 1u);
}

// A wait interrupted by a signal waits only for what is left of its time: under a signal every
// 50 ms, an attempt bounded at 600 ms ends while the signals still come.
TEST(ConnectWait, ASignalDoesNotRestartTheBound) {
    if (!Interrupter::Supported()) GTEST_SKIP() << "no signals interrupt a wait on this system";
    LoopbackPeer peer(0);
    peer.FillBacklog();
    const net::SocketHandle s = net::OpenStream();
    Interrupter signals(50, 100);
    try {
        net::Connect(s, 0x7F000001u, static_cast<std::uint16_t>(peer.Port()), 600);
        ADD_FAILURE() << "connected to a vehicle that never answers";
    } catch (const EIdSocketError& e) {
        EXPECT_EQ(e.Message(), "Socket Error # 10060\r\nConnection timed out.");
    }
    signals.Stop();
    net::Close(s);
    EXPECT_GT(signals.Sent(), 0);
    EXPECT_LT(signals.Sent(), 100);
}

} // namespace
} // namespace poise::test
