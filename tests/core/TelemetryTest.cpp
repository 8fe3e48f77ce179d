/*
 * Feeds frames to the form and lets its timer handler route them: a value goes to the box its code
 * names, and a code without a box goes to the log. A tick ends at an empty frame, at a failure or
 * at a bound of its own, and within it a box is written once, with the last of its values. Over a
 * real socket the split of lines into ticks is not known, so those tests wait for a marker or a
 * state, while tests that count writes per tick use a source in memory.
 */
#include "Console.h"
#include "link/Frame.h"
#include "platform/Exceptions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <memory>

namespace poise::test {
namespace {

using Log = std::vector<Text>;

Text Frames(const std::vector<std::string>& texts) {
    Text bytes;
    for (const auto& t : texts)
        bytes += EncodeFrame(t);
    return bytes;
}

struct Telemetry : ::testing::Test {
    LoopbackPeer peer;
    Console c;
    void SetUp() override { c.ConnectTo(peer); }
    // Sends the frames in one write and ticks until the last one's marker reaches the log.
    void Deliver(const std::vector<std::string>& texts) {
        // Code 18 has no box, so the marker lands in the log: "18/end1" shows as "receive:
        // 18end1". The running number keeps the marker of an earlier call from ending the wait too
        // soon.
        const std::string marker = "18/end" + std::to_string(++markers_);
        peer.Send(Frames(texts) + EncodeFrame(marker));
        // A timeout here leaves just this helper; the calling test goes on to its own checks.
        ASSERT_TRUE(c.TickUntil([&] {
            return !c.window.Log().empty() &&
                   c.window.Log().back() == "receive: 18" + marker.substr(3);
        }));
    }
    int markers_ = 0;
};

TEST_F(Telemetry, ValuesReachTheBoxNamedByTheirCode) {
    // The code is matched without regard to case, as "ip" here and "IP" below both reach the
    // address box.
    Deliver({"01/12.5", "81/1", "22/140", "56/x y", "ip/10.1.2.3", "00/5", "00/6", "17/"});
    EXPECT_EQ(c.window.GetText(Cid::Edit01), "12.5");
    EXPECT_EQ(c.window.GetText(Cid::Edit81), "1");
    EXPECT_EQ(c.window.GetText(Cid::Edit22), "140");
    EXPECT_EQ(c.window.GetText(Cid::Edit56), "x y");
    EXPECT_EQ(c.window.GetText(Cid::EditIP), "10.1.2.3");
    EXPECT_EQ(c.window.GetText(Cid::Edit00), "6"); // the later of two wins
    EXPECT_EQ(c.window.GetText(Cid::Edit17), "");
    Deliver({"IP/127.0.0.9", "01/"});
    EXPECT_EQ(c.window.GetText(Cid::EditIP), "127.0.0.9");
    EXPECT_EQ(c.window.GetText(Cid::Edit01), ""); // an empty value empties its box
}

TEST_F(Telemetry, CodesWithoutABoxGoToTheLog) {
    Deliver({"18/7", "99/a/b", "PO/rt", std::string("\x80\xFF/\0z", 5)});
    const Log& log = c.window.Log();
    ASSERT_GE(log.size(), 5u);
    // Position 0 holds the connect message. Just the first slash is removed, so "99/a/b" keeps its
    // second one, and a zero byte in a value does not cut it short.
    EXPECT_EQ(Log(log.begin() + 1, log.begin() + 5),
              (Log{"receive: 187", "receive: 99a/b", "receive: POrt",
                   "receive: " + std::string("\x80\xFF\0z", 4)}));
    EXPECT_EQ(c.window.GetText(Cid::EditPort), peer.PortText()); // "PO" names no box
}

TEST_F(Telemetry, AFocusedBoxKeepsTheOperatorsText) {
    c.window.SetFocus(Cid::Edit22);
    c.window.SetText(Cid::Edit22, "typed");
    Deliver({"22/5", "23/7"});
    EXPECT_EQ(c.window.GetText(Cid::Edit22), "typed");
    EXPECT_EQ(c.window.GetText(Cid::Edit23), "7");
    c.window.SetFocus(std::nullopt);
    Deliver({"22/9"});
    EXPECT_EQ(c.window.GetText(Cid::Edit22), "9"); // the dropped value is not kept
}

TEST_F(Telemetry, ABadLineEndsTheTickAndTheRestComeNext) {
    // The byte 0x01 stands where the checksum belongs and does not match, so ReadFrame consumes
    // the line and returns an empty text, which the tick takes as its end.
    const Text bad = "02/x" + std::string(1, '\x01') + "\n";
    peer.Send(EncodeFrame("01/a") + bad + EncodeFrame("03/c"));
    ASSERT_TRUE(c.TickUntil([&] { return !c.window.GetText(Cid::Edit01).empty(); }));
    EXPECT_EQ(c.window.GetText(Cid::Edit03), "");
    // One tick must be enough, since the bad line is already consumed and the good one comes next.
    c.form.TimerTimer(Cid::Timer);
    EXPECT_EQ(c.window.GetText(Cid::Edit03), "c");
    EXPECT_EQ(c.window.GetText(Cid::Edit02), "");
}

TEST_F(Telemetry, EqualValuesDoNotRewriteTheBox) {
    Deliver({"05/1", "05/1", "05/1"});
    Deliver({"05/1"});
    // The second delivery counts as well: a value equal to the text already in the box is not
    // written, even in a later tick.
    EXPECT_EQ(c.window.TextChanges(Cid::Edit05), 1);
}

TEST_F(Telemetry, AFailureLeavesWhatWasRoutedAndTheTimerRunning) {
    peer.Send(EncodeFrame("01/shown"));
    peer.CloseOrderly();
    ASSERT_TRUE(c.TickUntil([&] { return !c.Shown.empty(); }));
    EXPECT_EQ(c.Shown, Log{"Connection Closed Gracefully."});
    EXPECT_EQ(c.window.GetText(Cid::Edit01), "shown");
    // A failed tick must not stop the timer, as ticks with the link down do no harm.
    EXPECT_TRUE(c.window.TimerEnabled());
    // The link is down now: ticks are quiet.
    c.form.TimerTimer(Cid::Timer);
    EXPECT_EQ(c.window.Log(), Log{"connect success"});
}

// Bytes handed to the client as if they were waiting in its socket: each tick finds what was
// queued before it, and nothing more until the next push. The end closes the link.
class QueuedBytes final : public ByteSource {
  public:
    // A chunk must not be empty: Receive would return 0 for it, which the client takes as the end
    // of the link.
    void Push(const Text& bytes) { chunks_.push_back(bytes); }
    void Close() { closed_ = true; }
    // The time to wait is ignored. A closed queue counts as readable so that the client goes on to
    // Receive and gets the 0 that marks the end.
    bool WaitReadable(int) override { return !chunks_.empty() || closed_; }
    std::size_t Receive(char* buffer, std::size_t capacity) override {
        if (chunks_.empty()) return 0;
        Text& front = chunks_.front();
        const std::size_t n = std::min(capacity, front.size());
        std::copy_n(front.data(), n, buffer);
        front.erase(0, n);
        if (front.empty()) chunks_.pop_front();
        return n;
    }

