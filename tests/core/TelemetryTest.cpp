#include "Console.h"
#include "link/Frame.h"
#include "platform/Exceptions.h"

#include <gtest/gtest.h>

namespace poise::test {
namespace {

using Log = std::vector<Text>;

struct Telemetry : ::testing::Test {
    LoopbackPeer peer;
    Console c;
    void SetUp() override { c.ConnectTo(peer); }
    // Sends the frames in one write and ticks until the last one's marker reaches the log.
    void Deliver(const std::vector<std::string>& texts) {
        Text bytes;
        for (const auto& t : texts)
            bytes += EncodeFrame(t);
        const std::string marker = "18/end" + std::to_string(++markers_);
        peer.Send(bytes + EncodeFrame(marker));
        ASSERT_TRUE(c.TickUntil([&] {
            return !c.window.Log().empty() &&
                   c.window.Log().back() == "receive: 18" + marker.substr(3);
        }));
    }
    int markers_ = 0;
};

TEST_F(Telemetry, ValuesReachTheBoxNamedByTheirCode) {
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
    const Text bad = "02/x" + std::string(1, '\x01') + "\n";
    peer.Send(EncodeFrame("01/a") + bad + EncodeFrame("03/c"));
    ASSERT_TRUE(c.TickUntil([&] { return !c.window.GetText(Cid::Edit01).empty(); }));
    EXPECT_EQ(c.window.GetText(Cid::Edit03), "");
    c.form.TimerTimer(Cid::Timer);
    EXPECT_EQ(c.window.GetText(Cid::Edit03), "c");
    EXPECT_EQ(c.window.GetText(Cid::Edit02), "");
}

TEST_F(Telemetry, EqualValuesDoNotRewriteTheBox) {
    Deliver({"05/1", "05/1", "05/1"});
    Deliver({"05/1"});
    EXPECT_EQ(c.window.TextChanges(Cid::Edit05), 1);
}

TEST_F(Telemetry, AFailureLeavesWhatWasRoutedAndTheTimerRunning) {
    peer.Send(EncodeFrame("01/shown"));
    peer.CloseOrderly();
    ASSERT_TRUE(c.TickUntil([&] { return !c.Shown.empty(); }));
    EXPECT_EQ(c.Shown, Log{"Connection Closed Gracefully."});
    EXPECT_EQ(c.window.GetText(Cid::Edit01), "shown");
    EXPECT_TRUE(c.window.TimerEnabled());
    // The link is down now: ticks are quiet.
    c.form.TimerTimer(Cid::Timer);
    EXPECT_EQ(c.window.Log(), Log{"connect success"});
}

TEST_F(Telemetry, OneTickRoutesABoundedAmount) {
    Text bytes;
    std::size_t count = 0;
    for (int n = 0; count < 3000; ++n) {
        const Text text = "18/" + std::to_string(n);
        if (Checksum(text) == '\n') continue; // would end the line early
        bytes += EncodeFrame(text);
        ++count;
    }
    peer.Send(bytes);
    ASSERT_TRUE(c.TickUntil([&] { return c.window.Log().size() > 1; }));
    EXPECT_LE(c.window.Log().size(), 1u + 1000u);
    EXPECT_TRUE(c.TickUntil([&] { return c.window.Log().size() == 1u + count; }));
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
