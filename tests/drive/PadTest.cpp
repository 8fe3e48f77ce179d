// The mouse pad: a drag sets speed and steering from the pointer, a release stops.
#include "DriveFixture.h"
#include "Events.h"

namespace poise::drivetest {
namespace {

using Lines = std::vector<Text>;
constexpr ShiftState kLeftHeld{.Left = true};

class PadTest : public DriveTest {
  protected:
    // The shift state says Left whatever `b` is; only the button argument changes. A right press
    // therefore arrives with Left marked as held.
    void Press(MouseButton b = MouseButton::Left, int x = 130, int y = 130) {
        RaiseMouseDown(form, Cid::PanelMouse, b, kLeftHeld, x, y);
    }
    void Move(int x, int y) { RaiseMouseMove(form, Cid::PanelMouse, kLeftHeld, x, y); }
    void Release(MouseButton b = MouseButton::Left, int x = 130, int y = 130) {
        RaiseMouseUp(form, Cid::PanelMouse, b, ShiftState{}, x, y);
    }
    Text Caption() const { return window.mem.PadCaption(); }
};

// Speed is 140 - y / height * 280 and steering is 120 - x / width * 240, both cut toward zero. At
// x 130, y 1 on a 261 pad that is 138.9 and 0.5, so 138 and 0; at x 131 it is -0.5, still 0.
TEST_F(PadTest, PositionGivesSpeedAndSteering) {
    Connect();
    struct Case {
        int width, height, x, y;
        const char *speed, *steering;
    };
    // Points outside the pad count as its nearest edge: x 5000 gives the same -120 as 261. Full
    // scale is reached at the size itself, so x 260 of 261 stops at -119.
    const Case cases[] = {
        {261, 261, 0, 0, "140", "120"},
        {261, 261, 130, 1, "138", "0"},
        {261, 261, 131, 129, "1", "0"},
        {261, 261, 260, 130, "0", "-119"},
        {261, 261, 261, 131, "0", "-120"},
        {261, 261, 5000, 132, "-1", "-120"},
        {261, 261, -1, 260, "-138", "120"},
        {261, 261, -9999, 261, "-140", "120"},
        {261, 261, 130, 100000, "-140", "0"},
        {261, 261, 1, -5, "140", "119"},
        // The pad's current size, not the design size, spans the ranges.
        {100, 50, 100, 50, "-140", "-120"},
        {100, 50, 50, 25, "0", "0"},
        {100, 50, 25, 10, "84", "60"},
        {100, 50, 101, 51, "-140", "-120"},
    };
    // One press serves all the cases. No release follows, so the pad is resized in the middle of a
    // drag and the next move has to use the new size.
    Press();
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " at " +
                     std::to_string(c.x) + ", " + std::to_string(c.y));
        window.mem.SetPadSize({c.width, c.height});
        Move(c.x, c.y);
        EXPECT_EQ(Box(Cid::Edit22), c.speed);
        EXPECT_EQ(Box(Cid::Edit23), c.steering);
        EXPECT_EQ(Caption(), std::string(c.speed) + ", " + c.steering);
        // This comparison relies on Sent() giving only what went out since its last call;
        // otherwise frames of earlier cases would show up here.
        EXPECT_EQ(Sent(), Wire({"A2/" + std::string(c.speed), "A3/" + std::string(c.steering)}));
    }
    EXPECT_EQ(window.mem.Log(), Lines{"connect success"});
}

TEST_F(PadTest, MoveFramesOnTheWire) {
    Connect();
    SetBoxes("abc", "def"); // the pad never reads them
    Press();
    Move(0, 261);
    // "A2/-140" and "A3/120", each with its checksum byte and LF.
    const std::string speed = "A2/-140";
    const std::string steer = "A3/120";
    // The frames are put together by hand so that the byte layout is checked without Wire(). The
    // last check then ties Wire() to the same bytes.
    std::string expected = speed;
    expected += static_cast<char>(Checksum(speed));
    expected += '\n';
    expected += steer;
    expected += static_cast<char>(Checksum(steer));
    expected += '\n';
    EXPECT_EQ(Sent(), expected);
    EXPECT_EQ(expected, Wire({speed, steer}));
}

TEST_F(PadTest, DragPastTheBottomEdgeAndRelease) {
    Connect();
    Press(MouseButton::Left, 130, 130);
    EXPECT_EQ(Sent(), "");
    Move(130, 260);
    Move(130, 261);
    Move(130, 400); // held at full scale outside the pad
    Move(130, 400); // every move sends, changed or not
    Release(MouseButton::Left, 130, 400);
    EXPECT_EQ(Sent(), Wire({"A2/-138", "A3/0", "A2/-140", "A3/0", "A2/-140", "A3/0", "A2/-140",
                            "A3/0", "A0/0"}));
    EXPECT_EQ(Box(Cid::Edit22), "0");
    EXPECT_EQ(Box(Cid::Edit23), "0");
    EXPECT_EQ(Caption(), ".");
    EXPECT_FALSE(form.IsDragging());
    // The pad sends with the echo off.
    EXPECT_EQ(window.mem.Log(), Lines{"connect success"});
}