  private:
    std::deque<Text> chunks_;
    bool closed_ = false;
};

struct TelemetryInOneTick : ::testing::Test {
    MemoryWindow window;
    TForm1 form{window};
    // The client owns the source; this pointer just lets a test push bytes and is valid only as
    // long as the client keeps it.
    QueuedBytes* link = nullptr;
    void SetUp() override {
        auto source = std::make_unique<QueuedBytes>();
        link = source.get();
        form.TCPClient.ConnectTo(std::move(source));
    }
};

TEST_F(TelemetryInOneTick, OnlyTheLastValueOfABoxIsWritten) {
    // Box 05 gets 1, 2, 3, 3 and box 06 gets x, y, yet one write each is expected. The log lines
    // in between are not merged and keep their order.
    link->Push(Frames({"05/1", "18/a", "05/2", "06/x", "05/3", "19/b", "06/y", "05/3"}));
    form.TimerTimer(Cid::Timer);
    EXPECT_EQ(window.GetText(Cid::Edit05), "3");
    EXPECT_EQ(window.GetText(Cid::Edit06), "y");
    EXPECT_EQ(window.TextChanges(Cid::Edit05), 1);
    EXPECT_EQ(window.TextChanges(Cid::Edit06), 1);
    EXPECT_EQ(window.Log(), (Log{"receive: 18a", "receive: 19b"}));
    // A focused box drops every value of the tick; the others still take theirs.
    window.SetFocus(Cid::Edit05);
    link->Push(Frames({"05/4", "06/z", "05/5"}));
    form.TimerTimer(Cid::Timer);
    EXPECT_EQ(window.GetText(Cid::Edit05), "3");
    EXPECT_EQ(window.GetText(Cid::Edit06), "z");
}

TEST_F(TelemetryInOneTick, AFailureShowsWhatCameBeforeIt) {
    link->Push(Frames({"01/a", "01/shown", "18/x"}));
    link->Close();
    // The boxes must be written before the exception leaves the tick, or the last values ahead of
    // the close would be lost.
    EXPECT_THROW(form.TimerTimer(Cid::Timer), EIdConnClosedGracefully);
    EXPECT_EQ(window.GetText(Cid::Edit01), "shown");
    EXPECT_EQ(window.Log(), Log{"receive: 18x"});
}

// Lines that are already waiting whenever the client looks, numbered from 0 up to a limit.
class EndlessLines final : public ByteSource {
  public:
    explicit EndlessLines(int limit) : limit_(limit) {}
    bool WaitReadable(int) override { return true; }
    std::size_t Receive(char* buffer, std::size_t capacity) override {
        // Makes as many lines as the caller can take. Once the limit is reached and the rest
        // handed out, Receive returns 0 and the link closes.
        while (pending_.size() < capacity && next_ < limit_) {
            // Every thousandth line goes to the log, the others to one box.
            const int n = next_++;
            Text text = (n % 1000 ? "01/" : "99/") + std::to_string(n);
            // A checksum equal to LF would end the line early. The added space changes the
            // checksum, and stoi ignores it when the number is read back.
            if (Checksum(text) == '\n') text += ' ';
            pending_ += EncodeFrame(text);
        }
        const std::size_t n = std::min(capacity, pending_.size());
        std::copy_n(pending_.data(), n, buffer);
        pending_.erase(0, n);
        return n;
    }

