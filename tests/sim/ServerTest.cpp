// The poise-sim program over real loopback sockets: what it sends on connecting and after a
// command, its log, one console at a time, its exit codes, and each fault option.
#include "CommandLine.h"
#include "LoopbackPeer.h"
#include "SimProcess.h"
#include "System.h"
#include "Wire.h"
#include "link/Frame.h"
#include "link/Line.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>

namespace poise::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// In the order the simulator sends them. 93 comes last, so tests read up to "93/" to get past a
// whole report.
const std::vector<std::string> kParameterCodes = {
    "21", "22", "23", "28", "29", "31", "32", "33", "34", "35", "36", "41", "42",
    "43", "44", "45", "46", "51", "52", "53", "54", "55", "56", "91", "92", "93"};
// One telemetry round in sending order. 00 opens it, so reading "00/" finds the start of a round.
const std::vector<std::string> kTelemetryCodes = {"00", "01", "02", "03", "04", "05", "06",
                                                  "07", "08", "09", "10", "11", "12", "13",
                                                  "14", "15", "16", "17", "81"};

bool Valid(const std::string& line) {
    return DecodeLine(line).has_value();
}

// Reads on until the item `text` (code, "/", value) arrives.
bool ReadUntilExactly(SimClient& c, const std::string& text) {
    return WaitUntil(
        [&] {
            // The first three characters, such as "31/", select the item. One with the right code
            // but an older value fails the comparison, and the next poll reads on to a later one.
            const auto item = c.ReadUntil(text.substr(0, 3), 1s);
            return item && *item == text;
        },
        5s);
}

// Reading line by line, without skipping, proves the order as well as the content: a telemetry
// line among the 26 parameters, or a gap between the two rounds, would fail the comparison of
// codes.
TEST(SimServer, SendsItsParametersFirstThenTelemetryRounds) {
    SimProcess sim;
    SimClient c(sim.Port());
    for (const auto& code : kParameterCodes) {
        const auto line = c.ReadLine();
        ASSERT_TRUE(line) << "no line for " << code;
        ASSERT_TRUE(Valid(*line)) << EscapeLineBytes(*line);
        EXPECT_EQ(line->substr(0, 3), code + "/");
    }
    // Two whole rounds, each in order.
    for (int round = 0; round < 2; ++round) {
        for (const auto& code : kTelemetryCodes) {
            const auto line = c.ReadLine();
            ASSERT_TRUE(line);
            ASSERT_TRUE(Valid(*line)) << EscapeLineBytes(*line);
            EXPECT_EQ(line->substr(0, 3), code + "/");
        }
    }
}

TEST(SimServer, LogsEveryReceivedLineWithItsVerdictAndActsOnlyOnValidOnes) {
    SimProcess sim;
    SimClient c(sim.Port());
    // Takes the report sent on connecting out of the way, so that the values read below come from
    // reports sent after the commands.
    ASSERT_TRUE(c.ReadUntil("93/"));
    c.SendFrame("A3/45");
    // Send passes the bytes as they are, so the line needs its own checksum byte and LF; SendFrame
    // is given the item alone.
    c.Send("A2/99\x01\n"); // wrong checksum: ignored
    c.Send("hello\n");
    c.SendFrame("Q7/1"); // valid, but no command of the vehicle's
    c.SendFrame("B1/650");
    ASSERT_TRUE(sim.WaitForLog("ok B1/650", 5s));
    const auto lines = sim.LogLines();
    ASSERT_GE(lines.size(), 6u);
    EXPECT_EQ(lines[0].rfind("# connected 127.0.0.1:", 0), 0u);
    EXPECT_EQ(lines[1], "ok A3/45");
    // Compares the beginning only; the checksum the simulator wanted follows it in the log.
    EXPECT_EQ(lines[2].rfind("bad-checksum A2/99 got 0x01 want ", 0), 0u) << lines[2];
    EXPECT_EQ(lines[3], "malformed hello");
    // An "ok" verdict speaks of the frame, not of the command: Q7 is logged like the others
    // although the vehicle has no such command.
    EXPECT_EQ(lines[4], "ok Q7/1");
    EXPECT_EQ(lines[5], "ok B1/650");
    // The vehicle reports its parameters again: the gain and the turning taken, the speed not.
    EXPECT_TRUE(ReadUntilExactly(c, "31/650"));
    // A fresh report, found by its new 21/1.5, lines the reading up, so 22 and 23 are taken from
    // that same report. 22/0 shows that the speed 99 with the bad checksum was dropped, 23/45 that
    // the turning was kept.
    c.SendFrame("A1/1.5");
    EXPECT_TRUE(ReadUntilExactly(c, "21/1.5"));
    EXPECT_EQ(c.ReadUntil("22/"), std::optional<std::string>("22/0"));
    EXPECT_EQ(c.ReadUntil("23/"), std::optional<std::string>("23/45"));

    c.Close();
    ASSERT_TRUE(WaitUntil([&] { return sim.LogLines().back() == "# closed by the console"; }, 5s));
}

