// The link when the vehicle misbehaves: what was sent still arrives at a close, a vehicle that
// stops reading cannot hold the window, and a stop never waits behind stale drive commands.
#include "Console.h"
#include "Signal.h"
#include "link/Frame.h"
#include "link/SendQueue.h"
#include "platform/Exceptions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <iostream>
#include <thread>

namespace poise::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The frame the console writes for a text: respelled where its checksum byte would be LF.
std::string Framed(Text text) {
    PrepareFrameText(text);
    return EncodeFrame(text);
}

// The frames of a byte stream, in order.
std::vector<std::string> Frames(const std::string& bytes) {
    std::vector<std::string> out;
    std::size_t at = 0;
    for (std::size_t lf; (lf = bytes.find('\n', at)) != std::string::npos; at = lf + 1)
        out.push_back(bytes.substr(at, lf - at - 1)); // without checksum and LF
    return out;
}

std::string Drain(SendQueue& q) {
    std::string out;
    char some[3]; // small, so that frames are taken in pieces too
    while (!q.Empty()) {
        const std::size_t n = q.CopyFront(some, sizeof some);
        out.append(some, n);
        q.Consume(n);
    }
    return out;
}

TEST(SendQueue, DriveCommandsCoalesceAndAStopOvertakesThem) {
    struct Push {
        const char* frame;
        SendKind kind;
    };
    struct Case {
        const char* name;
        std::vector<Push> pushes;
        std::size_t startedBytes; // of the first frame, already handed to the system
        const char* expected;
    };
    using K = SendKind;
    const Case cases[] = {
        {"ordered frames keep their order",
         {{"B1/1", K::Ordered}, {"B1/2", K::Ordered}},
         0,
         "B1/1B1/2"},
        {"a newer speed replaces the waiting one in its place",
         {{"A2/14", K::Drive}, {"B1/5", K::Ordered}, {"A2/28", K::Drive}},
         0,
         "A2/28B1/5"},
        {"speed and steering are two commands",
         {{"A2/14", K::Drive}, {"A3/30", K::Drive}, {"A2/28", K::Drive}},
         0,
         "A2/28A3/30"},
        {"a parameter under a drive code is never replaced",
         {{"A2/50", K::Ordered}, {"A2/14", K::Drive}},
         0,
         "A2/50A2/14"},
        {"a stop drops the drive commands and goes first",
         {{"B1/5", K::Ordered}, {"A2/14", K::Drive}, {"A3/30", K::Drive}, {"A0/0", K::Stop}},
         0,
         "A0/0B1/5"},
        {"one waiting stop is enough", {{"A0/0", K::Stop}, {"A0/0", K::Stop}}, 0, "A0/0"},
        {"drive commands after a stop wait behind it",
         {{"A0/0", K::Stop}, {"A2/14", K::Drive}},
         0,
         "A0/0A2/14"},
        {"a frame partly handed over is finished first",
         {{"A2/14", K::Drive}, {"A2/28", K::Drive}, {"A0/0", K::Stop}},
         2,
         "/14A0/0"},
        {"a speed partly handed over is not replaced",
         {{"A2/14", K::Drive}, {"A2/28", K::Drive}},
         1,
         "2/14A2/28"},
    };
    for (const Case& c : cases) {
        SendQueue q;
        bool first = true;
        for (const Push& p : c.pushes) {
            q.Push(p.frame, p.kind);
            if (first && c.startedBytes > 0) q.Consume(c.startedBytes);
            first = false;
        }
        const std::size_t bytes = q.Bytes();
        const std::string out = Drain(q);
        EXPECT_EQ(out, c.expected) << c.name;
        EXPECT_EQ(bytes, out.size()) << c.name;
    }
}

// Several frames go to the system in one call; what it takes may end inside any of them.
TEST(SendQueue, HandsOverAcrossFrames) {
    SendQueue q;
    for (const char* f : {"A2/14", "B1/5", "B1/6"})
        q.Push(f, SendKind::Ordered);
    char out[16];
    ASSERT_EQ(q.CopyFront(out, 7), 7u);
    EXPECT_EQ(std::string(out, 7), "A2/14B1");
    q.Consume(7); // the first frame and part of the second
    EXPECT_EQ(q.Bytes(), 6u);
    ASSERT_EQ(q.CopyFront(out, sizeof out), 6u);
    EXPECT_EQ(std::string(out, 6), "/5B1/6");
    // The started frame is finished first, even before a stop.
    q.Push("A0/0", SendKind::Stop);
    EXPECT_EQ(Drain(q), "/5A0/0B1/6");
}

// The ways the operator closes the link; each must look like one orderly close to the vehicle.
enum class ClosePath { CloseLink, Reconnect, WindowClosed };

struct CloseCase {
    const char* name;
    ClosePath path;
    std::size_t unreadInput; // telemetry bytes waiting unread at the console when it closes
};

class OrderlyClose : public ::testing::TestWithParam<CloseCase> {};