  private:
    int limit_;
    int next_ = 0;
    Text pending_;
};

TEST(TelemetryFlood, ATickEndsWhileLinesKeepComingAndTheNextGoesOn) {
    constexpr int kLines = 1000000;
    MemoryWindow window;
    TForm1 form{window};
    form.TCPClient.ConnectTo(std::make_unique<EndlessLines>(kLines));
    form.TimerTimer(Cid::Timer);
    // One tick could not take a million lines: it stopped with lines still coming.
    ASSERT_FALSE(window.GetText(Cid::Edit01).empty());
    // The last line is 999999, which is no multiple of 1000 and so belongs to the box.
    EXPECT_LT(std::stoi(window.GetText(Cid::Edit01)), kLines - 1);
    int ticks = 1;
    while (form.IsLinkUp()) {
        try {
            form.TimerTimer(Cid::Timer);
        } catch (const EIdConnClosedGracefully&) {
        }
        // Bounds the loop, so ticks that make no progress fail the test instead of hanging it.
        ASSERT_LT(++ticks, kLines);
    }
    EXPECT_EQ(std::stoi(window.GetText(Cid::Edit01)), kLines - 1);
    ASSERT_EQ(window.Log().size(), std::size_t(kLines / 1000));
    // "receive: 99" is 11 characters long, and the number follows it. Entry i must be i * 1000,
    // which shows that no logged line was lost or moved between ticks.
    for (std::size_t i = 0; i < window.Log().size(); ++i)
        EXPECT_EQ(std::stoi(window.Log()[i].substr(11)), static_cast<int>(i * 1000));
}

TEST(TelemetryLinkDown, TicksChangeNothing) {
    Console c;
    c.window.SetTimerEnabled(true);
    for (int i = 0; i < 3; ++i)
        c.form.TimerTimer(Cid::Timer);
    EXPECT_TRUE(c.window.Log().empty());
    EXPECT_TRUE(c.window.TimerEnabled());
}

} // namespace
} // namespace poise::test
