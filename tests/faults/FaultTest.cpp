// The console against a vehicle that misbehaves, over real loopback connections: closes, resets,
// a slow drip, an over-long line, a flood, damaged lines, refusals, reconnects and closing the
// window mid-flood. Each case checks that every valid line sent before the fault reaches the
// console exactly once and in order, that the link ends as the rules say with the messages they
// give, and that no descriptor is left open.
#include "ScriptedPeer.h"
#include "Signal.h"
#include "System.h"

#include "MemoryWindow.h"
#include "Unit1.h"
#include "link/Frame.h"
#include "platform/Exceptions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <vector>

namespace poise::faults {
namespace {

using test::Signal;

// The numbered line n, sent under a code that names no box so that it shows in the log as
// "receive: 18<n>". A checksum that would be LF splits the line; such numbers go under "19".
Text NumberedText(int n) {
    Text text = "18/" + std::to_string(n);
    if (Checksum(text) == '\n') text[1] = '9';
    return text;
}
Text Numbered(int n) {
    return EncodeFrame(NumberedText(n));
}
Text NumberedRange(int from, int to) {
    Text out;
    for (int n = from; n < to; ++n)
        out += Numbered(n);
    return out;
}
// The same line with a wrong checksum (never LF, so it stays one line).
Text Damaged(int n) {
    Text line = Numbered(n);
    char& sum = line[line.size() - 2];
    sum = static_cast<char>(sum ^ 1);
    if (sum == '\n') sum = static_cast<char>(sum ^ 3);
    return line;
}
std::vector<int> Range(int from, int to, int step = 1) {
    std::vector<int> v;
    for (int n = from; n < to; n += step)
        v.push_back(n);
    return v;
}

const Text kReset = "Socket Error # 10054\r\nConnection reset by peer.";
const Text kClosed = "Connection Closed Gracefully.";

class Faults : public ::testing::Test {
  protected:
    void SetUp() override { fdsBefore_ = test::OpenHandleCount(); }

    // Every test ends with its peer gone and no descriptor of its own left open.
    void ExpectNoLeak() { EXPECT_EQ(test::OpenHandleCount(), fdsBefore_); }

    void Connect(ScriptedPeer& peer) {
        window_.SetText(Cid::EditIP, "127.0.0.1");
        window_.SetText(Cid::EditPort, std::to_string(peer.Port()));
        form_.BtnReconnectClick(Cid::BtnReconnect);
        ASSERT_TRUE(form_.IsLinkUp()) << "the console could not connect";
        peer.ConsoleConnected();
    }

    // One poll timer tick; an exception leaving it is what the default display would show.
    void Tick() {
        ++ticks_;
        try {
            RaiseTimer(form_, Cid::Timer);
        } catch (const Exception& e) {
            shown_.push_back(e.Message());
        }
    }

    // Ticks until `done` holds or the time is up.
    template <class Done> bool TickUntil(Done done, std::chrono::milliseconds limit = 20s) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (!done()) {
            if (std::chrono::steady_clock::now() >= deadline) return false;
            Tick();
        }
        return true;
    }
    bool TickUntilLinkDown(std::chrono::milliseconds limit = 20s) {
        return TickUntil([this] { return !form_.IsLinkUp(); }, limit);
    }

    // The numbers of the lines that reached the log, in the order they came.
    std::vector<int> Received() const {
        std::vector<int> out;
        for (const Text& line : window_.Log())
            if (line.rfind("receive: 18", 0) == 0 || line.rfind("receive: 19", 0) == 0)
                out.push_back(std::stoi(line.substr(11)));
        return out;
    }

    // The log holds the connection's line and the received lines, nothing else.
    void ExpectLogOnlyReceived() {
        ASSERT_FALSE(window_.Log().empty());
        EXPECT_EQ(window_.Log().front(), "connect success");
        EXPECT_EQ(window_.Log().size(), 1 + Received().size());
    }

    // After the link is down, ticks change nothing and show nothing.
    void ExpectQuietAfter() {
        const auto log = window_.Log();
        const auto shown = shown_;
        for (int i = 0; i < 5; ++i)
            Tick();
        EXPECT_EQ(window_.Log(), log);
        EXPECT_EQ(shown_, shown);
        EXPECT_FALSE(form_.IsLinkUp());
    }

