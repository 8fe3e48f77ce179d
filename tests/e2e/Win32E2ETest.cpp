// The real poise.exe under Wine on its own Xvfb display, driven with real X input (xdotool),
// against poise-sim on an ephemeral loopback port. What the console shows is read back through
// the X clipboard (xclip), which Wine's clipboard joins; what it sent, from the simulator's log.
#include "Desktop.h"
#include "LoopbackPeer.h"
#include "OnPath.h"
#include "link/Frame.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

namespace poise::test {
namespace {

std::string ExePath() {
    const char* given = std::getenv("POISE_EXE");
    return given && *given ? given : POISE_EXE;
}

std::string PrefixPath() {
    return POISE_WINE_E2E_PREFIX;
}

std::string Wine() {
    return ::access("/usr/lib/wine/wine64", X_OK) == 0 ? "/usr/lib/wine/wine64" : "wine";
}

class Win32Console : public DesktopConsole {
  protected:
    void SetUp() override {
        RequireTools({"Xvfb", "xdotool", "xclip", "wine"});
        if (IsSkipped()) return;
        if (::access(ExePath().c_str(), R_OK) != 0)
            GTEST_SKIP() << "no poise.exe at " << ExePath()
                         << " (cmake --preset windows && cmake --build --preset windows)";
        // The prefix is made and set up once; each test then has a display and a wineserver of
        // its own (Wine's desktop belongs to the display it started on).
        int code = -1;
        const std::string said =
            Capture({POISE_SOURCE_DIR "/scripts/wine-desktop.sh", "--prepare", PrefixPath()}, {},
                    180s, &code);
        ASSERT_EQ(code, 0) << said;
    }

    std::vector<std::string> WineEnv() const {
        std::vector<std::string> env = env_;
        env.insert(env.end(), {"WINEPREFIX=" + PrefixPath(), "WINEDEBUG=-all",
                               "WINEDLLOVERRIDES=mscoree,mshtml="});
        return env;
    }

    // Starts everything; `simArgs` go to poise-sim.
    void Start(std::vector<std::string> simArgs = {}) {
        ASSERT_NO_FATAL_FAILURE(StartDisplay());
        StartVehicle(std::move(simArgs));
        poise_ = std::make_unique<Child>(std::vector<std::string>{Wine(), ExePath()}, WineEnv(),
                                         dir_.File("poise.out"), dir_.File("poise.err"));
        ASSERT_NO_FATAL_FAILURE(FindWindow([&] { return poise_->Running(); }, 60s));
    }

    void TearDown() override {
        // Closed as the operator closes it, it ends with 0.
        if (poise_ && poise_->Running()) {
            Do({"xdotool", "windowfocus", "--sync", window_});
            Keys({"alt+F4"});
            EXPECT_EQ(poise_->Wait(30s), 0) << ReadFile(dir_.File("poise.err"));
        }
        poise_.reset();
        if (!env_.empty()) Capture({"wineserver", "-k"}, WineEnv(), 20s);
        StopDisplay();
    }

    // Wine draws the frame itself here: the X window is the whole window. Its client area is
    // the layout at a scale of a whole text height over 12, inside a frame as wide on the left,
    // right and bottom, with the caption above.
    void Measure(int width, int height) override {
        const FormDef& f = Form();
        for (int text = 1; text <= 4 * f.TextHeight; ++text) {
            const int client =
                static_cast<int>(std::lround(double(f.ClientWidth) * text / f.TextHeight));
            const int frame = width - client;
            if (frame < 0 || frame % 2 != 0 || frame > 24) continue;
            scale_ = double(text) / f.TextHeight;
            originX_ = frame / 2;
            originY_ = height - Pixels(f.ClientHeight) - frame / 2;
            return;
        }
    }

    bool ConsoleRunning() override {
        if (running_) return running_();
        return poise_ && poise_->Running();
    }
    std::string ConsoleErrors() override { return ReadFile(dir_.File("poise.err")); }

