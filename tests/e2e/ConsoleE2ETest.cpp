// The real poise program under its own Xvfb display, driven with real X input (xdotool), against
// poise-sim on an ephemeral loopback port. What the console shows is read back through the X
// clipboard (xclip); what it sent, from the simulator's log. The same cases hold for both
// windows: built with POISE_E2E_WIN32 they drive poise.exe under Wine.
#ifdef POISE_E2E_WIN32
#include "Win32UnderX.h"
#define POISE_E2E_CONSOLE Win32Console
#else
#include "ConsoleUnderX.h"
#define POISE_E2E_CONSOLE Console
#endif
#include "LoopbackPeer.h"
#include "link/Frame.h"

#include <cstdio>
#include <fstream>
#include <sstream>

namespace poise::test {
namespace {

TEST_F(POISE_E2E_CONSOLE, ConnectsAndFillsTelemetryAndParameterBoxes) {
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

TEST_F(POISE_E2E_CONSOLE, DriveButtonsAndTheirLettersSendTheirFrames) {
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

TEST_F(POISE_E2E_CONSOLE, PadDragSendsSpeedAndSteeringAndStopsOnRelease) {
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
    // Past the bottom edge the pad still has the pointer: full speed back.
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

TEST_F(POISE_E2E_CONSOLE, EnterInAParameterBoxSendsItsCode) {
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

TEST_F(POISE_E2E_CONSOLE, ASpeedBoxWithNoNumberOpensTheExceptionDisplay) {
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

// A command whose checksum byte would be LF: a number goes out respelled, free text not at all.
TEST_F(POISE_E2E_CONSOLE, ACommandTheVehicleWouldReadCutShortIsRespelledOrRefused) {
    ASSERT_NO_FATAL_FAILURE(Start());
    ASSERT_NO_FATAL_FAILURE(Connect());
    SetBox(Cid::Edit22, "62");
    Keys({"Return"});
    EXPECT_TRUE(SimReceived("A2/62.0"));
    SetBox(Cid::EditSend, "go4");
    Keys({"Return"});
    const std::string box = WaitForMessageBox();
    ASSERT_FALSE(box.empty());
    EXPECT_EQ(MessageText(box).rfind("'go4' was not sent: its checksum byte is a line feed", 0),
              0u);
    EXPECT_TRUE(Dismiss("Escape"));
    EXPECT_TRUE(LogBoxShows("not sent: go4"));
    const auto log = LogBox();
    EXPECT_EQ(Count(log, "send: A2/62.0"), 1);
    EXPECT_EQ(Count(log, "send: go4"), 0);
    for (const auto& line : sim_->LogLines())
        EXPECT_EQ(line.find("go4"), std::string::npos) << line;
}

TEST_F(POISE_E2E_CONSOLE, TheVehicleClosingTheLinkIsShownOnce) {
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

// Whether a connect to 127.0.0.1:`port` is on its way and unanswered (the system's table).
bool ConnectingTo(int port) {
    std::ifstream tcp("/proc/net/tcp");
    char want[16];
    std::snprintf(want, sizeof want, "0100007F:%04X", port);
    for (std::string line; std::getline(tcp, line);) {
        std::istringstream fields(line);
        std::string slot, local, remote, state;
        fields >> slot >> local >> remote >> state;
        if (remote == want && state == "02") return true; // SYN_SENT
    }
    return false;
}

// A connect to a vehicle that never answers does not hold the program: ended as the operator
// ends it (SIGTERM for the Qt window, a close request for the Windows one) while the attempt
// waits, it ends at once rather than after the system's connect time of about 21 s.
TEST_F(POISE_E2E_CONSOLE, EndingTheProgramEndsAConnectThatWaits) {
    ASSERT_NO_FATAL_FAILURE(Start());
    LoopbackPeer slow(0);
    slow.FillBacklog();
    ASSERT_NO_FATAL_FAILURE(Aim(slow.Port()));
    Click(Cid::BtnReconnect);
    ASSERT_TRUE(WaitUntil([&] { return ConnectingTo(slow.Port()); }, 10s));
    const auto asked = std::chrono::steady_clock::now();
    EXPECT_EQ(StopConsole(), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - asked, 5s);
}

// A long log is kept whole: a million lines read back whole and in order, and a line of 60,000
// characters with them.
TEST_F(POISE_E2E_CONSOLE, AMillionLinesAndALongOneReadBackWholeAndInOrder) {
    LoopbackPeer vehicle;
    ASSERT_NO_FATAL_FAILURE(Start());
    ASSERT_NO_FATAL_FAILURE(Aim(vehicle.Port()));
    Click(Cid::BtnReconnect);
    ASSERT_TRUE(vehicle.Accept(20s));
    std::vector<std::string> expected = {"connect success"};
    std::string burst;
    const auto add = [&](std::string text) {
        // A checksum that is a line feed would cut its line short.
        if (Checksum(text) == '\n') text += 'x';
        burst += EncodeFrame(text);
        expected.push_back("receive: 18" + text.substr(3));
    };
    for (int i = 0; i < 1000000; ++i)
        add("18/" + std::to_string(i));
    std::string longest = "18/";
    while (longest.size() < 60003)
        longest += static_cast<char>('a' + longest.size() % 26);
    add(longest);
    vehicle.Send(burst);
    std::vector<std::string> log;
    EXPECT_TRUE(Await(
        [&] {
            log = LogBox();
            return log.size() >= expected.size();
        },
        180s));
    ASSERT_EQ(log.size(), expected.size());
    for (std::size_t i = 0; i < log.size(); ++i)
        ASSERT_EQ(log[i], expected[i]) << "line " << i;
    // Closed while the vehicle is there: its close would open a message box.
    EXPECT_EQ(StopConsole(), 0);
}

} // namespace
} // namespace poise::test
