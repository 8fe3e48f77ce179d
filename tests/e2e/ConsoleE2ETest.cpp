// The real poise program under its own Xvfb display, driven with real X input (xdotool), against
// poise-sim on an ephemeral loopback port. What the console shows is read back through the X
// clipboard (xclip); what it sent, from the simulator's log.
#include "Layout.h"
#include "OnPath.h"
#include "SimProcess.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace poise::test {
namespace {

using namespace std::chrono_literals;

std::string PoisePath() {
#ifdef POISE_PATH
    return POISE_PATH;
#else
    return "poise";
#endif
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);)
        out.push_back(l);
    return out;
}

int Count(const std::vector<std::string>& lines, const std::string& line) {
    return static_cast<int>(std::count(lines.begin(), lines.end(), line));
}

// One private X server, one simulator and one console, all ended with the test.
class Console : public ::testing::Test {
  protected:
    void SetUp() override {
        for (const char* tool : {"Xvfb", "xdotool", "xclip"})
            if (!OnPath(tool))
                GTEST_SKIP() << tool << " is not installed (scripts/install-deps.sh installs it)";
        ASSERT_EQ(::access(PoisePath().c_str(), X_OK), 0) << "no poise binary at " << PoisePath();
    }

    // Starts everything; `simArgs` go to poise-sim.
    void Start(std::vector<std::string> simArgs = {}) {
        // A display the system picks; used once a client has really talked to it.
        const std::string runtime = dir_.File("runtime");
        ::mkdir(runtime.c_str(), 0700);
        for (int attempt = 0; attempt < 3 && env_.empty(); ++attempt) {
            const std::string displayFile = dir_.File("display");
            xvfb_ = std::make_unique<Child>(
                std::vector<std::string>{"Xvfb", "-displayfd", "1", "-screen", "0", "1600x900x24",
                                         "-nolisten", "tcp", "-dpi", "96", "-noreset"},
                std::vector<std::string>{}, displayFile, dir_.File("xvfb.err"));
            std::string display;
            WaitUntil(
                [&] {
                    display = ReadFile(displayFile);
                    return display.find('\n') != std::string::npos || !xvfb_->Running();
                },
                20s);
            if (display.find('\n') == std::string::npos) continue;
            const std::vector<std::string> env = {
                "DISPLAY=:" + display.substr(0, display.find('\n')), "XDG_RUNTIME_DIR=" + runtime,
                "QT_QPA_PLATFORM=xcb", "LC_ALL=C.UTF-8", "LANG=C.UTF-8"};
            const bool answers = WaitUntil(
                [&] {
                    int code = -1;
                    Capture({"xdotool", "getdisplaygeometry"}, env, 5s, &code);
                    return code == 0 || !xvfb_->Running();
                },
                10s);
            if (answers && xvfb_->Running()) env_ = env;
        }
        ASSERT_FALSE(env_.empty()) << "no X server: " << ReadFile(dir_.File("xvfb.err"));

        sim_ = std::make_unique<SimProcess>(std::move(simArgs));
        // Under a heavy load a new X server may turn away a first client; that is the test
        // machine's trouble, not the console's, so the start is tried again.
        std::string id;
        for (int attempt = 0; attempt < 3 && id.empty(); ++attempt) {
            poise_ = std::make_unique<Child>(std::vector<std::string>{PoisePath()}, env_,
                                             dir_.File("poise.out"), dir_.File("poise.err"));
            WaitUntil(
                [&] {
                    id = X({"xdotool", "search", "--onlyvisible", "--pid",
                            std::to_string(poise_->Pid()), "--name", "^Form1$"});
                    return !id.empty() || !poise_->Running();
                },
                60s);
            if (id.empty() &&
                ReadFile(dir_.File("poise.err")).find("could not connect to display") ==
                    std::string::npos)
                break;
        }
        ASSERT_FALSE(id.empty()) << "no window; poise said: " << ReadFile(dir_.File("poise.err"));
        ASSERT_TRUE(poise_->Running()) << ReadFile(dir_.File("poise.err"));
        window_ = id.substr(0, id.find('\n'));
        const auto geometry = Lines(X({"xdotool", "getwindowgeometry", "--shell", window_}));
        for (const auto& g : geometry)
            if (g.rfind("WIDTH=", 0) == 0) scale_ = std::stod(g.substr(6)) / Form().ClientWidth;
        ASSERT_GT(scale_, 0);
    }