TEST(SimServer, FeedbackOffStopsTelemetryAndTheIntervalSpacesRounds) {
    SimProcess sim;
    SimClient c(sim.Port());
    c.SendFrame("F2/200");
    ASSERT_TRUE(ReadUntilExactly(c, "92/200"));
    // Rounds now come at least 200 ms apart (the first may follow the report at once).
    ASSERT_TRUE(c.ReadUntil("00/"));
    // The clock starts when the test has read the round's start, which can be later than its
    // arrival. That shortens the measured gap, hence 150 ms for an interval of 200.
    const auto first = Clock::now();
    ASSERT_TRUE(c.ReadUntil("00/"));
    EXPECT_GE(Clock::now() - first, 150ms);

    c.SendFrame("A9/0");
    ASSERT_TRUE(ReadUntilExactly(c, "29/0"));
    // Whatever round was already on its way has arrived by the next report; after it, nothing.
    c.SendFrame("A1/1.5");
    // Parameter reports still come with telemetry off, so this one serves as a marker: once its
    // last item, 93, is read, anything further would be a new round.
    ASSERT_TRUE(ReadUntilExactly(c, "21/1.5"));
    ASSERT_TRUE(c.ReadUntil("93/"));
    // 600 ms is three intervals of 200, long enough for a round to show if feedback were still on.
    const auto quiet = c.ReadLine(600ms);
    EXPECT_FALSE(quiet) << *quiet;
    // ReadLine also comes back empty at the end of the stream, so the silence counts only if the
    // link is still up.
    EXPECT_FALSE(c.Closed());
    c.SendFrame("A9/1");
    EXPECT_TRUE(c.ReadUntil("00/"));
}

TEST(SimServer, ServesOneConsoleAtATimeAndTakesTheNextWhenItLeaves) {
    SimProcess sim;
    auto first = std::make_unique<SimClient>(sim.Port());
    ASSERT_TRUE(first->ReadUntil("00/"));
    first.reset();
    // Waits until the simulator has noticed the first console leaving. Connecting sooner could
    // turn this into the takeover that the next test covers.
    ASSERT_TRUE(sim.WaitForLog("# closed by the console", 5s));
    SimClient second(sim.Port());
    const auto line = second.ReadLine();
    ASSERT_TRUE(line);
    // The second console gets the parameters from the start, not the middle of the telemetry the
    // first one was reading.
    EXPECT_EQ(line->substr(0, 3), "21/");
    int connects = 0;
    for (const auto& l : sim.LogLines())
        connects += l.rfind("# connected ", 0) == 0;
    EXPECT_EQ(connects, 2);
}

