// The poise-scope program from outside: what it says and the exit code for each way it cannot
// start, its first line, and SIGTERM closing the window with 0.
#include "Child.h"
#include "CommandLine.h"
#include "LoopbackPeer.h"
#include "Recording.h"
#include "Records.h"
#include "ScopeOptions.h"
#include "link/Frame.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>

namespace poise::test {
namespace {

using namespace std::chrono_literals;

// Runs the built poise-scope program as a child process and compares its exit code, standard
// output and standard error with exact text or a known beginning. Start serves the runs that
// should end by themselves with an error; the other tests drive Child or Capture directly. Child
// writes both outputs to files in a temporary directory, which are read back after it ends or, for
// the listening program, while it still runs. The environment passed in selects Qt's offscreen
// platform or X11 with an empty DISPLAY, so no run needs a real screen.
std::string ScopePath() {
    return POISE_SCOPE_PATH;
}

const std::vector<std::string> kOffscreen = {"QT_QPA_PLATFORM=offscreen"};

// A code still at -1 means the child did not end within the wait in Start.
struct Outcome {
    int code = -1;
    std::string err;
};

// The directory is declared before the child, so it is destroyed after it, and the error text is
// copied into the result before either goes.
Outcome Start(const std::vector<std::string>& args,
              const std::vector<std::string>& env = kOffscreen) {
    TempDir dir;
    std::vector<std::string> argv = {ScopePath()};
    argv.insert(argv.end(), args.begin(), args.end());
    Child child(argv, env, dir.File("out"), dir.File("err"));
    Outcome r;
    if (const auto code = child.Wait(30s)) r.code = *code;
    r.err = ReadFile(dir.File("err"));
    return r;
}

TEST(ScopeProgram, SaysWhyItCannotStart) {
    TempDir dir;
    std::ofstream(dir.File("no.csv")) << "hello\n";
    // ListenLoopback fills in the port, and the socket stays open until after the loop, so the
    // --listen case finds that port taken. Closing it earlier would let that run start normally.
    int port = 0;
    const net::SocketHandle taken = ListenLoopback(1, port);
    const struct {
        std::vector<std::string> args;
        std::vector<std::string> env;
        int code;
        std::string err;
    } cases[] = {
        {{"--vehicle", "robot:1"},
         kOffscreen,
         scope::kExitUsage,
         "poise-scope: --vehicle wants HOST:PORT (localhost or a dotted quad, a port from 1 to "
         "65535), not \"robot:1\"\nTry 'poise-scope --help'.\n"},
        {{"--open", dir.File("no.csv")},
         kOffscreen,
         scope::kExitFile,
         "poise-scope: " + dir.File("no.csv") +
             ":1: not a poise-scope recording: the first line must be "
             "\"time,from,status,code,value,line\"\n"},
        {{"--vehicle", "127.0.0.1:9", "--record", dir.File("none/r.csv")},
         kOffscreen,
         scope::kExitFile,
         "poise-scope: cannot write the recording " + dir.File("none/r.csv") +
             ": No such file or directory\n"},
        {{"--vehicle", "127.0.0.1:9", "--listen", "127.0.0.1:" + std::to_string(port)},
         kOffscreen,
         scope::kExitPortInUse,
         "poise-scope: 127.0.0.1:" + std::to_string(port) + " is already in use\n"},
        {{"--vehicle", "127.0.0.1:9"},
         {"DISPLAY=", "WAYLAND_DISPLAY=", "QT_QPA_PLATFORM=xcb"},
         scope::kExitDisplay,
         "poise-scope: cannot open the display (tried xcb)\n"},
    };
    // Both the code and the whole error text must match, so a change to a message's wording or
    // line ends has to be made here too.
    for (const auto& c : cases) {
        const Outcome r = Start(c.args, c.env);
        EXPECT_EQ(r.code, c.code) << r.err;
        EXPECT_EQ(r.err, c.err);
    }
    net::Close(taken);
}

// Without a display: these print and end before any window is made.
TEST(ScopeProgram, HelpAndVersionPrintAndEndWithZero) {
    // The same environment makes the last case of SaysWhyItCannotStart end with kExitDisplay, so a
    // zero here shows that the option was answered before the display was tried.
    const std::vector<std::string> noDisplay = {
        "DISPLAY=", "WAYLAND_DISPLAY=", "QT_QPA_PLATFORM=xcb"};
    const struct {
        std::string arg;
        std::string starts;
    } cases[] = {
        {"--help", "Usage: poise-scope --vehicle"},
        {"-h", "Usage: poise-scope --vehicle"},
    };
    for (const auto& c : cases) {
        int code = -1;
        const std::string out = Capture({ScopePath(), c.arg}, noDisplay, 30s, &code);
        EXPECT_EQ(code, scope::kExitOk) << c.arg;
        // Help is compared by its first words alone, so the option list below them can change
        // freely; the version below must match to the last byte.
        EXPECT_EQ(out.substr(0, c.starts.size()), c.starts) << c.arg;
    }
    EXPECT_EQ(Capture({ScopePath(), "--version"}, noDisplay, 30s),
              "poise-scope " + std::string(ProjectVersion()) + "\n");
}

TEST(ScopeProgram, ListensThenEndsWithZeroOnSigterm) {
    TempDir dir;
    // Port 0 lets the system choose a free port, so runs side by side do not collide. The number
    // is not known beforehand, which is why the first line is checked up to the colon.
    Child scope({ScopePath(), "--vehicle", "127.0.0.1:9", "--listen", "127.0.0.1:0"}, kOffscreen,
                dir.File("out"), dir.File("err"));
    std::string first;
    // Waits for a line end because the file may be read while the line is half written. It also
    // stops when the child has ended, so a failed start is reported at once instead of after 30 s.
    ASSERT_TRUE(WaitUntil(
        [&] {
            first = ReadFile(dir.File("out"));
            return first.find('\n') != std::string::npos || !scope.Running();
        },
        30s));
    EXPECT_EQ(first.rfind("listening on 127.0.0.1:", 0), 0u) << first;
    EXPECT_EQ(scope.Stop(10s), 0) << ReadFile(dir.File("err"));
}

// The returned row already has its line end, so rows can be written one after another.
std::string Row(double t, scope::Side from, const std::string& text) {
    return scope::FormatRecord(scope::test::Frame(t, from, text));
}

// Without a window (and without a display): the responses table and the wide CSV, and the one
// line that says why a file cannot be read.
TEST(ScopeProgram, MeasuresAndExportsARecordingWithoutAWindow) {
    TempDir dir;
    {
        std::ofstream f(dir.File("run.csv"));
        f << scope::RecordingHeader() << "\n" << Row(0.5, scope::Side::Vehicle, "31/600");
        // Writes 300 vehicle rows 10 ms apart, from 1.00 to 3.99 s. The value is 1 until 1.5 s,
        // then nears 3 with a time constant of 0.1 s: 1 at 1.5 s, about 2.26 at 1.6 s. Its 10 to
        // 90 percent rise takes 0.1 * ln 9, about 0.22 s, which fits the 0.2 expected under
        // rise_s.
        for (int i = 0; i < 300; ++i) {
            const double t = 1 + i * 0.01;
            // The command goes in just before the vehicle row of the same time. Equal times are
            // accepted, but a row that goes back in time would be left out on reading.
            if (i == 50) f << Row(1.5, scope::Side::Console, "A1/3");
            const double v = t < 1.5 ? 1 : 3 - 2 * std::exp(-(t - 1.5) / 0.1);
            f << Row(t, scope::Side::Vehicle, "01/" + std::to_string(v));
        }
    }
    std::ofstream(dir.File("no.csv")) << "hello\n";
    const std::string run = dir.File("run.csv"), out = dir.File("wide.csv");
    const std::string unreadable = "poise-scope: " + dir.File("no.csv") +
                                   ":1: not a poise-scope recording: the first line must be "
                                   "\"time,from,status,code,value,line\"\n";
    // The refused export of no.csv names the same output path as the good export before it, so the
    // checks after the loop also need that refused run to leave the file alone.
    const struct {
        std::vector<std::string> args;
        int code;
        std::string outStarts; // of standard output
        std::string err;
    } cases[] = {
        {{"--open", run, "--responses", "A1"}, 0, "time_s  command  parameters", ""},
        {{"--open", run, "--responses", "A1", "--csv"},
         0,
         "time_s,command,parameters,rise_s,overshoot_%,settling_s,steady_error_deg,period_s\n"
         "1.500,A1/3,B1=600,0.2",
         ""},
        {{"--open", run, "--export-csv", out, "--from", "1", "--to", "2"}, 0, "", ""},
        {{"--open", dir.File("no.csv"), "--responses", "A1"}, 1, "", unreadable},
        {{"--open", dir.File("no.csv"), "--export-csv", out}, 1, "", unreadable},
        {{"--open", dir.File("missing.csv"), "--responses", "A2"},
         1,
         "",
         "poise-scope: cannot open the recording " + dir.File("missing.csv") +
             ": No such file or directory\n"},
        {{"--open", run, "--export-csv", dir.File("none/w.csv")},
         1,
         "",
         "poise-scope: cannot write " + dir.File("none/w.csv") + ": No such file or directory\n"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> argv = {ScopePath()};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        Child child(argv, {"DISPLAY=", "QT_QPA_PLATFORM=xcb"}, dir.File("out"), dir.File("err"));
        const auto code = child.Wait(30s);
        // Element 2 is the option that picks the job, so each case needs at least three arguments.
        // The assertion stops a timed-out run before the empty result is dereferenced.
        ASSERT_TRUE(code) << c.args[2];
        EXPECT_EQ(*code, c.code) << c.args[2];
        // An empty outStarts matches whatever was printed; give it text to have standard output
        // checked.
        EXPECT_EQ(ReadFile(dir.File("out")).substr(0, c.outStarts.size()), c.outStarts)
            << ReadFile(dir.File("out"));
        EXPECT_EQ(ReadFile(dir.File("err")), c.err);
    }
    const std::string wide = ReadFile(out);
    EXPECT_EQ(wide.substr(0, 12), "time_s,00 PI") << wide.substr(0, 80);
    // Counts 102 line ends: the header, 100 vehicle rows and the command at 1.5 s. With both
    // bounds included there would be 101 vehicle rows, so one bound is left out.
    EXPECT_EQ(std::count(wide.begin(), wide.end(), '\n'), 1 + 100 + 1) << "rows 1 s to 2 s and "
                                                                          "the command";
}

} // namespace
} // namespace poise::test
