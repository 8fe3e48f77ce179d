// The core console against the real poise-sim: a frame whose checksum byte would be LF, in both
// directions.
#include "MemoryWindow.h"
#include "SimProcess.h"
#include "Unit1.h"
#include "link/Frame.h"

#include <gtest/gtest.h>

#include <chrono>

namespace poise::test {
namespace {

using namespace std::chrono_literals;

// The core console, connected to `sim`.
struct SimConsole {
    explicit SimConsole(const SimProcess& sim) : form(window) {
        form.FormCreate();
        window.SetText(Cid::EditIP, "127.0.0.1");
        window.SetText(Cid::EditPort, std::to_string(sim.Port()));
        form.TryConnect();
    }
    ~SimConsole() { form.FormClose(); }
    MemoryWindow window;
    TForm1 form;
};

// The baud rate 89 comes back as "91/89", whose checksum byte is LF.
TEST(SimWithConsole, AReportWhoseChecksumIsLineFeedReachesItsBox) {
    ASSERT_EQ(Checksum("91/89"), '\n');
    struct Case {
        bool raw;          // the simulator sends such frames as they are
        const char* shown; // what the box shows once the report came
    };
    for (const Case c : {Case{false, "89.0"}, Case{true, "89"}}) {
        SCOPED_TRACE(c.raw ? "sent raw" : "respelled by the simulator");
        SimProcess sim(c.raw ? std::vector<std::string>{"--raw-lf-checksum"}
                             : std::vector<std::string>{});
        SimConsole console(sim);
        MemoryWindow& window = console.window;
        TForm1& form = console.form;
        ASSERT_TRUE(form.IsLinkUp());
        // The reports sent on connecting come first.
        auto deadline = std::chrono::steady_clock::now() + 5s;
        while (window.GetText(Cid::Edit93).empty() && std::chrono::steady_clock::now() < deadline)
            form.TimerTimer(Cid::Timer);
        ASSERT_NE(window.GetText(Cid::Edit91), "");
        window.SetText(Cid::Edit91, "89");
        char enter = '\r';
        form.Edit21KeyPress(Cid::Edit91, enter);
        ASSERT_TRUE(sim.WaitForLog("ok F1/89", 5s));
        window.SetText(Cid::Edit91, "");
        deadline = std::chrono::steady_clock::now() + 5s;
        while (window.GetText(Cid::Edit91).empty() && std::chrono::steady_clock::now() < deadline)
            form.TimerTimer(Cid::Timer);
        EXPECT_EQ(window.GetText(Cid::Edit91), c.shown);
    }
}

// The pad's speed 62 and steering 16 reach the vehicle whole.
TEST(SimWithConsole, ASpeedWhoseChecksumWouldBeLineFeedIsTaken) {
    SimProcess sim;
    SimConsole console(sim);
    TForm1& form = console.form;
    ASSERT_TRUE(form.IsLinkUp());
    // Y = 72 on the 261-pixel pad is speed 62, X = 113 steering 16: both would end early.
    form.PanelMouseMouseDown(Cid::PanelMouse, MouseButton::Left, ShiftState{.Left = true}, 113, 72);
    form.PanelMouseMouseMove(Cid::PanelMouse, ShiftState{.Left = true}, 113, 72);
    ASSERT_TRUE(sim.WaitForLog("ok A3/16.0", 5s));
    const auto lines = sim.LogLines();
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[lines.size() - 2], "ok A2/62.0");
}

} // namespace
} // namespace poise::test