// A console whose link vanished reconnects while the simulator still holds the old connection:
// the new one is served at once, and the old one is closed, not kept waiting on.
TEST(SimServer, ANewConsoleTakesOverAtOnceFromOneThatNeverLeft) {
    for (const bool replay : {false, true}) {
        SCOPED_TRACE(replay ? "replaying" : "simulating");
        TempDir dir;
        // The directory is declared before the simulator and so outlives it. The stream below is a
        // temporary, closed at the end of its statement, so the file is complete before the
        // simulator starts. The doubled backslash writes the checksum as the text \xC1, the sum of
        // the bytes 0x30, 0x31, 0x2F and 0x31.
        const std::string recording = dir.File("session.csv");
        // One line, then a connection the vehicle never ends.
        std::ofstream(recording) << "time,from,status,code,value,line\n"
                                 << "0.0,vehicle,ok,01,1,01/1\\xC1\n";
        SimProcess sim(replay ? std::vector<std::string>{"--replay", recording}
                              : std::vector<std::string>{});
        SimClient first(sim.Port());
        ASSERT_TRUE(first.ReadUntil("01/"));

        SimClient second(sim.Port()); // the first never leaves
        const auto line = second.ReadLine(2s);
        ASSERT_TRUE(line) << "the new console waited behind the old connection";
        // A replay opens with its recorded line, a simulation with the first parameter.
        EXPECT_EQ(line->substr(0, 3), replay ? "01/" : "21/");
        // The new link must work in both directions: its command has to reach the log too.
        second.SendFrame("A0/0");
        ASSERT_TRUE(sim.WaitForLog("ok A0/0", 5s));
        // Lines sent before the takeover may still be queued on the old link, so it has to be read
        // on until its end shows.
        EXPECT_TRUE(WaitUntil(
            [&] {
                first.ReadLine(100ms);
                return first.Closed();
            },
            5s))
            << "the old connection was kept";

        // Keeps the "# " lines and cuts them before the address, since the port differs from run
        // to run. A line without an address stays whole, because find then returns npos. Comparing
        // the complete list also proves that the old link is not logged a second time as closed by
        // the console.
        std::vector<std::string> events;
        for (const auto& l : sim.LogLines())
            if (l.rfind("# ", 0) == 0) events.push_back(l.substr(0, l.find(" 127.0.0.1:")));
        const std::vector<std::string> expected = {"# connected",
                                                   replay ? "# replaced by a new console"
                                                          : "# replaced by a new console from",
                                                   "# connected"};
        EXPECT_EQ(events, expected);
    }
}

TEST(SimServer, ThePhysicsGoesOnAcrossConnections) {
    SimProcess sim;
    {
        SimClient c(sim.Port());
        c.SendFrame("A2/50");
        // The report confirms that the speed was taken before the connection goes; without this
        // wait the command might still be under way.
        ASSERT_TRUE(ReadUntilExactly(c, "22/50"));
    }
    SimClient c(sim.Port());
    // The new console sent no command, so the 50 can come only from the state that the first one
    // left behind.
    EXPECT_EQ(c.ReadUntil("22/"), std::optional<std::string>("22/50"));
    // And the wheels are turning: the left counter grows.
    const auto first = c.ReadUntil("15/");
    ASSERT_TRUE(first);
    // substr(3) drops "15/" and leaves the counter. The wait asks for growth of more than 300 from
    // this first reading, so a counter that stands still cannot pass.
    const long start = std::stol(first->substr(3));
    EXPECT_TRUE(WaitUntil(
        [&] {
            const auto now = c.ReadUntil("15/");
            return now && std::stol(now->substr(3)) > start + 300;
        },
        10s));
}

TEST(SimServer, ExitCodesTellAPortInUseFromABadOption) {
    int port = 0;
    // Listens on a port that the call stores in `port`, and holds it until the simulator has tried
    // the same one and given up.
    const net::SocketHandle taken = ListenLoopback(1, port);
    TempDir dir;
    int code = 0;
    Capture({SimPath(), "--port", std::to_string(port)}, {}, 10s, &code);
    EXPECT_EQ(code, 3);
    net::Close(taken);

    // 2 stands for a bad option: an unknown one, a value out of range, a host given by name, or a
    // missing value. 5 is a log that cannot be created and 4 an address that cannot be used. Port
    // 0 lets the system choose, so those two rows cannot fail on a port in use.
    const struct {
        std::vector<std::string> Args;
        int Code;
    } table[] = {
        {{"--bogus"}, 2},
        {{"--port", "99999"}, 2},
        {{"--host", "localhost"}, 2},
        {{"--split"}, 2},
        {{"--port", "0", "--log", dir.File("no/such/dir/log")}, 5},
        {{"--host", "192.0.2.1", "--port", "0"}, 4}, // not an address of this machine
    };
    for (const auto& c : table) {
        std::vector<std::string> argv = {SimPath()};
        argv.insert(argv.end(), c.Args.begin(), c.Args.end());
        // Capture sets the code to -1 when it has to kill the program after 10 s, so a simulator
        // that wrongly starts serving fails the comparison instead of hanging the test.
        Capture(argv, {}, 10s, &code);
        EXPECT_EQ(code, c.Code) << c.Args[0];
    }
    for (const char* flag : {"--help", "-h"}) {
        const std::string help = Capture({SimPath(), flag}, {}, 10s, &code);
        EXPECT_EQ(code, 0) << flag;
        EXPECT_NE(help.find("--reset-after"), std::string::npos) << flag;
    }
    // Its first line alone, as any program's version (a Windows build ends it with CR LF).
    std::string version = Capture({SimPath(), "--version"}, {}, 10s, &code);
    std::erase(version, '\r');
    EXPECT_EQ(code, 0);
    EXPECT_EQ(version, "poise-sim " + std::string(ProjectVersion()) + "\n");
}

