/*
 * Tests reading and sending frames at two levels. The LineRead tests drive a LineReader straight
 * from a scripted byte source, so gaps and piece boundaries are exact and no real time passes in
 * the source. The ReadFrame and SendFrame tests go through a Console, joined either to a
 * LoopbackPeer or to the same scripted source, and check what each call returns, what reaches the
 * log and whether the link is still up. In both, a read that finds no complete line gives up and a
 * later one goes on from the bytes kept, so many tests call again until a result or a deadline
 * comes.
 */
#include "Console.h"
#include "System.h"
#include "link/Frame.h"
#include "link/LineReader.h"
#include "platform/Exceptions.h"

#include <gtest/gtest.h>

#include <deque>
#include <thread>

namespace poise::test {
namespace {

using Log = std::vector<Text>;
using namespace std::chrono_literals;

// A source that hands out scripted pieces, each after a gap: a wait shorter than the gap sees
// nothing. It counts what the reader asked of it.
struct ScriptedSource : ByteSource {
    struct Piece {
        int gapMs;
        std::string bytes;
    };
    std::deque<Piece> pieces;
    // Once the pieces run out, true makes the source readable while Receive gives 0 bytes, which
    // is how the reader learns of a close; false makes it look idle.
    bool closeAtEnd = false;
    int waits = 0, receives = 0;
    std::size_t largestAsk = 0;

