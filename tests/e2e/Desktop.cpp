/*
 * Drives a console window from outside, by synthetic mouse and keyboard input, and learns its
 * state only from the clipboard, the window list and the simulator's log. StartDisplay fills env_,
 * which the xdotool and xclip commands run with; FindWindow then sets window_ and scale_, which
 * the pointer moves depend on; StartVehicle must come before anything that reads sim_. Checks on
 * the console mostly go through Await, so they poll until the result appears and give up early
 * once the console has gone. ASSERT failures leave only the method they occur in, so callers have
 * to check for them.
 */
#include "Desktop.h"

#include "OnPath.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

namespace poise::test {

// Accepts both line endings and keeps blank lines, but a final newline adds no extra entry:
// "a\r\n\r\nb\n" gives "a", "" and "b", and empty text gives no lines.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) {
        if (!l.empty() && l.back() == '\r') l.pop_back();
        out.push_back(l);
    }
    return out;
}

int Count(const std::vector<std::string>& lines, const std::string& line) {
    return static_cast<int>(std::count(lines.begin(), lines.end(), line));
}

// GTEST_SKIP returns from this method only, so a caller with more set-up to do must check for the
// skip itself.
void DesktopConsole::RequireTools(const std::vector<std::string>& tools) {
    for (const std::string& tool : tools)
        if (!OnPath(tool))
            GTEST_SKIP() << tool << " is not installed (scripts/install-deps.sh installs it)";
}

void DesktopConsole::StartDisplay() {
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
        // Descriptor 1 is the display file, so the server writes its number there. The newline
        // shows that the number is complete; without it a partly written "1" of "12" could be
        // taken. A server that exits ends the wait early.
        WaitUntil(
            [&] {
                display = ReadFile(displayFile);
                return display.find('\n') != std::string::npos || !xvfb_->Running();
            },
            20s);
        if (display.find('\n') == std::string::npos) continue;
        const std::vector<std::string> env = {"DISPLAY=:" + display.substr(0, display.find('\n')),
                                              "XDG_RUNTIME_DIR=" + runtime, "QT_QPA_PLATFORM=xcb",
                                              "LC_ALL=C.UTF-8", "LANG=C.UTF-8"};
        const bool answers = WaitUntil(
            [&] {
                int code = -1;
                Capture({"xdotool", "getdisplaygeometry"}, env, 5s, &code);
                return code == 0 || !xvfb_->Running();
            },
            10s);
        // env_ is set only for a server that both answered and still runs. Left empty, it starts
        // the next of three attempts and finally fails the assertion below.
        if (answers && xvfb_->Running()) env_ = env;
    }
    ASSERT_FALSE(env_.empty()) << "no X server: " << ReadFile(dir_.File("xvfb.err"));
}

void DesktopConsole::StartVehicle(std::vector<std::string> simArgs) {
    sim_ = std::make_unique<SimProcess>(std::move(simArgs));
}

void DesktopConsole::FindWindow(const std::function<bool()>& consoleRunning,
                                std::chrono::milliseconds wait) {
    std::string id;
    WaitUntil(
        [&] {
            id = X({"xdotool", "search", "--onlyvisible", "--name", "^Form1$"});
            return !id.empty() || !consoleRunning();
        },
        wait);
    ASSERT_FALSE(id.empty()) << "no window; the console said: " << ConsoleErrors();
    // The search prints one window id per line; the first is taken.
    window_ = id.substr(0, id.find('\n'));
    int width = 0, height = 0;
    for (const auto& g : Lines(X({"xdotool", "getwindowgeometry", "--shell", window_}))) {
        if (g.rfind("WIDTH=", 0) == 0) width = std::stoi(g.substr(6));
        if (g.rfind("HEIGHT=", 0) == 0) height = std::stoi(g.substr(7));
    }
    Measure(width, height);
    // Without a WIDTH line the width stays 0, which the base Measure turns into a scale of 0.
    ASSERT_GT(scale_, 0);
}

void DesktopConsole::StopDisplay() {
    sim_.reset();
    if (xvfb_) xvfb_->Stop();
}

std::string DesktopConsole::X(const std::vector<std::string>& argv, int* code) {
    return Capture(argv, env_, 10s, code);
}

void DesktopConsole::Do(const std::vector<std::string>& argv) {
    int code = 0;
    X(argv, &code);
    EXPECT_EQ(code, 0) << argv[0] << " " << argv[1];
}

int DesktopConsole::Pixels(int v) const {
    return static_cast<int>(std::lround(v * scale_));
}

std::string DesktopConsole::At(int v) const {
    return std::to_string(Pixels(v));
}

// Rounding goes through the text height, not the width. With a text height of 12 and a layout 800
// wide, a window of 1010 pixels gives 1.2625 * 12 = 15.15, rounded to 15, so the scale is 15 / 12
// = 1.25.
void DesktopConsole::Measure(int width, int) {
    // The window scales its layout by the text height its font measures, a whole number of pixels.
    const double wide = static_cast<double>(width) / Form().ClientWidth;
    scale_ = std::round(wide * Form().TextHeight) / Form().TextHeight;
}

// Gives only the arguments, without the program name, so that Click can chain a button press onto
// the move in a single xdotool run.
std::vector<std::string> DesktopConsole::MoveTo(int x, int y) const {
    return {"mousemove", "--window", window_, std::to_string(originX_ + Pixels(x)),
            std::to_string(originY_ + Pixels(y))};
}

// Stays in layout coordinates; MoveTo does the scaling and adds the origin.
std::pair<int, int> DesktopConsole::Centre(Cid id) const {
    const auto& d = Def(id);
    return {d.Left + d.Width / 2, d.Top + d.Height / 2};
}