TEST(SimServer, StopsCleanlyOnSigtermOrCtrlBreak) {
    // Ctrl+Break on Windows; it goes through the console that the test and the simulator share.
    if (UnderWine()) GTEST_SKIP() << "Wine gives a test run without a terminal no console";
    SimProcess sim;
    SimClient c(sim.Port());
    ASSERT_TRUE(c.ReadLine());
    // Stop turns to a forced end if the simulator is still there after the grace time, and that
    // reports 137 (128 + 9). A 0 therefore means that it ended by itself when asked.
    EXPECT_EQ(sim.Process().Stop(), 0);
    EXPECT_EQ(sim.LogLines().back(), "# simulator stopped");
}

// --- fault options ---

TEST(SimFaults, CorruptRateOneSpoilsEveryChecksum) {
    SimProcess sim({"--corrupt-rate", "1"});
    SimClient c(sim.Port());
    // 60 lines reach past the 26 parameters and a full round of 19 into the next round, so both
    // kinds are covered. The verdict must be a bad checksum, not a malformed line: the item itself
    // stays readable.
    for (int i = 0; i < 60; ++i) {
        const auto line = c.ReadLine();
        ASSERT_TRUE(line);
        EXPECT_EQ(JudgeLine(*line), LineVerdict::BadChecksum) << EscapeLineBytes(*line);
    }
}

TEST(SimFaults, CorruptRateSpoilsAShare) {
    SimProcess sim({"--corrupt-rate", "0.5", "--seed", "3"});
    SimClient c(sim.Port());
    int bad = 0;
    const int total = 400;
    for (int i = 0; i < total; ++i) {
        const auto line = c.ReadLine();
        ASSERT_TRUE(line);
        bad += !Valid(*line);
    }
    // About 200 of the 400 should be bad; the bounds of 100 and 300 leave ample room for chance.
    EXPECT_GT(bad, total / 4);
    EXPECT_LT(bad, total * 3 / 4);
}

TEST(SimFaults, CrLfEndsLinesWithACarriageReturnAfterTheChecksum) {
    SimProcess sim({"--crlf"});
    SimClient c(sim.Port());
    const auto line = c.ReadLine();
    ASSERT_TRUE(line);
    // ReadLine takes off the LF alone, so the CR is now the last byte, where a checksum is
    // expected. Without it the frame decodes.
    ASSERT_EQ(line->back(), '\r');
    EXPECT_TRUE(Valid(line->substr(0, line->size() - 1)));
    EXPECT_FALSE(Valid(*line)); // as the console sees it
}

TEST(SimFaults, SplitSendsEachFrameInPiecesWithAGap) {
    SimProcess sim({"--split", "2", "--split-gap", "200"});
    SimClient c(sim.Port());
    const std::string firstPiece = c.ReceiveSome(5s);
    ASSERT_FALSE(firstPiece.empty());
    // ReceiveSome returns bytes as they arrive, not lines; a missing LF shows that the frame was
    // cut before its end.
    EXPECT_EQ(firstPiece.find('\n'), std::string::npos) << EscapeLineBytes(firstPiece);
    const auto at = Clock::now();
    const std::string rest = c.ReceiveSome(5s);
    // Half of the 200 ms gap is enough, since the clock starts only after the first piece has been
    // read.
    EXPECT_GE(Clock::now() - at, 100ms);
    // The second read may bring more than this frame, so it is cut at the first LF.
    const std::string frame = firstPiece + rest.substr(0, rest.find('\n'));
    EXPECT_TRUE(Valid(frame)) << EscapeLineBytes(frame);
    EXPECT_EQ(frame.substr(0, 3), "21/");
}