    MemoryWindow window_;
    TForm1 form_{window_};
    std::vector<Text> shown_;
    int ticks_ = 0;

  private:
    int fdsBefore_ = 0;
};

// How the peer ends the connection after the bytes.
enum class End { Orderly, Reset };

struct EndCase {
    const char* name;
    Text tail; // bytes after the 100 valid lines: nothing, or part of a line
    End end;
    std::vector<Text> shown;
};

void PrintTo(const EndCase& c, std::ostream* os) {
    *os << c.name;
}

class PeerEnds : public Faults, public ::testing::WithParamInterface<EndCase> {};

TEST_P(PeerEnds, DeliversEveryLineBeforeTheEndThenReportsItOnce) {
    const EndCase& c = GetParam();
    if (c.end == End::Reset && test::UnderWine()) GTEST_SKIP() << test::kWineReadsAResetAsAClose;
    {
        ScriptedPeer peer([&](PeerConnection& conn, int) {
            if (!conn.Write(NumberedRange(0, 100) + c.tail, 37)) return;
            if (c.end == End::Reset) {
                conn.WaitSent();
                conn.Reset();
            }
        });
        Connect(peer);
        ASSERT_TRUE(TickUntilLinkDown());
        EXPECT_EQ(Received(), Range(0, 100));
        EXPECT_EQ(shown_, c.shown);
        ExpectLogOnlyReceived();
        // Losing the link by the peer's doing leaves the poll timer running.
        EXPECT_TRUE(window_.TimerEnabled());
        ExpectQuietAfter();
        EXPECT_TRUE(peer.WaitDone());
    }
    ExpectNoLeak();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PeerEnds,
    ::testing::Values(EndCase{"OrderlyBetweenLines", "", End::Orderly, {kClosed}},
                      // The partial line is lost without a word.
                      EndCase{"OrderlyInALine", "18/100", End::Orderly, {}},
                      EndCase{"ResetBetweenLines", "", End::Reset, {kReset}},
                      EndCase{"ResetInALine", "18/10", End::Reset, {kReset}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Faults, ReconnectAfterAResetWorksAsFromTheStart) {
    if (test::UnderWine()) GTEST_SKIP() << test::kWineReadsAResetAsAClose;
    {
        ScriptedPeer peer(
            [](PeerConnection& conn, int i) {
                conn.Write(Numbered(i));
                if (i == 0) {
                    conn.WaitSent();
                    conn.Reset();
                } else {
                    conn.WaitConsoleClose();
                }
            },
            2);
        Connect(peer);
        ASSERT_TRUE(TickUntilLinkDown());
        form_.BtnReconnectClick(Cid::BtnReconnect);
        ASSERT_TRUE(form_.IsLinkUp());
        ASSERT_TRUE(TickUntil([&] { return Received().size() == 2; }));
        EXPECT_EQ(window_.Log(), (std::vector<Text>{"connect success", "receive: 180",
                                                    "connect success", "receive: 181"}));
        EXPECT_EQ(shown_, std::vector<Text>{kReset});
        RaiseClose(form_);
        EXPECT_TRUE(peer.WaitDone());
    }
    ExpectNoLeak();
}

TEST_F(Faults, SlowDripOfOneByteEvery6msArrivesWhole) {
    {
        // Each gap outlasts the 5 ms wait, so every line spans many reads.
        ScriptedPeer peer([](PeerConnection& conn, int) {
            conn.NoDelay();
            conn.Write(NumberedRange(0, 4) + Damaged(4) + Numbered(5), 1, 6ms);
        });
        Connect(peer);
        ASSERT_TRUE(TickUntilLinkDown());
        EXPECT_EQ(Received(), (std::vector<int>{0, 1, 2, 3, 5}));
        EXPECT_EQ(shown_, std::vector<Text>{kClosed});
        ExpectLogOnlyReceived();
        ExpectQuietAfter();
    }
    ExpectNoLeak();
}

TEST_F(Faults, TenMegabyteLineBetweenValidOnesIsDroppedAlone) {
    {
        ScriptedPeer peer([](PeerConnection& conn, int) {
            const Text huge(10 << 20, 'x');
            conn.Write(NumberedRange(0, 10)) && conn.Write(huge + "\n", 1 << 16) &&
                conn.Write(NumberedRange(10, 20));
        });
        Connect(peer);
        ASSERT_TRUE(TickUntilLinkDown(60s));
        EXPECT_EQ(Received(), Range(0, 20));
        EXPECT_EQ(shown_, std::vector<Text>{kClosed});
        // Nothing of the long line reached the log.
        ExpectLogOnlyReceived();
    }
    ExpectNoLeak();
}

TEST_F(Faults, FloodArrivesCompleteAndInOrderWithBoxesShowingTheLast) {
    constexpr int kLines = 200000;
    {
        ScriptedPeer peer([](PeerConnection& conn, int) {
            Text all;
            for (int n = 0; n < kLines; ++n) {
                all += Numbered(n);
                all += EncodeFrame("01/" + std::to_string(n));
            }
            conn.Write(all, 1 << 16);
        });
        Connect(peer);
        ASSERT_TRUE(TickUntilLinkDown(60s));
        EXPECT_EQ(Received(), Range(0, kLines));
        EXPECT_EQ(window_.GetText(Cid::Edit01), std::to_string(kLines - 1));
        EXPECT_EQ(shown_, std::vector<Text>{kClosed});
    }
    ExpectNoLeak();
}

// A burst in which every round carries several values for one box, a value for a parameter box
// and a line that names no box. Within a tick only the last value of a box is written; a box
// the operator focuses in the middle of the burst keeps the typed text for as long as it has
// the focus and follows the vehicle again once it has lost it; every log line comes once and in
// order.
TEST_F(Faults, ABurstCoalescesPerTickAndAFocusChangeInItHolds) {
    constexpr int kRounds = 60000;
    {
        // The burst comes in thirds, the second while the box has the focus and the last after
        // it left, however many rounds one tick of a loaded machine takes.
        Signal focused, left;
        ScriptedPeer peer([&](PeerConnection& conn, int) {
            for (int third = 0; third < 3; ++third) {
                if (third == 1 && !focused.Wait(60s)) return;
                if (third == 2 && !left.Wait(60s)) return;
                Text all;
                for (int n = third * kRounds / 3; n < (third + 1) * kRounds / 3; ++n) {
                    const Text v = std::to_string(n);
                    all +=
                        EncodeFrame("01/a" + v) + EncodeFrame("22/" + v) + EncodeFrame("01/b" + v);
                    all += Numbered(n) + EncodeFrame("01/" + v);
                }
                conn.Write(all, 1 << 16);
            }
        });
        Connect(peer);
        ASSERT_TRUE(
            TickUntil([&] { return Received().size() >= kRounds / 3 || !form_.IsLinkUp(); }));
        ASSERT_TRUE(form_.IsLinkUp());
        window_.SetFocus(Cid::Edit22);
        window_.SetText(Cid::Edit22, "typed");
        focused.Raise();
        while (Received().size() < 2 * kRounds / 3 && form_.IsLinkUp()) {
            Tick();
            ASSERT_EQ(window_.GetText(Cid::Edit22), "typed");
        }
        ASSERT_TRUE(form_.IsLinkUp());
        window_.SetFocus(std::nullopt);
        left.Raise();
        ASSERT_TRUE(TickUntilLinkDown(60s));
        EXPECT_EQ(Received(), Range(0, kRounds));
        ExpectLogOnlyReceived();
        EXPECT_EQ(window_.GetText(Cid::Edit01), std::to_string(kRounds - 1));
        EXPECT_EQ(window_.GetText(Cid::Edit22), std::to_string(kRounds - 1));
        // Three values a round for Edit01, at most one write a tick.
        EXPECT_LE(window_.TextChanges(Cid::Edit01), ticks_);
        EXPECT_EQ(shown_, std::vector<Text>{kClosed});
    }
    ExpectNoLeak();
}

TEST_F(Faults, HalfTheChecksumsWrongDropsExactlyThoseLines) {
    constexpr int kLines = 2000;
    {
        ScriptedPeer peer([](PeerConnection& conn, int) {
            Text all;
            for (int n = 0; n < kLines; ++n)
                all += (n % 2 ? Damaged(n) : Numbered(n));
            conn.Write(all, 1000);
        });
        Connect(peer);
        ASSERT_TRUE(TickUntilLinkDown());
        EXPECT_EQ(Received(), Range(0, kLines, 2));
        EXPECT_EQ(shown_, std::vector<Text>{kClosed});
        ExpectLogOnlyReceived();
    }
    ExpectNoLeak();
}

TEST_F(Faults, RefusedConnectionShowsOnlyAsConnectFailure) {
    window_.SetText(Cid::EditIP, "127.0.0.1");
    window_.SetText(Cid::EditPort, std::to_string(UnusedPort()));
    form_.BtnReconnectClick(Cid::BtnReconnect);
    EXPECT_FALSE(form_.IsLinkUp());
    EXPECT_FALSE(window_.TimerEnabled());
    EXPECT_EQ(window_.Log(), std::vector<Text>{"connect failure"});
    ExpectQuietAfter();
    EXPECT_TRUE(shown_.empty());
    ExpectNoLeak();
}

TEST_F(Faults, ThousandReconnectsInARow) {
    constexpr int kTimes = 1000;
    std::atomic<int> orderlyCloses{0};
    {
        ScriptedPeer peer(
            [&](PeerConnection& conn, int i) {
                // Left unread when the console reconnects: never delivered.
                if (conn.Write(Numbered(i) + Numbered(100000 + i)) && conn.WaitConsoleClose())
                    ++orderlyCloses;
            },
            kTimes);
        window_.SetText(Cid::EditIP, "127.0.0.1");
        window_.SetText(Cid::EditPort, std::to_string(peer.Port()));
        std::vector<Text> expected;
        for (int i = 0; i < kTimes; ++i) {
            RaiseClick(form_, Cid::BtnReconnect);
            ASSERT_TRUE(form_.IsLinkUp()) << "attempt " << i;
            // Take exactly the first line of this connection.
            const auto deadline = std::chrono::steady_clock::now() + 10s;
            Text item;
            while (item.empty() && std::chrono::steady_clock::now() < deadline)
                item = form_.ReadFrame();
            ASSERT_EQ(item, NumberedText(i).erase(2, 1)) << "attempt " << i;
        }
        RaiseClose(form_);
        EXPECT_TRUE(peer.WaitDone(30s));
        EXPECT_EQ(peer.Accepted(), kTimes);
        EXPECT_EQ(orderlyCloses, kTimes);
        EXPECT_EQ(std::count(window_.Log().begin(), window_.Log().end(), "connect success"),
                  kTimes);
        EXPECT_EQ(window_.Log().size(), static_cast<std::size_t>(kTimes));
        EXPECT_TRUE(shown_.empty());
    }
    ExpectNoLeak();
}

TEST_F(Faults, ClosingTheWindowDuringAFlood) {
    std::atomic<bool> peerStopped{false};
    {
        ScriptedPeer peer([&](PeerConnection& conn, int) {
            // Writes until the console goes away.
            Text block;
            for (int n = 0; n < 1000; ++n)
                block += EncodeFrame("01/" + std::to_string(n));
            int sent = 0;
            while (conn.Write(NumberedRange(sent, sent + 100) + block))
                sent += 100;
            peerStopped = true;
        });
        Connect(peer);
        ASSERT_TRUE(TickUntil([&] { return Received().size() >= 5000; }));
        RaiseClose(form_);
        EXPECT_FALSE(form_.IsLinkUp());
        const std::vector<int> got = Received();
        EXPECT_EQ(got, Range(0, static_cast<int>(got.size())));
        ExpectLogOnlyReceived();
        ExpectQuietAfter();
        EXPECT_TRUE(shown_.empty());
        EXPECT_TRUE(peer.WaitDone());
        EXPECT_TRUE(peerStopped);
    }
    ExpectNoLeak();
}

} // namespace
} // namespace poise::faults
