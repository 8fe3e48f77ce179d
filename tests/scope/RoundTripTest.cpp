// A recording's round trip: a console core talks to a scripted vehicle through the relay while
// the recorder writes the file; the file reads back as what passed; poise-sim --replay plays it
// to a second console core, which ends up showing what the first one showed, at the recorded
// pace, and sees the vehicle's close as recorded. Then the replay of a file with several
// connections and of files that are damaged.
#include "Child.h"
#include "LoopbackPeer.h"
#include "MemoryWindow.h"
#include "Recorder.h"
#include "Relay.h"
#include "Replay.h"
#include "SimProcess.h"
#include "Unit1.h"
#include "link/Frame.h"
#include "platform/Exceptions.h"

#include <gtest/gtest.h>

#include <fstream>
#include <mutex>
#include <sstream>

namespace poise::test {
namespace {

using namespace std::chrono_literals;
using scope::Event;
using scope::Record;
using scope::Side;
using Clock = std::chrono::steady_clock;

// Runs the console's form on an in-memory window, with the test standing in for its timer and its
// user, and checks recordings and replays. In the first test the relay's callback hands each batch
// to the recorder and to a list kept under a mutex; the file is compared with that list, then
// replayed to a second ConsoleCore, and the two windows are compared through Shown. The Replay
// tests need no relay: Row and Line write recordings by hand, which go to a simulator process or
// straight to LoadReplay. Connect comes before TickUntil, whose ticks bring in what the link
// delivers.
struct ConsoleCore {
    // The form is constructed from the window, so the window has to come first: members are built
    // in this order and destroyed in reverse.
    MemoryWindow window;
    TForm1 form{window};
    bool closedByVehicle = false;

