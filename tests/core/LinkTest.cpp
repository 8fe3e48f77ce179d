/*
 * Drives the form's connection handling against a loopback peer: connecting, reconnecting,
 * closing, and reading what arrives. Each test sets host and port texts in the window or calls
 * ConnectTo, triggers a form method, and then judges the result by the link state, the timer and
 * the log lines, often with the peer's view of the connection too. A connection has to be accepted
 * at the peer before frames can be exchanged over it, which is why Accept follows a successful
 * reconnect.
 */
#include "Console.h"
#include "link/Frame.h"
#include "platform/Exceptions.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace poise::test {
namespace {

using Log = std::vector<Text>;

// The 45 aligned components are the boxes named Edit plus two digits; the address, port, send box
// and memo are checked separately to stay as they were.
TEST(FormCreate, RightAlignsExactlyTheNumberedBoxes) {
    Console c;
    int aligned = 0;
    for (const auto& def : Components())
        if (c.window.IsRightAligned(def.Id)) ++aligned;
    EXPECT_EQ(aligned, 45);
    for (Cid id : {Cid::Edit00, Cid::Edit17, Cid::Edit81, Cid::Edit21, Cid::Edit56, Cid::Edit93})
        EXPECT_TRUE(c.window.IsRightAligned(id)) << Def(id).Name;
    for (Cid id : {Cid::EditIP, Cid::EditPort, Cid::EditSend, Cid::MemoReceive})
        EXPECT_FALSE(c.window.IsRightAligned(id)) << Def(id).Name;
    EXPECT_FALSE(c.form.IsDragging());
    EXPECT_TRUE(c.form.GetCommBuffer().empty());
    // At rest: nothing connected, nothing running, nothing logged.
    EXPECT_FALSE(c.form.IsLinkUp());
    EXPECT_FALSE(c.window.TimerEnabled());
    EXPECT_TRUE(c.window.Log().empty());
}

TEST(TryConnect, SuccessLogsAndStartsTheTimer) {
    LoopbackPeer peer;
    Console c;
    c.ConnectTo(peer);
    EXPECT_EQ(c.window.Log(), Log{"connect success"});
    EXPECT_TRUE(c.window.TimerEnabled());
    // Connected: a further attempt does nothing at all.
    c.form.TryConnect();
    EXPECT_EQ(c.window.Log(), Log{"connect success"});
    // A second connection would turn up at the listener; waiting 50 ms without one shows that the
    // repeated call did not even try.
    EXPECT_FALSE(peer.Accept(std::chrono::milliseconds(50)));
}

TEST(TryConnect, RefusedLogsFailureAndStopsTheTimer) {
    Console c;
    // The timer is switched on beforehand so that finding it off at the end proves the failed
    // attempt stopped it.
    c.window.SetTimerEnabled(true);
    c.window.SetText(Cid::EditIP, "127.0.0.1");
    c.window.SetText(Cid::EditPort, std::to_string(UnusedPort()));
    c.form.TryConnect();
    EXPECT_FALSE(c.form.IsLinkUp());
    EXPECT_EQ(c.window.Log(), Log{"connect failure"});
    EXPECT_FALSE(c.window.TimerEnabled());
}

// The host name matches in any letter case, and a dotted address may have leading zeros. Each
// round needs a new Console, because a connected form ignores TryConnect, and accepting each
// connection clears the listener's queue for the next.
TEST(TryConnect, HostTexts) {
    LoopbackPeer peer;
    for (const char* host : {"LocalHost", "localhost", "LOCALHOST", "127.0.0.1", "127.000.0.1"}) {
        Console c;
        c.window.SetText(Cid::EditIP, host);
        c.window.SetText(Cid::EditPort, peer.PortText());
        c.form.TryConnect();
        EXPECT_TRUE(c.form.IsLinkUp()) << host;
        EXPECT_TRUE(peer.Accept()) << host;
    }
}

TEST(TryConnect, FailedLookupIsAFailedAttempt) {
    Console c;
    std::vector<Text> asked;
    c.form.TCPClient.SetResolver([&](const Text& host) -> std::optional<std::uint32_t> {
        asked.push_back(host);
        return std::nullopt;
    });
    for (const char* host :
         {"vehicle.invalid", "", "256.1.1.1", "1.2.3", "1.2.3.4.5", " 127.0.0.1"}) {
        c.window.SetText(Cid::EditIP, host);
        c.form.TryConnect();
        EXPECT_FALSE(c.form.IsLinkUp()) << host;
    }
    // Only texts that are not an address go to the lookup, unchanged.
    EXPECT_EQ(asked, (Log{"vehicle.invalid", "", "256.1.1.1", "1.2.3", "1.2.3.4.5", " 127.0.0.1"}));
    // One line for each of the six attempts: a failed lookup is logged just like a refused
    // connection and raises nothing to the caller.
    EXPECT_EQ(c.window.Log().size(), 6u);
}

TEST(TryConnect, ResolvedNameConnects) {
    LoopbackPeer peer;
    Console c;
    c.form.TCPClient.SetResolver([](const Text& host) -> std::optional<std::uint32_t> {
        if (host == "vehicle") return 0x7F000001u;
        return std::nullopt;
    });
    c.window.SetText(Cid::EditIP, "vehicle");
    c.window.SetText(Cid::EditPort, peer.PortText());
    c.form.TryConnect();
    EXPECT_TRUE(c.form.IsLinkUp());
}

std::string Hex(int v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%X", v);
    return buf;
}

// Leading spaces are accepted and trailing ones are not. A number that fits 32 bits is cut to its
// low 16: for port 8090, both 73626 and -188518 lead back to 8090. 2147483648 is already too large
// to convert, so it fails before any cutting.
TEST(TryConnect, PortTexts) {
    LoopbackPeer peer;
    const int p = peer.Port();
    struct Case {
        std::string text;
        bool connects;
    };
    const Case cases[] = {
        {"", false},
        {"abc", false},
        {" " + std::to_string(p), true},
        {std::to_string(p) + " ", false},
        {"$" + Hex(p), true},
        {"0x" + Hex(p), true},
        {"x" + Hex(p), true},
        {"+" + std::to_string(p), true},
        {std::to_string(65536 + p), true},     // only the low 16 bits count
        {std::to_string(p - 65536 * 3), true}, // negative, same low bits
        {"4294967296", false},                 // outside 32 bits
        {"2147483648", false},
        {"12 34", false},
        {"-$10", false},
    };
    for (const auto& tc : cases) {
        Console c;
        c.window.SetText(Cid::EditIP, "127.0.0.1");
        c.window.SetText(Cid::EditPort, tc.text);
        c.form.TryConnect();
        EXPECT_EQ(c.form.IsLinkUp(), tc.connects) << "port text '" << tc.text << "'";
        EXPECT_EQ(c.window.Log(), Log{tc.connects ? "connect success" : "connect failure"})
            << tc.text;
        if (tc.connects) {
            EXPECT_TRUE(peer.Accept()) << tc.text;
        }
    }
}

// Host and port are taken over separately. "80 80" cannot be converted, so the port stays 1234
// while the new host is kept, and the conversion error ends as a log line instead of escaping from
// TryConnect.
TEST(TryConnect, UnreadablePortKeepsTheOldPortAndTakesTheNewHost) {
    Console c;
    c.form.TCPClient.Port = 1234;
    c.window.SetText(Cid::EditIP, "10.9.8.7");
    c.window.SetText(Cid::EditPort, "80 80");
    c.form.TryConnect();
    EXPECT_EQ(c.form.TCPClient.Host, "10.9.8.7");
    EXPECT_EQ(c.form.TCPClient.Port, 1234);
    EXPECT_EQ(c.window.Log(), Log{"connect failure"});
}

TEST(StrToInt, Conversions) {
    // The smallest value is written as -2147483647 - 1 because 2147483648 alone does not fit an
    // int literal.
    const std::pair<const char*, std::int32_t> good[] = {{"0", 0},
                                                         {"8090", 8090},
                                                         {"  -1", -1},
                                                         {"+7", 7},
                                                         {"$1F9A", 0x1F9A},
                                                         {"0x1f9a", 0x1F9A},
                                                         {"X10", 16},
                                                         {"2147483647", 2147483647},
                                                         {"-2147483648", -2147483647 - 1},
                                                         {"$7FFFFFFF", 2147483647},
                                                         {"007", 7}};
    for (auto [text, value] : good)
        EXPECT_EQ(StrToInt(text), value) << text;
    // Only leading spaces are skipped, not a tab. Hexadecimal obeys the same signed limit:
    // $7FFFFFFF passes and $80000000 is refused rather than wrapping to a negative number. Digits
    // outside ASCII are refused too.
    for (const char* text : {"", " ", "1 ", "\t1", "1.0", "0x", "$", "--1", "+-1", "2147483648",
                             "-2147483649", "$80000000", "1e3", "٣"}) {
        try {
            StrToInt(text);
            ADD_FAILURE() << "accepted '" << text << "'";
        } catch (const EConvertError& e) {
            // The message quotes the text exactly as given, spaces included, so a converter that
            // trims its input has to keep the original for the error.
            EXPECT_EQ(e.Message(), "'" + std::string(text) + "' is not a valid integer value");
        }
    }
}

TEST(Reconnect, WhileConnectedClosesFirstAndLogsOneLine) {
    LoopbackPeer peer;
    Console c;
    c.ConnectTo(peer);
    c.form.BtnReconnectClick(Cid::BtnReconnect);
    // The old connection must end before the new one is accepted. Closing writes no log line of
    // its own, hence just one more "connect success".
    EXPECT_TRUE(peer.SeesOrderlyClose());
    EXPECT_TRUE(peer.Accept());
    EXPECT_TRUE(c.form.IsLinkUp());
    // The extra parentheses keep the macro from splitting the braced list at its comma.
    EXPECT_EQ(c.window.Log(), (Log{"connect success", "connect success"}));
}

TEST(Reconnect, FailingAfterAWorkingLinkStopsTheTimer) {
    LoopbackPeer peer;
    Console c;
    c.ConnectTo(peer);
    // With the listener gone the reconnect is refused. The timer was running from the first
    // connect, so the check below shows that the failure stopped it.
    peer.StopListening();
    c.form.BtnReconnectClick(Cid::BtnReconnect);
    EXPECT_FALSE(c.form.IsLinkUp());
    EXPECT_FALSE(c.window.TimerEnabled());
    EXPECT_EQ(c.window.Log(), (Log{"connect success", "connect failure"}));
}

TEST(CloseLink, LeavesTheTimerAndNeverDeliversUnreadInput) {
    LoopbackPeer peer;
    Console c;
    c.ConnectTo(peer);
    peer.SendFrame("18/stale");
    // Let the bytes reach the console's socket before it closes.
    ASSERT_TRUE(c.TickUntil([&] { return c.window.Log().size() == 2; }));
    // No tick runs between this frame and the close, so the form never reads it. It must not
    // surface after the reconnect either: the fourth log line has to be the fresh frame.
    peer.SendFrame("18/unread");
    c.form.CloseLink();
    EXPECT_TRUE(peer.SeesOrderlyClose());
    // Closing leaves the timer running, unlike a failed connect, so a tick with the link down has
    // to be harmless.
    EXPECT_TRUE(c.window.TimerEnabled());
    c.form.TimerTimer(Cid::Timer); // link down: nothing
    c.form.BtnReconnectClick(Cid::BtnReconnect);
    ASSERT_TRUE(peer.Accept());
    peer.SendFrame("18/fresh");
    ASSERT_TRUE(c.TickUntil([&] { return c.window.Log().size() == 4; }));
    EXPECT_EQ(c.window.Log(),
              (Log{"connect success", "receive: 18stale", "connect success", "receive: 18fresh"}));
}

TEST(CloseLink, BufferedLinesAreNotDeliveredAfterTheNextConnect) {
    LoopbackPeer peer;
    Console c;
    c.ConnectTo(peer);
    // Two lines in one read: the first is taken, the second waits in the input buffer.
    peer.Send(EncodeFrame("18/one") + EncodeFrame("18/two"));
    ASSERT_TRUE(c.TickUntil([&] { return !c.form.ReadFrame().empty(); }));
    c.form.CloseLink();
    c.form.TryConnect();
    ASSERT_TRUE(peer.Accept());
    // The second line was already in the console's own buffer, out of reach of closing the socket.
    // It has to be discarded separately, or it would pass for input from the new connection.
    EXPECT_TRUE(c.form.ReadFrame().empty());
}

// A tick says whether it read anything: one that read nothing leaves a quiet link to be waited
// on; one that read part of a line, or a whole one, does not.
TEST(QuietLink, ATickTellsWhetherItReadAnything) {
    LoopbackPeer peer;
    Console c;
    c.ConnectTo(peer);
    const Dispatcher dispatch = [&](const std::function<void(TForm1&)>& event) {
        event(c.form);
        return true;
    };
    // Arrival over loopback takes an unknown time, so quiet ticks are repeated, up to 1000 of
    // them, until one reports that it read something.
    const auto tickUntilRead = [&] {
        for (int i = 0; i < 1000; ++i)
            if (!TickFindsTheLinkQuiet(c.form, dispatch)) return true;
        return false;
    };
    EXPECT_TRUE(TickFindsTheLinkQuiet(c.form, dispatch));
    EXPECT_EQ(c.form.TCPClient.WaitSocket(), c.form.TCPClient.Handle());
    peer.Send("02/7");
    ASSERT_TRUE(tickUntilRead());
    // While part of a line is held there is no socket to wait on, so the caller keeps ticking;
    // once the line is complete and taken, the real handle is offered again.
    EXPECT_EQ(c.form.TCPClient.WaitSocket(), net::kNoSocket); // half a line in hand
    // The checksum byte and the line feed complete the frame begun above. Code 02 then puts its
    // value 7 into Edit02.
    peer.Send(std::string(1, static_cast<char>(Checksum("02/7"))) + "\n");
    ASSERT_TRUE(tickUntilRead());
    EXPECT_EQ(c.window.GetText(Cid::Edit02), "7");
    EXPECT_TRUE(TickFindsTheLinkQuiet(c.form, dispatch));
    EXPECT_EQ(c.form.TCPClient.WaitSocket(), c.form.TCPClient.Handle());
}

TEST(FormClose, ClosesAConnectedLinkInOrder) {
    LoopbackPeer peer;
    Console c;
    c.ConnectTo(peer);
    c.form.FormClose();
    EXPECT_FALSE(c.form.IsLinkUp());
    EXPECT_TRUE(peer.SeesOrderlyClose());
    // Closing a form that never connected must be harmless and leave the log empty.
    Console idle;
    idle.form.FormClose();
    EXPECT_FALSE(idle.form.IsLinkUp());
    EXPECT_TRUE(idle.window.Log().empty());
}

TEST(TryConnect, UnansweredConnectGivesUpAtItsBound) {
    // A listener whose queue is full leaves further handshakes unanswered.
    LoopbackPeer peer(0);
    // All three consoles live to the end of the test, so the fillers' connections keep occupying
    // the queue while c makes its attempt.
    Console filler1, filler2, c;
    for (Console* f : {&filler1, &filler2}) {
        f->window.SetText(Cid::EditIP, "127.0.0.1");
        f->window.SetText(Cid::EditPort, peer.PortText());
        // The fillers may go unanswered themselves, so they get the short bound as well. Their
        // outcome is not checked, since systems differ in how many handshakes they answer beyond
        // the stated queue length.
        f->form.TCPClient.SetConnectTimeoutMs(300);
        f->form.TryConnect();
    }
    c.window.SetText(Cid::EditIP, "127.0.0.1");
    c.window.SetText(Cid::EditPort, peer.PortText());
    c.form.TCPClient.SetConnectTimeoutMs(300);
    c.form.TryConnect();
    if (c.form.IsLinkUp()) GTEST_SKIP() << "this system answered a handshake beyond the queue";
    EXPECT_EQ(c.window.Log(), Log{"connect failure"});
}

} // namespace
} // namespace poise::test