TEST(SimFaults, UnknownEverySendsCodesThatNameNoBox) {
    SimProcess sim({"--unknown-every", "1"});
    SimClient c(sim.Port());
    const std::set<std::string> known = [] {
        std::set<std::string> s(kParameterCodes.begin(), kParameterCodes.end());
        s.insert(kTelemetryCodes.begin(), kTelemetryCodes.end());
        return s;
    }();
    std::set<std::string> unknown;
    ASSERT_TRUE(WaitUntil(
        [&] {
            const auto line = c.ReadLine();
            // Only frames that decode count, so a damaged known code cannot pass for an unknown
            // one. The set keeps each code once; three different ones are needed.
            if (line && Valid(*line) && !known.count(line->substr(0, 2)))
                unknown.insert(line->substr(0, 2));
            return unknown.size() >= 3;
        },
        10s));
}

TEST(SimFaults, FloodAddsFramesAtTheRateAsked) {
    SimProcess sim({"--flood", "4000"});
    SimClient c(sim.Port());
    ASSERT_TRUE(c.ReadUntil("93/"));
    // The second starts after the parameter report, so that reading the report does not eat into
    // the time measured.
    const auto start = Clock::now();
    int pitch = 0;
    while (Clock::now() - start < 1s) {
        const auto line = c.ReadLine(1s);
        ASSERT_TRUE(line);
        ASSERT_TRUE(Valid(*line));
        pitch += line->rfind("01/", 0) == 0;
    }
    // 4000 a second with 20 telemetry rounds' worth on top; at least half of them got here.
    EXPECT_GT(pitch, 2000);
}

TEST(SimFaults, CloseAfterSendsExactlyThatManyFramesThenFin) {
    SimProcess sim({"--close-after", "30"});
    SimClient c(sim.Port());
    int frames = 0;
    while (c.ReadLine())
        ++frames;
    // ReadLine comes back empty on a timeout as well; this tells that the stream really ended. The
    // 30 frames are the 26 parameters and the first 4 of a telemetry round.
    EXPECT_TRUE(c.Closed());
    EXPECT_EQ(c.Error(), 0); // an orderly end of stream, no reset
    EXPECT_EQ(frames, 30);
    c.Close();
    ASSERT_TRUE(sim.WaitForLog("# closed in order", 5s));
    // And the next console is served again.
    SimClient next(sim.Port());
    EXPECT_TRUE(next.ReadLine());
}

TEST(SimFaults, ResetAfterEndsTheLinkWithAReset) {
    if (UnderWine()) GTEST_SKIP() << kWineReadsAResetAsAClose;
    SimProcess sim({"--reset-after", "30"});
    SimClient c(sim.Port());
    int frames = 0;
    while (c.ReadLine())
        ++frames;
    EXPECT_TRUE(c.Closed());
    // 10054 is the Winsock number for a connection reset by the peer.
    EXPECT_EQ(c.Error(), 10054);
    // An upper bound only, because a reset may throw away frames that were sent but not yet read
    // here.
    EXPECT_LE(frames, 30);
    EXPECT_TRUE(sim.WaitForLog("# reset after 30 frames", 5s));
}

TEST(SimFaults, LongLineSendsOneValidLineOfThatLengthAfterTheParameters) {
    SimProcess sim({"--long-line", "100000"});
    SimClient c(sim.Port());
    ASSERT_TRUE(c.ReadUntil("93/"));
    const auto line = c.ReadLine();
    ASSERT_TRUE(line);
    // The length includes the checksum byte but not the LF, which ReadLine has removed.
    EXPECT_EQ(line->size(), 100000u);
    EXPECT_TRUE(Valid(*line));
    const auto next = c.ReadLine();
    ASSERT_TRUE(next);
    // Normal sending resumes with the start of a telemetry round.
    EXPECT_EQ(next->substr(0, 3), "00/");
}

TEST(SimServer, SkipsAnOverLongReceivedLineAndReadsOn) {
    SimProcess sim;
    SimClient c(sim.Port());
    c.Send(std::string(200000, 'x') + "\n");
    c.SendFrame("A1/2");
    ASSERT_TRUE(sim.WaitForLog("ok A1/2", 5s));
    // No wait is needed: the long line came before A1/2, whose entry is already in the log. The
    // 200000 bytes leave out the LF.
    EXPECT_TRUE(sim.WaitForLog("overlong 200000 bytes", 0ms));
}

} // namespace
} // namespace poise::test