    void TearDown() override {
        // The console first, while its display is still there; SIGTERM closes its window, and
        // it ends as from the close button, with 0 (a sanitizer's report would change that).
        if (poise_) {
            EXPECT_EQ(poise_->Stop(10s), 0) << ReadFile(dir_.File("poise.err"));
        }
        sim_.reset();
        if (xvfb_) xvfb_->Stop();
    }

    std::string X(const std::vector<std::string>& argv, int* code = nullptr) {
        return Capture(argv, env_, 10s, code);
    }
    void Do(const std::vector<std::string>& argv) {
        int code = 0;
        X(argv, &code);
        EXPECT_EQ(code, 0) << argv[0] << " " << argv[1];
    }

    // A point of the window in stored layout coordinates, as the window shows it.
    std::string At(int v) const { return std::to_string(std::lround(v * scale_)); }
    std::vector<std::string> MoveTo(int x, int y) const {
        return {"mousemove", "--window", window_, At(x), At(y)};
    }
    std::pair<int, int> Centre(Cid id) const {
        const auto& d = Def(id);
        return {d.Left + d.Width / 2, d.Top + d.Height / 2};
    }

    void Click(Cid id) {
        auto [x, y] = Centre(id);
        auto argv = MoveTo(x, y);
        argv.insert(argv.begin(), "xdotool");
        argv.insert(argv.end(), {"click", "1"});
        Do(argv);
    }
    void Keys(const std::vector<std::string>& keys) {
        std::vector<std::string> argv = {"xdotool", "key", "--clearmodifiers"};
        argv.insert(argv.end(), keys.begin(), keys.end());
        Do(argv);
    }
    void Type(const std::string& text) { Do({"xdotool", "type", "--delay", "5", text}); }
    void SetBox(Cid id, const std::string& text) {
        Click(id);
        Keys({"ctrl+a"});
        Type(text);
    }

    // Runs `copy` and returns what it put into the selection, or nothing when it put nothing
    // there. A helper owns the selection before, with a text of its own, and loses it only when
    // the console takes it: so the text read is the console's, never an older one.
    std::optional<std::string> Selection(const std::string& selection,
                                         const std::function<void()>& copy) {
        const std::string sentinel = "poise-e2e-" + std::to_string(++copies_);
        const std::string file = dir_.File("sentinel");
        std::ofstream(file) << sentinel;
        Child holder({"xclip", "-quiet", "-selection", selection, "-i", file}, env_);
        const auto read = [&] { return X({"xclip", "-o", "-selection", selection}); };
        if (!WaitUntil([&] { return read() == sentinel; }, 10s)) {
            ADD_FAILURE() << "xclip never owned the " << selection;
            return std::nullopt;
        }
        copy();
        if (!WaitUntil([&] { return !holder.Running(); }, 3s)) return std::nullopt;
        return read();
    }
    std::optional<std::string> ReadBox(Cid id) {
        return Selection("clipboard", [&] {
            Click(id);
            Keys({"ctrl+a", "ctrl+c"});
        });
    }
    std::vector<std::string> LogBox() {
        auto text = ReadBox(Cid::MemoReceive);
        return text ? Lines(*text) : std::vector<std::string>{};
    }
    // Waits for `condition`, but not for a console that has gone.
    template <typename F> bool Await(F condition, std::chrono::milliseconds wait = 20s) {
        EXPECT_TRUE(poise_->Running()) << ReadFile(dir_.File("poise.err"));
        return WaitUntil([&] { return !poise_->Running() || condition(); }, wait) &&
               poise_->Running();
    }
    bool LogBoxShows(const std::string& line) {
        return Await([&] { return Count(LogBox(), line) > 0; });
    }
    bool BoxShows(Cid id, const std::string& text) {
        return Await([&] { return ReadBox(id) == text; });
    }

