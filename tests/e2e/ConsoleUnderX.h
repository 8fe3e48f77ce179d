#pragma once
// The real poise program under its own Xvfb display, driven with real X input (xdotool), against
// poise-sim on an ephemeral loopback port: the fixture of the end-to-end tests. What the console
// shows is read back through the X clipboard (xclip); what it sent, from the simulator's log.
// A test may start more programs on the display before the console (BeforeConsole) and aim the
// console at one of them instead of the simulator (TargetPort). A fixture for another window of
// the console (the Windows one under Wine, Win32UnderX.h) says how it is started, measured,
// stopped and read (the virtual members below).
#include "Layout.h"
#include "OnPath.h"
#include "Scaling.h"
#include "SimProcess.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <optional>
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
    for (std::string l; std::getline(in, l);) {
        if (!l.empty() && l.back() == '\r') l.pop_back(); // a Windows clipboard's line ends
        out.push_back(l);
    }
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
        ASSERT_NO_FATAL_FAILURE(StartDisplay());
        sim_ = std::make_unique<SimProcess>(std::move(simArgs));
        ASSERT_NO_FATAL_FAILURE(BeforeConsole());
        // Under a heavy load a new X server may turn away a first client; that is the test
        // machine's trouble, not the console's, so the start is tried again.
        std::string id;
        for (int attempt = 0; attempt < 3 && id.empty(); ++attempt) {
            poise_ = std::make_unique<Child>(ConsoleCommand(), ConsoleEnvironment(),
                                             dir_.File("poise.out"), dir_.File("poise.err"));
            WaitUntil(
                [&] {
                    id = ConsoleWindow();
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
        ASSERT_NO_FATAL_FAILURE(TakeWindow(id));
    }

    // A private X server, answering; its environment in env_.
    void StartDisplay() {
        // A display the system picks, with the harness's flags; used once a client has really
        // talked to it.
        const std::string runtime = dir_.File("runtime");
        ::mkdir(runtime.c_str(), 0700);
        for (int attempt = 0; attempt < 3 && env_.empty(); ++attempt) {
            const std::string displayFile = dir_.File("display");
            xvfb_ = std::make_unique<Child>(std::vector<std::string>{POISE_HARNESS, "xvfb"},
                                            std::vector<std::string>{}, displayFile,
                                            dir_.File("xvfb.err"));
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
    }

    // The console's main window ("Form1"), found, measured and taken as the one to drive.
    void TakeWindow(const std::string& found) {
        window_ = found.substr(0, found.find('\n'));
        int width = 0, height = 0;
        for (const auto& g : Lines(X({"xdotool", "getwindowgeometry", "--shell", window_}))) {
            if (g.rfind("WIDTH=", 0) == 0) width = std::stoi(g.substr(6));
            if (g.rfind("HEIGHT=", 0) == 0) height = std::stoi(g.substr(7));
        }
        Measure(width, height);
        ASSERT_GT(textHeight_, 0);
    }

    // The console and how it is started.
    virtual std::vector<std::string> ConsoleCommand() { return {PoisePath()}; }
    virtual std::vector<std::string> ConsoleEnvironment() { return env_; }
    // Its visible windows named by `name`, one id a line.
    virtual std::string ConsoleWindows(const std::string& name) {
        return X({"xdotool", "search", "--onlyvisible", "--pid", std::to_string(poise_->Pid()),
                  "--name", name});
    }
    std::string ConsoleWindow() { return ConsoleWindows("^Form1$"); }
    // The scale and the start of the client area from the size of the window's X window (here
    // the client area itself). The window scales its layout by the text height its font
    // measures, a whole number of pixels.
    virtual void Measure(int width, int) {
        const double wide = static_cast<double>(width) / Form().ClientWidth;
        SetTextHeight(static_cast<int>(std::lround(wide * Form().TextHeight)));
    }
    virtual bool ConsoleRunning() { return poise_ && poise_->Running(); }
    // Ends the console as the operator would; its exit code.
    virtual std::optional<int> StopConsole() { return poise_->Stop(10s); }

    // What runs on the display besides the console starts here; the simulator is up.
    virtual void BeforeConsole() {}
    // The port the console connects to.
    virtual int TargetPort() const { return sim_->Port(); }

    void TearDown() override {
        // The console first, while its display is still there; SIGTERM closes its window, and
        // it ends as from the close button, with 0 (a sanitizer's report would change that).
        if (poise_) {
            EXPECT_EQ(StopConsole(), 0) << ReadFile(dir_.File("poise.err"));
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

    // A length or place of the stored layout, as the window shows it (scaled as it scales).
    int Pixels(int v) const { return scale_(v); }
    void SetTextHeight(int text) {
        textHeight_ = text;
        scale_ = LayoutScale(text, Form().TextHeight);
    }
    // A point of the window in stored layout coordinates.
    std::vector<std::string> MoveTo(int x, int y) const {
        return {"mousemove", "--window", window_, std::to_string(originX_ + Pixels(x)),
                std::to_string(originY_ + Pixels(y))};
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
        // A copy that did not reach the clipboard in time is made again.
        std::optional<std::string> text;
        for (int attempt = 0; attempt < 3 && !text; ++attempt)
            text = Selection("clipboard", [&] {
                Click(id);
                Keys({"ctrl+a", "ctrl+c"});
            });
        return text;
    }
    std::vector<std::string> LogBox() {
        auto text = ReadBox(Cid::MemoReceive);
        EXPECT_TRUE(text) << "the log could not be read";
        return text ? Lines(*text) : std::vector<std::string>{};
    }
    // Waits for `condition`, but not for a console that has gone.
    template <typename F> bool Await(F condition, std::chrono::milliseconds wait = 20s) {
        EXPECT_TRUE(ConsoleRunning()) << ReadFile(dir_.File("poise.err"));
        return WaitUntil([&] { return !ConsoleRunning() || condition(); }, wait) &&
               ConsoleRunning();
    }
    bool LogBoxShows(const std::string& line) {
        return Await([&] { return Count(LogBox(), line) > 0; });
    }
    bool BoxShows(Cid id, const std::string& text) {
        return Await([&] { return ReadBox(id) == text; });
    }

    // The address and port of the target (the simulator, unless a test aims elsewhere),
    // checked: the window opens with an address elsewhere, and nothing may ever be sent there.
    void Aim() { Aim(TargetPort()); }
    void Aim(int port) {
        SetBox(Cid::EditIP, "127.0.0.1");
        SetBox(Cid::EditPort, std::to_string(port));
        ASSERT_TRUE(BoxShows(Cid::EditIP, "127.0.0.1"));
        ASSERT_TRUE(BoxShows(Cid::EditPort, std::to_string(port)));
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

    // Presses `key` until the message box has gone: for its first moments it takes no keys.
    bool Dismiss(const std::string& key) {
        return Await([&] {
            Keys({key});
            return WaitUntil([&] { return OtherWindows().empty(); }, 200ms);
        });
    }

    // The visible windows of the console other than its main window.
    virtual std::vector<std::string> OtherWindows() {
        std::vector<std::string> out;
        for (const auto& w : Lines(ConsoleWindows(".")))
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
    virtual std::string MessageText(const std::string& box) {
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
    int textHeight_ = 0; // the one the window's font measures
    LayoutScale scale_;
    int originX_ = 0, originY_ = 0; // where the client area starts in the window's X window
    int copies_ = 0;
};

} // namespace
} // namespace poise::test