    bool WaitReadable(int ms) override {
        ++waits;
        if (pieces.empty()) return closeAtEnd;
        // No clock is involved: a failed wait just uses up part of the gap. With a wait of 5, a
        // gap of 4 is readable at once, while a gap of 5 drops to 0 and is seen by the next wait.
        // The test for a gap above 0 lets a wait of 0 ms still see a piece that is ready.
        if (pieces.front().gapMs > 0 && pieces.front().gapMs >= ms) {
            pieces.front().gapMs -= ms;
            return false;
        }
        return true;
    }
    std::size_t Receive(char* buffer, std::size_t capacity) override {
        ++receives;
        largestAsk = std::max(largestAsk, capacity);
        if (pieces.empty()) return 0;
        Piece& p = pieces.front();
        // One call never joins two pieces, so the script decides where the reads break. What does
        // not fit in the buffer stays at the front for the next call.
        const std::size_t n = std::min(capacity, p.bytes.size());
        std::copy_n(p.bytes.data(), n, buffer);
        p.bytes.erase(0, n);
        if (p.bytes.empty()) pieces.pop_front();
        return n;
    }
};

TEST(LineRead, EachWaitIsAfresh) {
    struct Case {
        const char* what;
        std::vector<ScriptedSource::Piece> pieces;
        std::vector<LineReader::Status> statuses;
        std::vector<std::string> lines;
    };
    using S = LineReader::Status;
    // Statuses and lines run in step, one entry for each ReadLn call. In the 5 ms case the first
    // call keeps "01/" and times out with an empty line, and the second returns "01/12" from both
    // pieces.
    const Case cases[] = {
        {"pieces 4 ms apart make one line in one read",
         {{0, "01/"}, {4, "12"}, {4, "\n"}},
         {S::Line},
         {"01/12"}},
        {"a 5 ms gap ends the read; the next read goes on from the kept bytes",
         {{0, "01/"}, {5, "12\n"}},
         {S::TimedOut, S::Line},
         {"", "01/12"}},
        {"nothing at all times out", {}, {S::TimedOut}, {""}},
        // An idle link costs one look per read, not a wait.
        {"a line not yet begun is not waited for", {{3, "01/12\n"}}, {S::TimedOut}, {""}},
        {"once begun, the rest is waited for", {{0, "0"}, {3, "1/12\n"}}, {S::Line}, {"01/12"}},
        {"CR stays the last byte", {{0, "ab\r\n"}}, {S::Line}, {"ab\r"}},
        {"two lines in one read come one by one", {{0, "a\nb\n"}}, {S::Line, S::Line}, {"a", "b"}},
        {"empty line", {{0, "\n"}}, {S::Line}, {""}},
    };
    for (const auto& tc : cases) {
        ScriptedSource src;
        src.pieces.assign(tc.pieces.begin(), tc.pieces.end());
        LineReader reader;
        for (std::size_t i = 0; i < tc.statuses.size(); ++i) {
            // The text set beforehand shows that ReadLn overwrites the line even when it times
            // out; otherwise "junk" would remain.
            Text line = "junk";
            EXPECT_EQ(reader.ReadLn(src, '\n', 5, line), tc.statuses[i]) << tc.what << " #" << i;
            EXPECT_EQ(line, tc.lines[i]) << tc.what << " #" << i;
        }
    }
}

TEST(LineRead, ABufferedLineDoesNotTouchTheSource) {
    ScriptedSource src;
    src.pieces = {{0, "a\nb\nc"}};
    LineReader reader;
    Text line;
    ASSERT_EQ(reader.ReadLn(src, '\n', 5, line), LineReader::Status::Line);
    // The first read took in all five bytes, so "b" must come from the buffer alone and leave both
    // counters as they are.
    const int waits = src.waits, receives = src.receives;
    ASSERT_EQ(reader.ReadLn(src, '\n', 5, line), LineReader::Status::Line);
    EXPECT_EQ(line, "b");
    EXPECT_EQ(src.waits, waits);
    EXPECT_EQ(src.receives, receives);
    EXPECT_LE(src.largestAsk, 32768u);
    // The peer's close with a partial line buffered.
    EXPECT_EQ(reader.ReadLn(src, '\n', 5, line), LineReader::Status::TimedOut);
    // The source now reports readable and then gives 0 bytes. The reader answers Closed but keeps
    // the "c", so a caller can tell a close in the middle of a line from one between lines.
    src.closeAtEnd = true;
    EXPECT_EQ(reader.ReadLn(src, '\n', 5, line), LineReader::Status::Closed);
    EXPECT_TRUE(reader.HasPartial());
}

TEST(LineRead, AnOverLongLineIsDroppedThroughItsEnd) {
    // The lengths sit around the limit: kMaxLine - 1 is the longest line kept, and kMaxLine itself
    // is already dropped. The last, 3 MiB, needs many reads before its end is found.
    for (std::size_t length : {LineReader::kMaxLine - 1, LineReader::kMaxLine,
                               LineReader::kMaxLine + 1, std::size_t(3) << 20}) {
        ScriptedSource src;
        src.pieces = {{0, "before\n" + std::string(length, 'x') + "\nafter\n"}};
        LineReader reader;
        std::vector<std::string> lines;
        Text line;
        // Calls that end without a line are passed over, since a long line may take several of
        // them. The bound of 1000 ends the loop if the third line never comes.
        for (int i = 0; i < 1000 && lines.size() < 3; ++i)
            if (reader.ReadLn(src, '\n', 5, line) == LineReader::Status::Line)
                lines.push_back(line.size() > 16 ? "<long>" : line);
        // A dropped line is still reported as a line, but an empty one, so three lines are
        // expected at every length.
        const std::string middle = length < LineReader::kMaxLine ? "<long>" : "";
        EXPECT_EQ(lines, (std::vector<std::string>{"before", middle, "after"})) << length;
        // However long the line, the reader may hold no more than the limit plus one read, so the
        // dropped bytes must not pile up.
        EXPECT_LE(reader.Buffered(), LineReader::kMaxLine + LineReader::kReadSize);
    }
}

TEST(ReadFrame, LinesArrivingTogetherComeInOrderWithoutWaiting) {
    LoopbackPeer peer;
    Console c;
    c.ConnectTo(peer);
    peer.Send(EncodeFrame("01/a") + EncodeFrame("02/b") + "bad\n" + EncodeFrame("03/c"));
    Text first;
    // Only the first frame may take several calls to arrive. The four lines were sent together, so
    // the calls after it are made once each and must find their line at once.
    ASSERT_TRUE(c.TickUntil([&] { return !(first = c.form.ReadFrame()).empty(); }));
    EXPECT_EQ(first, "01a");
    EXPECT_EQ(c.form.ReadFrame(), "02b");
    EXPECT_EQ(c.form.ReadFrame(), ""); // the bad line, consumed
    EXPECT_EQ(c.form.ReadFrame(), "03c");
}

// A frame whose checksum byte is LF reads as a line ended at that byte, then an empty line: it
// is taken as the one frame it is, wherever the pieces break, and other lines keep their rules.
TEST(ReadFrame, AFrameWhoseChecksumIsLineFeedIsReadWhole) {
    // The bytes are 65 + 50 + 47 + 54 + 50 = 266, and 266 - 256 = 10, which is LF.
    const Text cut = "A2/62"; // its checksum byte is LF
    ASSERT_EQ(Checksum(cut), '\n');
    // Here the sum is 522, and 522 - 2 * 256 = 10. The checksum is right, so only the lack of a
    // separator can make the frame fail.
    const Text noSlash = "18xaag"; // no "/", and the bytes sum to LF
    ASSERT_EQ(Checksum(noSlash), '\n');
    using Pieces = std::vector<ScriptedSource::Piece>;
    struct Case {
        const char* what;
        Pieces pieces;
        std::vector<Text> items; // what each call returns, in order
    };
    const Text raw = cut + "\n\n";
    // An empty item is a call that returned nothing, and its position counts. With the last LF in
    // a later read, the first call sees only "A2/62" and one LF and returns "", and the second
    // finds the other LF and returns "A262".
    const Case cases[] = {
        {"between two frames, all at once",
         {{0, EncodeFrame("01/a") + raw + EncodeFrame("02/b")}},
         {"01a", "A262", "02b", ""}},
        {"two in a row", {{0, raw + raw}}, {"A262", "A262", ""}},
        {"its LF in a later read",
         {{0, raw.substr(0, raw.size() - 1)}, {0, "\n" + EncodeFrame("02/b")}},
         {"", "A262", "02b"}},
        {"followed by a line, not its LF: a bad line, as any",
         {{0, cut + "\n" + EncodeFrame("02/b")}},
         {"", "02b", ""}},
        {"no separator: rejected, and the empty line too",
         {{0, noSlash + "\n\n" + EncodeFrame("02/b")}},
         {"", "", "02b"}},
        {"an empty line alone is still nothing", {{0, "\n" + EncodeFrame("02/b")}}, {"", "02b"}},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.what);
        Console c;
        auto source = std::make_unique<ScriptedSource>();
        source->pieces.assign(tc.pieces.begin(), tc.pieces.end());
        c.form.TCPClient.ConnectTo(std::move(source));
        std::vector<Text> items;
        for (std::size_t i = 0; i < tc.items.size(); ++i)
            items.push_back(c.form.ReadFrame());
        EXPECT_EQ(items, tc.items);
    }
}

// Such frames in a burst all arrive, in order, among the others.
TEST(ReadFrame, FramesWhoseChecksumIsLineFeedArriveInABurst) {
    Console c;
    auto source = std::make_unique<ScriptedSource>();
    Text burst;
    Log expected;
    int cut = 0;
    // The factor varies the digits, and with them the checksums. For n = 164 the value is 1298716,
    // and "18/1298716" sums to 522, whose low byte is 10, so that frame has LF as its checksum.
    for (int n = 0; n < 1000; ++n) {
        const Text value = std::to_string(n * 7919);
        const Text text = "18/" + value;
        cut += Checksum(text) == '\n';
        burst += EncodeFrame(text);
        expected.push_back("receive: 18" + value);
    }
    // Guards the test itself: without enough such frames in the burst, it would pass without
    // trying the case.
    ASSERT_GE(cut, 20);
    source->pieces.push_back({0, burst});
    c.form.TCPClient.ConnectTo(std::move(source));
    c.TickUntil([&] { return c.window.Log().size() >= expected.size(); });
    EXPECT_EQ(c.window.Log(), expected);
}

// Its LF may come after the call that read the line before it has given up waiting.
TEST(ReadFrame, AFrameWhoseChecksumIsLineFeedWaitsForItsLineFeed) {
    LoopbackPeer peer;
    Console c;
    c.ConnectTo(peer);
    peer.Send("A2/62\n");
    const auto start = c.form.TCPClient.BytesReceived();
    // Six bytes are the five of "A2/62" and the LF that is its checksum. Until they are all in,
    // and for one call after, nothing may be returned, because the closing LF has not been sent.
    while (c.form.TCPClient.BytesReceived() < start + 6)
        ASSERT_EQ(c.form.ReadFrame(), "");
    EXPECT_EQ(c.form.ReadFrame(), "");
    peer.Send("\n" + EncodeFrame("18/b"));
    ASSERT_TRUE(c.TickUntil([&] { return c.window.Log().size() >= 3; }));
    EXPECT_EQ(c.window.Log(), (Log{"connect success", "receive: A262", "receive: 18b"}));
}

TEST(ReadFrame, APartialLineWaitsForTheRest) {
    LoopbackPeer peer;
    Console c;
    c.ConnectTo(peer);
    const Text frame = EncodeFrame("01/12345");
    peer.Send(frame.substr(0, 4));
    EXPECT_EQ(c.form.ReadFrame(), "");
    EXPECT_EQ(c.form.ReadFrame(), "");
    peer.Send(frame.substr(4));
    Text item;
    ASSERT_TRUE(c.TickUntil([&] { return !(item = c.form.ReadFrame()).empty(); }));
    EXPECT_EQ(item, "0112345");
}

// Reads frames until one raises or the wait ends; returns the message, or "" when none raised.
template <class E> std::string ReadUntilRaised(Console& c, std::chrono::milliseconds wait = 5s) {
    const auto deadline = std::chrono::steady_clock::now() + wait;
    while (std::chrono::steady_clock::now() < deadline && c.form.IsLinkUp()) {
        try {
            c.form.ReadFrame();
        } catch (const E& e) {
            return e.Message();
        }
    }
    return {};
}

TEST(ReadFrame, PeerCloseWithNothingBufferedRaisesOnce) {
    LoopbackPeer peer;
    Console c;
    c.ConnectTo(peer);
    peer.SendFrame("01/last");
    peer.CloseOrderly();
    Text item;
    // The frame sent before the close must still be delivered; the close is raised only by a later
    // read.
    ASSERT_TRUE(c.TickUntil([&] { return !(item = c.form.ReadFrame()).empty(); }));
    EXPECT_EQ(item, "01last");
    EXPECT_EQ(ReadUntilRaised<EIdConnClosedGracefully>(c), "Connection Closed Gracefully.");
    EXPECT_FALSE(c.form.IsLinkUp());
    EXPECT_EQ(c.form.ReadFrame(), "");
    // With the link down the call returns false and, though the echo is asked for, logs nothing,
    // as the next check shows.
    EXPECT_FALSE(c.form.SendFrame("A0/0", true));
    EXPECT_EQ(c.window.Log(), Log{"connect success"});
}

TEST(ReadFrame, PeerCloseWithAPartialLineIsSilent) {
    LoopbackPeer peer;
    Console c;
    c.ConnectTo(peer);
    peer.Send("01/par");
    peer.CloseOrderly();
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    // An exception from ReadFrame would fail the test here, so the loop also proves that this
    // close raises nothing.
    while (c.form.IsLinkUp() && std::chrono::steady_clock::now() < deadline)
        EXPECT_EQ(c.form.ReadFrame(), "");
    EXPECT_FALSE(c.form.IsLinkUp());
    // A reconnect works as from the start.
    LoopbackPeer next;
    c.ConnectTo(next);
    next.SendFrame("18/new");
    // The three entries are two connects and the new frame. Had "01/par" stayed in the buffer, it
    // would have run into the new frame's line and spoilt it.
    ASSERT_TRUE(c.TickUntil([&] { return c.window.Log().size() == 3; }));
    EXPECT_EQ(c.window.Log().back(), "receive: 18new");
}

TEST(ReadFrame, AResetIsReportedOnceAndClosesTheLink) {
    if (UnderWine()) GTEST_SKIP() << kWineReadsAResetAsAClose;
    LoopbackPeer peer;
    Console c;
    c.ConnectTo(peer);
    // The partial line matters: an orderly close at this point is silent, but a reset must be
    // raised all the same.
    peer.Send("01/in the mid");
    peer.Reset();
    EXPECT_EQ(ReadUntilRaised<EIdSocketError>(c),
              "Socket Error # 10054\r\nConnection reset by peer.");
    EXPECT_FALSE(c.form.IsLinkUp());
    EXPECT_EQ(c.form.ReadFrame(), "");
}

TEST(SendFrame, EchoAndWireBytes) {
    LoopbackPeer peer;
    Console c;
    c.ConnectTo(peer);
    EXPECT_TRUE(c.form.SendFrame("A2/14", true));
    EXPECT_TRUE(c.form.SendFrame("A3/-30", false));
    EXPECT_TRUE(c.form.SendFrame("", true));
    // The length is given because the text starts with a NUL, which would otherwise end it at
    // once. Bytes above 0x7F must go out unchanged too.
    EXPECT_TRUE(c.form.SendFrame(std::string("\0\x80\xFF", 3), false));
    // The empty text is sent as a frame as well: its checksum is 0, so the wire carries a NUL and
    // an LF.
    const Text expected = EncodeFrame("A2/14") + EncodeFrame("A3/-30") + std::string("\0\n", 2) +
                          EncodeFrame(std::string("\0\x80\xFF", 3));
    EXPECT_EQ(peer.Read(expected.size()), expected);
    EXPECT_EQ(c.window.Log(), (Log{"connect success", "send: A2/14", "send: "}));
}

TEST(SendFrame, LinkDownSendsAndLogsNothing) {
    Console c;
    EXPECT_FALSE(c.form.SendFrame("A0/0", true));
    EXPECT_TRUE(c.window.Log().empty());
}

TEST(SendFrame, AResetPeerFailsWithASocketErrorNotASignal) {
    LoopbackPeer peer;
    Console c;
    c.ConnectTo(peer);
    peer.Reset();
    std::string message;
    // Sends may still succeed until the reset has reached this side, so they are repeated until
    // one fails.
    for (int i = 0; i < 1000 && message.empty(); ++i) {
        try {
            c.form.SendFrame("A0/0", true);
        } catch (const EIdSocketError& e) {
            message = e.Message();
        }
    }
    // Only the start of the message is compared, as the error number may differ.
    EXPECT_EQ(message.rfind("Socket Error # ", 0), 0u) << message;
    EXPECT_FALSE(c.form.IsLinkUp());
    // The echo of the failed send stays in the log.
    EXPECT_EQ(c.window.Log().back(), "send: A0/0");
}

// Many numbered lines in several chunkings all arrive, once each, in order.
TEST(ReadFrame, NoValidLineIsLostOrReordered) {
    struct Case {
        int lines;
        std::size_t chunk; // 0: everything in one write
    };
    // A chunk of 1 breaks every frame at every byte. Frames here are 6 to 9 bytes long, so chunks
    // of 7 break them at shifting places, and 333 puts many whole frames and a cut one in a write.
    for (const auto [count, chunk] :
         {Case{150, 1}, Case{2000, 7}, Case{2000, 333}, Case{5000, 0}}) {
        LoopbackPeer peer;
        Console c;
        c.ConnectTo(peer);
        Text bytes;
        Log expected = {"connect success"};
        for (int n = 0; n < count; ++n) {
            bytes += EncodeFrame("18/" + std::to_string(n));
            expected.push_back("receive: 18" + std::to_string(n));
        }
        // Writing from a second thread lets the console read while bytes are still arriving. The
        // thread uses bytes by reference, so the string must stay unchanged until the join.
        std::thread writer([&] {
            const std::size_t step = chunk ? chunk : bytes.size();
            for (std::size_t at = 0; at < bytes.size(); at += step)
                peer.Send(bytes.substr(at, step));
        });
        // EXPECT, not ASSERT: returning from here would destroy a thread not yet joined, which
        // ends the whole program.
        EXPECT_TRUE(c.TickUntil([&] { return c.window.Log().size() >= expected.size(); }, 20s));
        writer.join();
        // The wait above stops at the expected count or more; comparing the whole log also catches
        // doubled, altered or reordered lines.
        EXPECT_EQ(c.window.Log(), expected) << "chunk " << chunk;
    }
}

TEST(ReadFrame, ATenMegabyteLineIsDroppedAndTheNextLinesRead) {
    LoopbackPeer peer;
    Console c;
    c.ConnectTo(peer);
    std::thread writer([&] {
        peer.SendFrame("18/before");
        peer.Send(std::string(10 << 20, 'x') + "\n");
        peer.SendFrame("18/after");
    });
    EXPECT_TRUE(c.TickUntil([&] { return c.window.Log().size() >= 3; }, 30s));
    writer.join();
    // The dropped line leaves no entry of its own, and the frame behind it is read from its first
    // byte.
    EXPECT_EQ(c.window.Log(), (Log{"connect success", "receive: 18before", "receive: 18after"}));
}

} // namespace
} // namespace poise::test