    // The address and port of the simulator, checked: the window opens with an address
    // elsewhere, and nothing may ever be sent there.
    void Aim() {
        SetBox(Cid::EditIP, "127.0.0.1");
        SetBox(Cid::EditPort, std::to_string(sim_->Port()));
        ASSERT_TRUE(BoxShows(Cid::EditIP, "127.0.0.1"));
        ASSERT_TRUE(BoxShows(Cid::EditPort, std::to_string(sim_->Port())));
    }
    void Connect() {
        ASSERT_NO_FATAL_FAILURE(Aim());
        Click(Cid::BtnReconnect);
        ASSERT_TRUE(LogBoxShows("connect success"))
            << "log box: " << ::testing::PrintToString(LogBox());
    }

    // The simulator's log lines for frames received whole, without the "ok ".
    std::vector<std::string> Received() {
        std::vector<std::string> out;
        for (const auto& l : sim_->LogLines())
            if (l.rfind("ok ", 0) == 0) out.push_back(l.substr(3));
        return out;
    }
    bool SimReceived(const std::string& text) {
        return Await([&] { return sim_->WaitForLog("ok " + text, 0ms); });
    }

    // The visible windows of the console other than its main window.
    // Presses `key` until the message box has gone: for its first moments it takes no keys.
    bool Dismiss(const std::string& key) {
        return Await([&] {
            Keys({key});
            return WaitUntil([&] { return OtherWindows().empty(); }, 200ms);
        });
    }

    std::vector<std::string> OtherWindows() {
        std::vector<std::string> out;
        for (const auto& w : Lines(X({"xdotool", "search", "--onlyvisible", "--pid",
                                      std::to_string(poise_->Pid()), "--name", "."})))
            if (w != window_) out.push_back(w);
        return out;
    }
    // Waits for one message box; its window id.
    std::string WaitForMessageBox() {
        std::vector<std::string> boxes;
        EXPECT_TRUE(Await([&] { return !(boxes = OtherWindows()).empty(); }));
        if (boxes.empty()) return {};
        EXPECT_EQ(boxes.size(), 1u);
        EXPECT_EQ(X({"xdotool", "getwindowname", boxes[0]}), "poise\n");
        return boxes[0];
    }
    // The message box's text: a triple click selects its label's line.
    std::string MessageText(const std::string& box) {
        int width = 0;
        for (const auto& g : Lines(X({"xdotool", "getwindowgeometry", "--shell", box})))
            if (g.rfind("WIDTH=", 0) == 0) width = std::stoi(g.substr(6));
        for (const int y : {16, 20, 12, 24, 28}) {
            const auto text = Selection("primary", [&] {
                Do({"xdotool", "mousemove", "--window", box, std::to_string(width / 2),
                    std::to_string(y), "click", "--repeat", "3", "--delay", "60", "1"});
            });
            if (text && !text->empty()) return *text;
        }
        return {};
    }

    TempDir dir_;
    std::vector<std::string> env_;
    std::unique_ptr<Child> xvfb_;
    std::unique_ptr<SimProcess> sim_;
    std::unique_ptr<Child> poise_;
    std::string window_;
    double scale_ = 0;
    int copies_ = 0;
};