// A vehicle with a 4 KiB receive buffer that pauses while 138 KB of frames and then "A0/0"
// queue up at the console, and reads again only once the console is closing.
TEST_P(OrderlyClose, TheVehicleGetsEveryFrameThenTheEnd) {
    const CloseCase& c = GetParam();
    LoopbackPeer peer(4, 4096);
    Console console;
    // Queueing the frames may take longer than a stall on a slow machine (Wine under load);
    // the pause here is the vehicle's, not the failure under test.
    console.form.TCPClient.SetWriteStall(60s);
    console.ConnectTo(peer);
    if (c.unreadInput > 0) {
        std::string telemetry;
        while (telemetry.size() < c.unreadInput)
            telemetry += EncodeFrame("01/12.5");
        peer.Send(telemetry.substr(0, c.unreadInput));
    }
    std::string expected;
    for (int i = 0; expected.size() < 138000; ++i) {
        const std::string text = "B1/" + std::to_string(i % 1000);
        expected += Framed(text);
        console.form.SendFrame(text, false);
    }
    console.form.SendFrame("A0/0", false);
    expected += EncodeFrame("A0/0");
    ASSERT_GT(console.form.TCPClient.QueuedBytes(), 0u) << "the vehicle was to fall behind";

    Signal closing;
    LoopbackPeer::Stream got;
    std::thread vehicle([&] {
        closing.Wait();
        got = peer.ReadToEnd();
    });
    closing.Raise();
    switch (c.path) {
    case ClosePath::CloseLink:
        console.form.CloseLink();
        break;
    case ClosePath::Reconnect:
        console.form.BtnReconnectClick(Cid::BtnReconnect);
        break;
    case ClosePath::WindowClosed:
        console.form.FormClose();
        break;
    }
    vehicle.join();
    std::cout << "[ figure ] " << c.name << ": the vehicle got " << got.bytes.size() << " of "
              << expected.size() << " bytes, " << (got.orderly ? "then the end" : "no end") << "\n";
    EXPECT_EQ(got.bytes.size(), expected.size());
    EXPECT_TRUE(got.bytes == expected) << "the frames arrived out of order or damaged";
    EXPECT_TRUE(got.orderly) << "the vehicle saw a reset, not the end of the stream";
    if (c.path == ClosePath::Reconnect) {
        EXPECT_TRUE(console.form.IsLinkUp());
        EXPECT_EQ(console.window.Log().back(), "connect success");
    } else {
        EXPECT_FALSE(console.form.IsLinkUp());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Paths, OrderlyClose,
    ::testing::Values(CloseCase{"CloseLinkNothingUnread", ClosePath::CloseLink, 0},
                      CloseCase{"CloseLinkWithUnreadInput", ClosePath::CloseLink, 1000},
                      CloseCase{"ReconnectWithUnreadInput", ClosePath::Reconnect, 1000},
                      CloseCase{"WindowClosedWithUnreadInput", ClosePath::WindowClosed, 1000}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(OrderlyClose, AVehicleStreamingTelemetryDuringTheCloseGetsEveryFrameThenTheEnd) {
    LoopbackPeer peer;
    Console console;
    console.ConnectTo(peer);
    std::atomic<bool> done{false};
    // The vehicle goes on reporting until it has seen the console's end.
    std::thread reporter([&] {
        const std::string frame = EncodeFrame("01/12.5");
        try {
            while (!done)
                peer.Send(frame);
        } catch (const std::exception&) {
            // the console has gone
        }
    });
    std::string expected;
    for (int i = 0; i < 2000; ++i) {
        const std::string text = "C1/" + std::to_string(i);
        expected += Framed(text);
        console.form.SendFrame(text, false);
    }
    console.form.SendFrame("A0/0", false);
    expected += EncodeFrame("A0/0");
    LoopbackPeer::Stream got;
    std::thread reader([&] { got = peer.ReadToEnd(); });
    console.form.CloseLink();
    reader.join();
    done = true;
    reporter.join();
    EXPECT_TRUE(got.bytes == expected)
        << got.bytes.size() << " of " << expected.size() << " bytes, or not in order";
    EXPECT_TRUE(got.orderly) << "the vehicle saw a reset, not the end of the stream";
}

// A vehicle whose firmware stopped reading: a 1 MB command line cannot go out. Enter must not
// hold the window; the stall ends the link with one timed-out error, and a reconnect works.
TEST(WriteBound, AVehicleThatStopsReadingEndsTheLinkOnceAndAReconnectWorks) {
    LoopbackPeer peer(4, 4096);
    Console console;
    console.ConnectTo(peer);
    console.window.SetText(Cid::EditSend, std::string(1 << 20, 'x'));
    char enter = 13;
    const auto pressed = Clock::now();
    console.form.EditSendKeyPress(Cid::EditSend, enter);
    EXPECT_GT(console.form.TCPClient.QueuedBytes(), 0u) << "Enter waited for the vehicle";
    EXPECT_EQ(console.window.Log().back(), "send: " + std::string(1 << 20, 'x'));

    std::optional<EIdSocketError> error;
    int errors = 0;
    auto tick = [&] {
        try {
            console.form.TimerTimer(Cid::Timer);
        } catch (const EIdSocketError& e) {
            error = e;
            ++errors;
        }
    };
    for (const auto deadline = Clock::now() + 10s; !error && Clock::now() < deadline;)
        tick();
    ASSERT_TRUE(error) << "the stalled write never failed";
    const auto shown = Clock::now() - pressed;
    EXPECT_EQ(error->LastError(), 10060);
    EXPECT_EQ(error->Message(), "Socket Error # 10060\r\nConnection timed out.");
    EXPECT_GE(shown, TIdTCPClient::kWriteStall);
    EXPECT_FALSE(console.form.IsLinkUp());
    for (int i = 0; i < 20; ++i)
        tick(); // quiet from now on
    EXPECT_EQ(errors, 1);
    std::cout << "[ figure ] stalled write shown after "
              << std::chrono::duration_cast<std::chrono::milliseconds>(shown).count() << " ms\n";

    console.form.BtnReconnectClick(Cid::BtnReconnect);
    EXPECT_EQ(console.window.Log().back(), "connect success");
    ASSERT_TRUE(peer.Accept());
    console.form.SendFrame("A0/0", false);
    EXPECT_EQ(peer.Read(6), EncodeFrame("A0/0"));
}

// A vehicle reading slowly while the operator holds 前进 down: the stop goes out ahead of every
// waiting speed command, and every parameter sent meanwhile still arrives, in order. The vehicle
// takes nothing while the key is held, so that it falls behind however fast the console runs.
TEST(StopFirst, TheStopOvertakesWaitingDriveCommandsAndParametersAllArrive) {
    LoopbackPeer peer(4, 4096);
    Console console;
    console.form.TCPClient.SetWriteStall(60s); // the held key may outlast a stall on a slow machine
    console.ConnectTo(peer);
    console.window.SetText(Cid::Edit22, "0");

    std::atomic<bool> stopPressed{false};
    std::atomic<long long> stopSeenAfterUs{-1};
    Clock::time_point pressedAt;
    LoopbackPeer::Stream got;
    Signal keyReleased;
    std::thread vehicle([&] {
        keyReleased.Wait();
        // About 200 KB/s: it takes a while to catch up with a held key.
        for (;;) {
            const std::string chunk = peer.Read(1024, 2s);
            if (chunk.empty()) break;
            got.bytes += chunk;
            if (stopPressed && stopSeenAfterUs < 0 &&
                got.bytes.find(EncodeFrame("A0/0")) != std::string::npos)
                stopSeenAfterUs =
                    std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - pressedAt)
                        .count();
            std::this_thread::sleep_for(5ms);
        }
    });
    std::vector<std::string> parameters;
    for (int i = 0; i < 6400; ++i) {
        console.form.BtnStopClick(Cid::BtnForward);
        if (i % 100 == 0) {
            console.window.SetText(Cid::Edit31, std::to_string(i));
            char enter = 13;
            console.form.Edit21KeyPress(Cid::Edit31, enter);
            parameters.push_back("B1/" + std::to_string(i));
        }
        if (i % 1000 == 0) console.form.TimerTimer(Cid::Timer);
    }
    keyReleased.Raise();
    pressedAt = Clock::now();
    stopPressed = true;
    console.form.BtnStopClick(Cid::BtnStop);
    ASSERT_TRUE(console.TickUntil([&] { return !console.form.TCPClient.HasQueued(); }, 10s));
    console.form.CloseLink();
    vehicle.join();

    const std::vector<std::string> frames = Frames(got.bytes);
    const auto stop = std::find(frames.begin(), frames.end(), "A0/0");
    ASSERT_NE(stop, frames.end()) << "the stop never arrived";
    EXPECT_EQ(std::count(frames.begin(), frames.end(), "A0/0"), 1);
    EXPECT_TRUE(std::none_of(stop, frames.end(), [](const std::string& f) {
        return f.rfind("A2/", 0) == 0;
    })) << "a stale speed command arrived after the stop";
    // The vehicle took nothing while the key was held, so parameters were still waiting.
    EXPECT_TRUE(std::any_of(stop, frames.end(), [](const std::string& f) {
        return f.rfind("B1/", 0) == 0;
    })) << "the stop waited behind the queued frames";
    std::vector<std::string> arrived;
    std::copy_if(frames.begin(), frames.end(), std::back_inserter(arrived),
                 [](const std::string& f) { return f.rfind("B1/", 0) == 0; });
    EXPECT_EQ(arrived, parameters);
    const auto speeds = std::count_if(frames.begin(), frames.end(),
                                      [](const std::string& f) { return f.rfind("A2/", 0) == 0; });
    EXPECT_LT(speeds, 6400) << "waiting speed commands were not merged";
    // Every press is still in the log, as the operator made it.
    const auto& log = console.window.Log();
    EXPECT_EQ(std::count_if(log.begin(), log.end(),
                            [](const std::string& l) { return l.rfind("send: A2/", 0) == 0; }),
              6400);
    std::cout << "[ figure ] stop reached the vehicle " << stopSeenAfterUs / 1000.0
              << " ms after the press; " << speeds << " of 6400 speed commands went out\n";
}

} // namespace
} // namespace poise::test