TEST_F(PadTest, PressAndReleaseWithoutMoving) {
    Connect();
    SetBoxes("55", "66");
    // The right button starts a drag too. The press alone changes no box and sends nothing; it is
    // the release that writes the zeros and sends the stop.
    Press(MouseButton::Right, 10, 10);
    EXPECT_TRUE(form.IsDragging());
    EXPECT_EQ(Box(Cid::Edit22), "55");
    EXPECT_EQ(Caption(), ".");
    Release(MouseButton::Right, 10, 10);
    EXPECT_EQ(Sent(), Wire({"A0/0"}));
    EXPECT_EQ(Box(Cid::Edit22), "0");
    EXPECT_EQ(Box(Cid::Edit23), "0");
    EXPECT_EQ(Caption(), ".");
    EXPECT_EQ(window.mem.Log(), Lines{"connect success"});
}

TEST_F(PadTest, IdleMovesDoNothingAndIdleReleaseStops) {
    Connect();
    SetBoxes("55", "66");
    Move(0, 0);
    Move(300, 300);
    EXPECT_EQ(Box(Cid::Edit22), "55");
    EXPECT_EQ(Box(Cid::Edit23), "66");
    EXPECT_EQ(Caption(), ".");
    EXPECT_EQ(Sent(), "");
    // A move needs a drag in progress, but a release does not: it zeroes the boxes and sends A0/0
    // with no press before it.
    Release(MouseButton::Middle);
    EXPECT_EQ(Box(Cid::Edit22), "0");
    EXPECT_EQ(Sent(), Wire({"A0/0"}));
}

TEST_F(PadTest, ReleasingOneButtonEndsTheDragWhileAnotherIsHeld) {
    Connect();
    Press(MouseButton::Left);
    Press(MouseButton::Right); // a further button changes nothing
    Move(0, 0);
    // The drag is one state for the whole pad, not one per button, so the first release ends it.
    // The two moves that follow still report Left as held and are ignored.
    Release(MouseButton::Right);
    EXPECT_FALSE(form.IsDragging());
    Move(261, 261);
    Move(10, 10);
    EXPECT_EQ(Sent(), Wire({"A2/140", "A3/120", "A0/0"}));
    EXPECT_EQ(Box(Cid::Edit22), "0");
    EXPECT_EQ(Box(Cid::Edit23), "0");
    EXPECT_EQ(Caption(), ".");
    Release(MouseButton::Left); // the held one, released later: one more stop
    EXPECT_EQ(Sent(), Wire({"A0/0"}));
}

TEST_F(PadTest, LostCaptureStopsADrag) {
    Connect();
    SetBoxes("55", "66");
    form.PanelMouseCaptureLost(); // idle: nothing
    EXPECT_EQ(Box(Cid::Edit22), "55");
    EXPECT_EQ(Sent(), "");

    Press();
    Move(40, 70);
    EXPECT_EQ(Caption(), "64, 83");
    form.PanelMouseCaptureLost();
    EXPECT_FALSE(form.IsDragging());
    EXPECT_EQ(Box(Cid::Edit22), "0");
    EXPECT_EQ(Box(Cid::Edit23), "0");
    EXPECT_EQ(Caption(), ".");
    Move(0, 0);
    // A lost capture, unlike a release, counts only during a drag, so this second one adds no
    // further A0/0.
    form.PanelMouseCaptureLost();
    EXPECT_EQ(Sent(), Wire({"A2/64", "A3/83", "A0/0"}));
    EXPECT_EQ(window.mem.Log(), Lines{"connect success"});
}

TEST_F(PadTest, RangesFollowTheTags) {
    Connect();
    window.tags[Cid::Edit22] = 100;
    window.tags[Cid::Edit23] = 40;
    Press();
    Move(261, 0);
    EXPECT_EQ(Caption(), "100, -40");
    // The tags are full scale and are looked up on each move, not kept from the press, so this
    // change applies within the same drag: y 261 now gives -10.
    window.tags[Cid::Edit22] = 10;
    Move(0, 261);
    EXPECT_EQ(Caption(), "-10, 40");
    EXPECT_EQ(Sent(), Wire({"A2/100", "A3/-40", "A2/-10", "A3/40"}));
}

// There is no Connect() here. Boxes and caption follow the drag as they do with a link, and the
// log stays empty.
TEST_F(PadTest, DragWhileTheLinkIsDown) {
    Press();
    Move(0, 0);
    EXPECT_EQ(Caption(), "140, 120");
    EXPECT_EQ(Box(Cid::Edit22), "140");
    Release();
    EXPECT_EQ(Caption(), ".");
    EXPECT_EQ(Box(Cid::Edit23), "0");
    EXPECT_TRUE(window.mem.Log().empty());
}

} // namespace
} // namespace poise::drivetest