TEST_F(Console, ConnectsAndFillsTelemetryAndParameterBoxes) {
    ASSERT_NO_FATAL_FAILURE(Start());
    ASSERT_NO_FATAL_FAILURE(Connect());
    EXPECT_EQ(sim_->LogLines().front().rfind("# connected 127.0.0.1:", 0), 0u);
    EXPECT_TRUE(BoxShows(Cid::Edit00, "5")); // the 5 ms control cycle
    EXPECT_TRUE(BoxShows(Cid::Edit81, "0")); // standing
    // Gravity on the upright body, and its lean near the balance angle.
    const auto vertical = ReadBox(Cid::Edit09);
    ASSERT_TRUE(vertical);
    EXPECT_NEAR(std::stod(*vertical), 9.81, 0.5) << *vertical;
    const auto pitch = ReadBox(Cid::Edit01);
    ASSERT_TRUE(pitch);
    EXPECT_NEAR(std::stod(*pitch), 1.0, 3.0) << *pitch;
    // The vehicle's parameters under their box codes.
    EXPECT_TRUE(BoxShows(Cid::Edit31, "600"));
    EXPECT_TRUE(BoxShows(Cid::Edit44, "0.7"));
    EXPECT_TRUE(BoxShows(Cid::Edit91, "115200"));
    EXPECT_TRUE(BoxShows(Cid::Edit92, "50"));
    EXPECT_TRUE(BoxShows(Cid::Edit22, "0"));
    EXPECT_EQ(Count(LogBox(), "connect success"), 1);
}

TEST_F(Console, DriveButtonsAndTheirLettersSendTheirFrames) {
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

    const std::vector<std::string> drive = [&] {
        std::vector<std::string> d;
        for (const auto& r : Received())
            if (r[0] == 'A') d.push_back(r);
        return d;
    }();
    EXPECT_EQ(drive,
              (std::vector<std::string>{"A2/14", "A2/0", "A3/-30", "A3/0", "A0/0", "A2/14"}));
    const auto log = LogBox();
    for (const char* echo : {"send: A2/14", "send: A2/0", "send: A3/-30", "send: A0/0"})
        EXPECT_GE(Count(log, echo), 1) << echo;
}

TEST_F(Console, PadDragSendsSpeedAndSteeringAndStopsOnRelease) {
    ASSERT_NO_FATAL_FAILURE(Start());
    ASSERT_NO_FATAL_FAILURE(Connect());
    const auto& pad = Def(Cid::PanelMouse);
    const double w = std::lround(pad.Width * scale_), h = std::lround(pad.Height * scale_);
    // What the pad makes of a point, in the window's own pixels.
    const auto expected = [&](int px, int py) {
        const long x = std::lround(px * scale_), y = std::lround(py * scale_);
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

TEST_F(Console, EnterInAParameterBoxSendsItsCode) {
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

TEST_F(Console, ASpeedBoxWithNoNumberOpensTheExceptionDisplay) {
    ASSERT_NO_FATAL_FAILURE(Start());
    ASSERT_NO_FATAL_FAILURE(Connect());
    SetBox(Cid::Edit22, "abc");
    Click(Cid::BtnForward);
    const std::string box = WaitForMessageBox();
    ASSERT_FALSE(box.empty());
    EXPECT_EQ(MessageText(box), "'abc' is not a valid floating point value.");
    EXPECT_TRUE(Dismiss("Return"));
    // Nothing went out, and the box kept its text.
    EXPECT_TRUE(BoxShows(Cid::Edit22, "abc"));
    for (const auto& r : Received())
        EXPECT_NE(r.rfind("A2/", 0), 0u) << r;
}

TEST_F(Console, TheVehicleClosingTheLinkIsShownOnce) {
    ASSERT_NO_FATAL_FAILURE(Start({"--close-after", "60"}));
    ASSERT_NO_FATAL_FAILURE(Aim());
    Click(Cid::BtnReconnect);
    const std::string box = WaitForMessageBox();
    ASSERT_FALSE(box.empty());
    EXPECT_EQ(MessageText(box), "Connection Closed Gracefully.");
    EXPECT_TRUE(Dismiss("Escape"));
    ASSERT_TRUE(sim_->WaitForLog("# closed in order", 20s));
    // The console goes on ticking; no second message comes in the next moments.
    EXPECT_FALSE(WaitUntil([&] { return !OtherWindows().empty(); }, 1500ms));
    const auto log = LogBox();
    EXPECT_EQ(Count(log, "connect success"), 1);
    EXPECT_TRUE(poise_->Running());
}

} // namespace
} // namespace poise::test