void DesktopConsole::Click(Cid id) {
    auto [x, y] = Centre(id);
    auto argv = MoveTo(x, y);
    argv.insert(argv.begin(), "xdotool");
    argv.insert(argv.end(), {"click", "1"});
    Do(argv);
}

void DesktopConsole::Keys(const std::vector<std::string>& keys) {
    std::vector<std::string> argv = {"xdotool", "key", "--clearmodifiers"};
    argv.insert(argv.end(), keys.begin(), keys.end());
    Do(argv);
}

void DesktopConsole::Type(const std::string& text) {
    Do({"xdotool", "type", "--delay", "5", text});
}

// The click gives the box the focus and Ctrl+A selects its content, so the typed text replaces it
// instead of being added to it.
void DesktopConsole::SetBox(Cid id, const std::string& text) {
    Click(id);
    Keys({"ctrl+a"});
    Type(text);
}

std::optional<std::string> DesktopConsole::Selection(const std::string& selection,
                                                     const std::function<void()>& copy) {
    // The counter makes each sentinel different, so one left from an earlier copy can't pass for
    // this one.
    const std::string sentinel = "poise-e2e-" + std::to_string(++copies_);
    const std::string file = dir_.File("sentinel");
    std::ofstream(file) << sentinel;
    Child holder({"xclip", "-quiet", "-selection", selection, "-i", file}, env_);
    const auto read = [&] { return X({"xclip", "-o", "-selection", selection}); };
    // The copy must wait until the helper owns the selection; otherwise the helper could start
    // late and take it back from the console.
    if (!WaitUntil([&] { return read() == sentinel; }, 10s)) {
        ADD_FAILURE() << "xclip never owned the " << selection;
        return std::nullopt;
    }
    copy();
    // With -quiet xclip stays in the foreground and exits on losing the selection, so its end is
    // the sign that something new was copied.
    if (!WaitUntil([&] { return !holder.Running(); }, 3s)) return std::nullopt;
    return read();
}

std::optional<std::string> DesktopConsole::ReadBox(Cid id) {
    return Selection("clipboard", [&] {
        Click(id);
        Keys({"ctrl+a", "ctrl+c"});
    });
}

std::vector<std::string> DesktopConsole::LogBox() {
    // A copy that did not reach the clipboard in time is made again.
    std::optional<std::string> text;
    for (int attempt = 0; attempt < 3 && !text; ++attempt)
        text = ReadBox(Cid::MemoReceive);
    EXPECT_TRUE(text) << "the log could not be read";
    return text ? Lines(*text) : std::vector<std::string>{};
}

bool DesktopConsole::LogBoxShows(const std::string& line) {
    // Each poll copies the whole log again, clicking into it, so the focus moves there. The line
    // must match in full.
    return Await([&] { return Count(LogBox(), line) > 0; });
}

bool DesktopConsole::BoxShows(Cid id, const std::string& text) {
    // A failed read is an empty optional, which equals no text, not even "", so it is simply tried
    // again.
    return Await([&] { return ReadBox(id) == text; });
}

void DesktopConsole::Aim() {
    SetBox(Cid::EditIP, "127.0.0.1");
    SetBox(Cid::EditPort, std::to_string(sim_->Port()));
    ASSERT_TRUE(BoxShows(Cid::EditIP, "127.0.0.1"));
    ASSERT_TRUE(BoxShows(Cid::EditPort, std::to_string(sim_->Port())));
}

void DesktopConsole::Connect() {
    ASSERT_NO_FATAL_FAILURE(Aim());
    Click(Cid::BtnReconnect);
    ASSERT_TRUE(LogBoxShows("connect success"))
        << "log box: " << ::testing::PrintToString(LogBox());
}

std::vector<std::string> DesktopConsole::Received() {
    std::vector<std::string> out;
    for (const auto& l : sim_->LogLines())
        if (l.rfind("ok ", 0) == 0) out.push_back(l.substr(3));
    return out;
}

bool DesktopConsole::SimReceived(const std::string& text) {
    // The zero timeout leaves the waiting to Await, which also watches the console.
    return Await([&] { return sim_->WaitForLog("ok " + text, 0ms); });
}

std::vector<std::string> DesktopConsole::OtherWindows() {
    std::vector<std::string> out;
    for (const auto& w : Lines(X({"xdotool", "search", "--onlyvisible", "--name", "."}))) {
        if (w == window_) continue;
        // The Windows application's own window has no extent (it is there for its task-bar
        // button); X shows it as a single pixel.
        const std::string size = X({"xdotool", "getwindowgeometry", w});
        if (size.find("Geometry: 1x1") != std::string::npos) continue;
        out.push_back(w);
    }
    return out;
}

std::string DesktopConsole::WaitForMessageBox() {
    std::vector<std::string> boxes;
    // The assignment inside the condition keeps the list from the last poll for the checks that
    // follow.
    EXPECT_TRUE(Await([&] { return !(boxes = OtherWindows()).empty(); }));
    if (boxes.empty()) return {};
    EXPECT_EQ(boxes.size(), 1u);
    EXPECT_EQ(X({"xdotool", "getwindowname", boxes[0]}), "poise\n");
    return boxes[0];
}

bool DesktopConsole::Dismiss(const std::string& key) {
    return Await([&] {
        // The key goes out before the first look at the windows, so it is sent even when no box is
        // open, and again after each 200 ms in which one remains.
        Keys({key});
        return WaitUntil([&] { return OtherWindows().empty(); }, 200ms);
    });
}

} // namespace poise::test