    // The message box's text: Ctrl+C copies a box whole, its text between the second and the
    // third rule. For its first moments the box takes no keys, so it is tried until it answers.
    std::string MessageText() {
        std::optional<std::string> copied;
        Await([&] {
            copied = Selection("clipboard", [&] { Keys({"ctrl+c"}); });
            return copied && !copied->empty();
        });
        if (!copied) return {};
        std::vector<std::string> text;
        int rules = 0;
        for (const auto& line : Lines(*copied)) {
            if (line.find_first_not_of('-') == std::string::npos && !line.empty()) {
                ++rules;
                continue;
            }
            if (rules == 2) text.push_back(line);
        }
        std::string joined;
        for (const auto& l : text)
            joined += (joined.empty() ? "" : "\n") + l;
        return joined;
    }

    std::unique_ptr<Child> poise_;
    // Whether the console is there, when it was not started as poise_.
    std::function<bool()> running_;
};

TEST_F(Win32Console, ConnectsAndFillsTelemetryAndParameterBoxes) {
    ASSERT_NO_FATAL_FAILURE(Start());
    ASSERT_NO_FATAL_FAILURE(Connect());
    EXPECT_EQ(sim_->LogLines().front().rfind("# connected 127.0.0.1:", 0), 0u);
    EXPECT_TRUE(BoxShows(Cid::Edit00, "5")); // the 5 ms control cycle
    EXPECT_TRUE(BoxShows(Cid::Edit81, "0")); // standing
    // Gravity on the upright body, and its lean near the balance angle.
    const auto vertical = ReadBox(Cid::Edit09);
    ASSERT_TRUE(vertical);
    EXPECT_NEAR(std::stod(*vertical), 9.81, 0.5) << *vertical;
    // The vehicle's parameters under their box codes.
    EXPECT_TRUE(BoxShows(Cid::Edit31, "600"));
    EXPECT_TRUE(BoxShows(Cid::Edit44, "0.7"));
    EXPECT_TRUE(BoxShows(Cid::Edit91, "115200"));
    EXPECT_TRUE(BoxShows(Cid::Edit22, "0"));
    EXPECT_EQ(Count(LogBox(), "connect success"), 1);
}

TEST_F(Win32Console, DriveButtonsAndTheirLettersSendTheirFrames) {
    ASSERT_NO_FATAL_FAILURE(Start());
    ASSERT_NO_FATAL_FAILURE(Connect());
    ASSERT_TRUE(BoxShows(Cid::Edit22, "0"));
    ASSERT_TRUE(BoxShows(Cid::Edit23, "0"));

    Click(Cid::BtnForward);
    ASSERT_TRUE(SimReceived("A2/14"));
    // With the speed box focused, the vehicle's reports cannot rewrite it under the next step.
    ASSERT_TRUE(BoxShows(Cid::Edit22, "14"));
    Keys({"alt+s"}); // from a box: only with Alt
    ASSERT_TRUE(SimReceived("A2/0"));
    Keys({"alt+d"});
    ASSERT_TRUE(SimReceived("A3/-30"));
    ASSERT_TRUE(BoxShows(Cid::Edit23, "-30"));
    Keys({"alt+a"});
    ASSERT_TRUE(SimReceived("A3/0"));
    Click(Cid::BtnStop);
    ASSERT_TRUE(SimReceived("A0/0"));
    Type("w"); // a button has the focus now: the letter alone will do
    ASSERT_TRUE(Await([&] { return Count(Received(), "A2/14") == 2; }));

    std::vector<std::string> drive;
    for (const auto& r : Received())
        if (r[0] == 'A') drive.push_back(r);
    EXPECT_EQ(drive,
              (std::vector<std::string>{"A2/14", "A2/0", "A3/-30", "A3/0", "A0/0", "A2/14"}));
    const auto log = LogBox();
    for (const char* echo : {"send: A2/14", "send: A2/0", "send: A3/-30", "send: A0/0"})
        EXPECT_GE(Count(log, echo), 1) << echo;
}

TEST_F(Win32Console, PadDragSendsSpeedAndSteeringAndStopsOnRelease) {
    ASSERT_NO_FATAL_FAILURE(Start());
    ASSERT_NO_FATAL_FAILURE(Connect());
    const auto& pad = Def(Cid::PanelMouse);
    const double w = Pixels(pad.Width), h = Pixels(pad.Height);
    // What the pad makes of a point, in the window's own pixels.
    const auto expected = [&](int px, int py) {
        const long x = Pixels(pad.Left + px) - Pixels(pad.Left);
        const long y = Pixels(pad.Top + py) - Pixels(pad.Top);
        const auto speed = static_cast<long>(140 - (y / h) * 140 * 2);
        const auto steering = static_cast<long>(120 - (x / w) * 120 * 2);
        return std::make_pair("A2/" + std::to_string(speed), "A3/" + std::to_string(steering));
    };
    const auto move = [&](int px, int py) {
        auto argv = MoveTo(pad.Left + px, pad.Top + py);
        argv.insert(argv.begin(), "xdotool");
        Do(argv);
    };

    move(65, 65); // not pressed yet: nothing goes out
    Do({"xdotool", "mousedown", "1"});
    for (const auto& [px, py] : std::vector<std::pair<int, int>>{{70, 60}, {200, 40}, {180, 230}}) {
        move(px, py);
        const auto [speed, steering] = expected(px, py);
        ASSERT_TRUE(SimReceived(speed)) << speed;
        ASSERT_TRUE(SimReceived(steering)) << steering;
    }
    // Past the bottom edge the capture holds: full speed back.
    move(130, 300);
    ASSERT_TRUE(SimReceived("A2/-140"));
    Do({"xdotool", "mouseup", "1"});
    ASSERT_TRUE(SimReceived("A0/0"));

    const auto received = Received();
    EXPECT_EQ(received.back(), "A0/0");
    const auto first = std::find(received.begin(), received.end(), expected(70, 60).first);
    ASSERT_NE(first, received.end());
    EXPECT_EQ(*(first + 1), expected(70, 60).second); // speed, then steering, per move
    // The pad sends without echoing into the log.
    const auto log = LogBox();
    for (const auto& l : log)
        EXPECT_EQ(l.rfind("send: A2/", 0), std::string::npos) << l;
    EXPECT_EQ(Count(log, "send: A0/0"), 0);
}

TEST_F(Win32Console, EnterInAParameterBoxSendsItsCode) {
    ASSERT_NO_FATAL_FAILURE(Start());
    ASSERT_NO_FATAL_FAILURE(Connect());
    const struct {
        Cid Box;
        const char* Value;
        const char* Sent;
    } table[] = {
        {Cid::Edit31, "650", "B1/650"}, {Cid::Edit45, "0.5", "C5/0.5"}, {Cid::Edit56, "2", "D6/2"},
        {Cid::Edit21, "1.5", "A1/1.5"}, {Cid::Edit92, "100", "F2/100"},
    };
    for (const auto& c : table) {
        SetBox(c.Box, c.Value);
        Keys({"Return"});
        EXPECT_TRUE(SimReceived(c.Sent)) << c.Sent;
    }
    const auto log = LogBox();
    for (const auto& c : table)
        EXPECT_EQ(Count(log, std::string("send: ") + c.Sent), 1) << c.Sent;
    // The vehicle took them: its report comes back once the box has lost the focus.
    Click(Cid::EditSend);
    EXPECT_TRUE(BoxShows(Cid::Edit92, "100"));
}

TEST_F(Win32Console, ASpeedBoxWithNoNumberOpensTheExceptionDisplay) {
    ASSERT_NO_FATAL_FAILURE(Start());
    ASSERT_NO_FATAL_FAILURE(Connect());
    SetBox(Cid::Edit22, "abc");
    Click(Cid::BtnForward);
    const std::string box = WaitForMessageBox();
    ASSERT_FALSE(box.empty());
    EXPECT_EQ(MessageText(), "'abc' is not a valid floating point value.");
    EXPECT_TRUE(Dismiss("Return"));
    // Nothing went out, and the box kept its text.
    EXPECT_TRUE(BoxShows(Cid::Edit22, "abc"));
    for (const auto& r : Received())
        EXPECT_NE(r.rfind("A2/", 0), 0u) << r;
}

TEST_F(Win32Console, TheVehicleClosingTheLinkIsShownOnce) {
    ASSERT_NO_FATAL_FAILURE(Start({"--close-after", "60"}));
    ASSERT_NO_FATAL_FAILURE(Aim());
    Click(Cid::BtnReconnect);
    const std::string box = WaitForMessageBox();
    ASSERT_FALSE(box.empty());
    EXPECT_EQ(MessageText(), "Connection Closed Gracefully.");
    EXPECT_TRUE(Dismiss("Escape"));
    ASSERT_TRUE(sim_->WaitForLog("# closed in order", 20s));
    // The console goes on ticking; no second message comes in the next moments.
    EXPECT_FALSE(WaitUntil([&] { return !OtherWindows().empty(); }, 1500ms));
    EXPECT_EQ(Count(LogBox(), "connect success"), 1);
    EXPECT_TRUE(poise_->Running());
}

// Started from a console window, a Ctrl+C there closes the window as its close button would: the
// vehicle reads all that was sent and then the end of the stream, and the window goes. (Under
// Wine a program that merely ended would look the same from outside; the adapter tests call the
// console handler itself.)
TEST_F(Win32Console, CtrlCInItsConsoleClosesIt) {
    ASSERT_NO_FATAL_FAILURE(StartDisplay());
    LoopbackPeer vehicle;
    // A terminal for Wine's console, and cmd.exe in it starting poise.exe as an operator would.
    std::vector<std::string> environment;
    for (char** e = environ; *e; ++e)
        environment.emplace_back(*e);
    for (const auto& e : WineEnv())
        environment.push_back(e);
    std::vector<char*> envp;
    for (auto& e : environment)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string wine = Wine(), cmd = "cmd", c = "/c", start = "start", wait = "/wait",
                exe = "Z:" + ExePath();
    char* argv[] = {wine.data(), cmd.data(), c.data(), start.data(),
                    wait.data(), exe.data(), nullptr};
    int terminal = -1;
    const pid_t shell = ::forkpty(&terminal, nullptr, nullptr, nullptr);
    ASSERT_GE(shell, 0);
    if (shell == 0) {
        ::execvpe(argv[0], argv, envp.data());
        ::_exit(127);
    }
    struct End {
        pid_t pid;
        int fd;
        ~End() {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
            ::close(fd);
        }
    } end{shell, terminal};
    const auto shown = [&] {
        return !X({"xdotool", "search", "--onlyvisible", "--name", "^Form1$"}).empty();
    };
    ASSERT_NO_FATAL_FAILURE(FindWindow([] { return true; }, 60s));
    running_ = shown;

    SetBox(Cid::EditIP, "127.0.0.1");
    SetBox(Cid::EditPort, vehicle.PortText());
    ASSERT_TRUE(BoxShows(Cid::EditPort, vehicle.PortText()));
    Click(Cid::EditSend);
    Type("A0/0");
    Keys({"Return"});
    ASSERT_TRUE(vehicle.Accept(20s));
    ASSERT_EQ(::write(terminal, "\x03", 1), 1);
    const LoopbackPeer::Stream got = vehicle.ReadToEnd(20s);
    EXPECT_TRUE(got.orderly);
    EXPECT_EQ(got.bytes, EncodeFrame("A0/0"));
    EXPECT_TRUE(WaitUntil([&] { return !shown(); }, 20s));
}

} // namespace
} // namespace poise::test