    ConsoleCore() { form.FormCreate(); }
    // A failed ASSERT_TRUE returns from this function alone, so callers wrap it in
    // ASSERT_NO_FATAL_FAILURE; otherwise a test would go on without a link.
    void Connect(int port) {
        window.SetText(Cid::EditIP, "127.0.0.1");
        window.SetText(Cid::EditPort, std::to_string(port));
        form.TryConnect();
        ASSERT_TRUE(form.IsLinkUp());
    }
    // Ticks until `done`, as the window's timer would; the vehicle's close ends a tick with the
    // exception the console's display would show.
    template <typename F> bool TickUntil(F done, std::chrono::milliseconds wait = 10s) {
        return WaitUntil(
            [&] {
                try {
                    form.TimerTimer(Cid::Timer);
                } catch (const EIdConnClosedGracefully&) {
                    // Set before done() runs in the same pass, so a caller can wait for the close
                    // itself with a condition that reads this flag.
                    closedByVehicle = true;
                }
                return done();
            },
            wait);
    }
    bool Shows(Cid box, const std::string& text) {
        return TickUntil([&] { return window.GetText(box) == text; });
    }
    // What the vehicle's lines put into the window: the numbered boxes, and the log's lines for
    // codes that name no box.
    std::vector<std::string> Shown() const {
        // Boxes first, then log lines in logged order, so comparing two results also compares the
        // order of the log. A six-character name such as Edit17 is taken; one as long as EditPort
        // is not, which matters because the two consoles connect to different listeners.
        std::vector<std::string> out;
        for (const auto& d : Components())
            if (d.Type == Kind::TEdit && d.Name.size() == 6)
                out.push_back(std::string(d.Name) + "=" + window.GetText(d.Id));
        for (const auto& l : window.Log())
            if (l.starts_with("receive: ")) out.push_back(l);
        return out;
    }
};

TEST(RecordingRoundTrip, TheReplayShowsTheConsoleWhatTheVehicleSent) {
    TempDir dir;
    const std::string file = dir.File("session.csv");
    LoopbackPeer vehicle;
    scope::Recorder recorder;
    ASSERT_EQ(recorder.Open(file), "");
    std::mutex mutex;
    std::vector<Record> passed;
    // Declared after the recorder, the mutex and the list its callback refers to, so a failed
    // ASSERT destroys the relay before them. Listening port 0 lets the system choose, and
    // Listening() tells the result.
    scope::Relay relay({0x7F000001, static_cast<std::uint16_t>(vehicle.Port())}, {0x7F000001, 0},
                       Clock::now(), [&](std::vector<Record>& batch) {
                           // The recorder has to leave the batch intact, as the same records are
                           // copied into the list next.
                           recorder.Add(batch);
                           std::lock_guard lock(mutex);
                           passed.insert(passed.end(), batch.begin(), batch.end());
                       });
    bool inUse = false;
    ASSERT_EQ(relay.Listen(inUse), "");
    relay.Start();

    ConsoleCore live;
    ASSERT_NO_FATAL_FAILURE(live.Connect(relay.Listening().Port));
    ASSERT_TRUE(vehicle.Accept());
    const auto connected = Clock::now();
    // Three bursts, each seen by the console before the next: the recording spans some time.
    vehicle.Send(EncodeFrame("21/1") + EncodeFrame("22/0") + EncodeFrame("31/600") +
                 EncodeFrame("01/0.95") + EncodeFrame("17/first"));
    ASSERT_TRUE(live.Shows(Cid::Edit17, "first"));
    // A frame is its text, the low byte of the text's byte sum, and LF. The bytes of "03/bad" add
    // up to 0x1B9, so its checksum would be 0xB9 and 0x01 is wrong. The "05" frame is given its
    // length of 6 because a plain literal would end at the NUL.
    vehicle.Send(EncodeFrame("02/-1.5") + "03/bad\x01\n" + EncodeFrame("18/7") +
                 EncodeFrame("04/\x80\xFF") + std::string(EncodeFrame(std::string("05/a\0b", 6))) +
                 EncodeFrame("17/second"));
    ASSERT_TRUE(live.Shows(Cid::Edit17, "second"));
    live.form.SendFrame("B1/25", true);
    RaiseClick(live.form, Cid::BtnForward);
    // Five characters of text, a checksum and an LF make 7 bytes for each of the two frames, which
    // must arrive in the order they were sent.
    EXPECT_EQ(vehicle.Read(7 + 7), EncodeFrame("B1/25") + EncodeFrame("A2/14"));
    vehicle.Send(EncodeFrame("22/14") + EncodeFrame("01/1.25") + EncodeFrame("17/end"));
    ASSERT_TRUE(live.Shows(Cid::Edit17, "end"));
    const auto recordedFor = Clock::now() - connected;
    vehicle.CloseOrderly();
    ASSERT_TRUE(live.TickUntil([&] { return live.closedByVehicle; }));
    live.form.CloseLink();
    // Each side's close makes a record of its own, so the list is complete at two: the vehicle's
    // from CloseOrderly, the console's from CloseLink.
    ASSERT_TRUE(WaitUntil(
        [&] {
            std::lock_guard lock(mutex);
            return std::count_if(passed.begin(), passed.end(),
                                 [](const Record& r) { return r.What == Event::Close; }) == 2;
        },
        5s));
    // The relay stops first because its callback feeds the recorder; the recorder is closed before
    // the file is read back. With no more batches coming, the list is read below without the lock.
    relay.Stop();
    recorder.Close();

    // The file holds what passed, row for row.
    std::ifstream in(file);
    std::vector<Record> read;
    std::vector<scope::RecordingProblem> problems;
    ASSERT_TRUE(scope::ReadRecording(
        in, [&](Record&& r) { read.push_back(std::move(r)); }, problems));
    // The streamed message is evaluated only on failure, so problems[0] is not touched when the
    // list is empty.
    EXPECT_TRUE(problems.empty()) << problems[0].Message;
    ASSERT_EQ(read.size(), passed.size());
    for (std::size_t i = 0; i < read.size(); ++i) {
        EXPECT_NEAR(read[i].Time, passed[i].Time, 1e-6);
        EXPECT_EQ(read[i].From, passed[i].From);
        EXPECT_EQ(read[i].What, passed[i].What);
        EXPECT_TRUE(read[i].Bytes == passed[i].Bytes) << "row " << read[i].Number;
    }
    EXPECT_EQ(recorder.Rows(), read.size());

    // Played back to another console, at the recorded pace.
    SimProcess replay({"--replay", file});
    ConsoleCore again;
    ASSERT_NO_FATAL_FAILURE(again.Connect(replay.Port()));
    const auto start = Clock::now();
    again.form.SendFrame("A0/0", true);
    ASSERT_TRUE(again.Shows(Cid::Edit17, "end"));
    // A lower bound alone, so a slow machine cannot fail it. If the recording took 50 ms up to
    // "end", the replay must take at least 30 ms.
    EXPECT_GE(Clock::now() - start, recordedFor - 20ms) << "the replay ran ahead of the recording";
    EXPECT_EQ(again.Shown(), live.Shown());
    EXPECT_EQ(again.window.GetText(Cid::Edit03), "") << "the line with a bad checksum stays lost";
    EXPECT_TRUE(replay.WaitForLog("ok A0/0", 5s)) << "what the console sends is taken and logged";
    EXPECT_TRUE(again.TickUntil([&] { return again.closedByVehicle; }))
        << "the recorded vehicle closed in order; the replay should too";
}

// The text returned includes the row's line end, so rows can be joined as they are, while the
// header needs one added.
std::string Row(double t, Side from, Event what, const std::string& bytes = {}) {
    Record r;
    r.Time = t;
    r.From = from;
    r.What = what;
    r.Bytes = bytes;
    return scope::FormatRecord(r);
}
// A Line record holds the bytes without their LF, so the frame's last byte is dropped: "01/1" is
// encoded to 6 bytes and 5 are kept, the checksum being the last.
std::string Line(double t, const std::string& text) {
    const std::string f = EncodeFrame(text);
    return Row(t, Side::Vehicle, Event::Line, f.substr(0, f.size() - 1));
}

TEST(Replay, GivesEachConsoleTheNextRecordedConnectionEndingAsItEnded) {
    TempDir dir;
    const std::string file = dir.File("two.csv");
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before the simulator opens it.
    std::ofstream(file) << scope::RecordingHeader() << "\n"
                        << Row(1, Side::Console, Event::Connect, "127.0.0.1:1")
                        << Row(1, Side::Vehicle, Event::Connect) << Line(1.01, "01/1")
                        << Line(1.02, "01/2") << Row(1.03, Side::Console, Event::Line, "A0/0")
                        << Row(1.04, Side::Vehicle, Event::Partial, "01/")
                        << Row(1.05, Side::Vehicle, Event::Reset, "Connection reset by peer")
                        << Row(5, Side::Console, Event::Connect, "127.0.0.1:2") << Line(5.2, "02/3")
                        << Row(5.3, Side::Vehicle, Event::Close);
    SimProcess replay({"--replay", file});
    const std::string first = EncodeFrame("01/1") + EncodeFrame("01/2") + "01/";
    const std::string second = EncodeFrame("02/3");
    // The file holds two connections, so the second round shows that the third console gets the
    // first one again. The console's own "A0/0" row is not part of what is sent.
    for (int round = 0; round < 2; ++round) {
        Stream::Ending how{};
        Stream a = Stream::Connect(replay.Port());
        EXPECT_TRUE(a.ReadToEnd(how) == first);
        EXPECT_EQ(how, Stream::Ending::Reset) << ToString(how);
        Stream b = Stream::Connect(replay.Port());
        const auto start = Clock::now();
        EXPECT_EQ(b.ReadToEnd(how), second);
        // The line was recorded at 5.2 in a connection opened at 5, so it is due after 200 ms; 10
        // ms are allowed because the clock starts after Connect.
        EXPECT_GE(Clock::now() - start, 190ms);
        EXPECT_EQ(how, Stream::Ending::Closed) << ToString(how);
    }
}

// Who ended a recorded session decides how its replay ends: a console's close leaves the replay
// waiting for the console to close, as the vehicle did, rather than closing on it.
TEST(Replay, EndsASessionAsTheSideThatEndedItDid) {
    const std::string header = std::string(scope::RecordingHeader()) + "\n";
    const std::string opening = Row(1, Side::Console, Event::Connect, "127.0.0.1:1") +
                                Row(1, Side::Vehicle, Event::Connect) + Line(1.01, "01/1");
    const struct {
        const char* name;
        std::string rows;
        sim::ReplaySession::End ending;
        std::size_t lines;
    } cases[] = {
        {"vehicleCloses", Row(1.2, Side::Vehicle, Event::Close), sim::ReplaySession::End::Close, 1},
        {"vehicleResets", Row(1.2, Side::Vehicle, Event::Reset, "x"),
         sim::ReplaySession::End::Reset, 1},
        {"consoleCloses",
         Row(1.2, Side::Console, Event::Close) + Line(1.21, "01/2") +
             Row(1.22, Side::Vehicle, Event::Close),
         sim::ReplaySession::End::Open, 1},
        {"consoleResets", Row(1.2, Side::Console, Event::Reset, "x"), sim::ReplaySession::End::Open,
         1},
    };
    for (const auto& c : cases) {
        std::istringstream in(header + opening + c.rows);
        std::ostringstream err;
        std::vector<sim::ReplaySession> sessions;
        ASSERT_TRUE(sim::LoadReplay(in, "F", sessions, err)) << c.name;
        ASSERT_EQ(sessions.size(), 1u) << c.name;
        EXPECT_EQ(sessions[0].Ending, c.ending) << c.name;
        EXPECT_EQ(sessions[0].Lines.size(), c.lines) << c.name;
    }
}

struct Damaged {
    const char* name;
    std::string text;
    std::vector<std::string> lines; // what the replay sends
    std::string err;                // what it says first
};

TEST(Replay, SaysWhatIsWrongWithAFileNamingItsRow) {
    const std::string header = std::string(scope::RecordingHeader()) + "\n";
    const std::string ok = Line(0.001, "01/1");
    const Damaged cases[] = {
        {"cutOff",
         header + ok + Line(0.002, "01/2").substr(0, 20),
         {"01/1"},
         "poise-sim: F:3: cut off before its line end; read up to line 2\n"},
        {"badRow",
         header + "0.001,vehicle,ok,01\n" + ok,
         {"01/1"},
         "poise-sim: F:2: 4 fields where 6 belong (time,from,status,code,value,line)\n"},
        {"overlong",
         header + Row(0.001, Side::Vehicle, Event::Overlong) + ok,
         {"01/1"},
         "poise-sim: F:2: a line of 0 bytes that was too long to record is left out\n"},
    };
    for (const auto& c : cases) {
        std::istringstream in(c.text);
        std::ostringstream err;
        std::vector<sim::ReplaySession> sessions;
        // Loading succeeds despite the damage: the problem goes to err and the rows that can be
        // read are kept.
        EXPECT_TRUE(sim::LoadReplay(in, "F", sessions, err)) << c.name;
        EXPECT_EQ(err.str(), c.err) << c.name;
        // None of these texts has a Connect row, yet their lines still form one session.
        ASSERT_EQ(sessions.size(), 1u) << c.name;
        std::vector<std::string> lines;
        for (const auto& l : sessions[0].Lines)
            lines.push_back(l.Bytes.substr(0, l.Bytes.size() - 2));
        EXPECT_EQ(lines, c.lines) << c.name;
    }

    TempDir dir;
    std::ofstream(dir.File("no.csv")) << "hello\n";
    // A file without the header, one with the header alone and one that does not exist leave
    // nothing to play, and each ends the simulator with the same exit code.
    int code = 0;
    Capture({SimPath(), "--replay", dir.File("no.csv"), "--port", "0"}, {}, 10s, &code);
    EXPECT_EQ(code, sim::kExitLog);
    std::ofstream(dir.File("empty.csv")) << header;
    Capture({SimPath(), "--replay", dir.File("empty.csv"), "--port", "0"}, {}, 10s, &code);
    EXPECT_EQ(code, sim::kExitLog);
    Capture({SimPath(), "--replay", dir.File("missing.csv"), "--port", "0"}, {}, 10s, &code);
    EXPECT_EQ(code, sim::kExitLog);
}

} // namespace
} // namespace poise::test
