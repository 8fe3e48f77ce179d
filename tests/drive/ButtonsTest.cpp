// The five drive buttons and their letter keys.
#include "DriveFixture.h"
#include "Events.h"
#include "platform/Exceptions.h"

#include <typeinfo>

namespace poise::drivetest {
namespace {

using Lines = std::vector<Text>;

// A click on a drive button reads one box, moves its value by a step, writes it back and sends the
// new text. Stop reads neither box and sets both to zero, so its rows can start from text that is
// no number, and it sends a single frame for the two.
TEST_F(DriveTest, ButtonActions) {
    Connect();
    struct Case {
        Cid button;
        Text speed, steering; // the boxes before the click
        char sep;
        Text newSpeed, newSteering;
        Text sent;
    };
    // Results show up to 15 significant digits of a single-precision sum: 0.1 + 14 becomes the
    // float nearest to 14.1 and shows as 14.1000003814697. At 1E20 the step of 30 is too small to
    // matter, and the digits are those of the float nearest to 1E20.
    const Case cases[] = {
        {Cid::BtnStop, "abc", "", '.', "0", "0", "A0/0"},
        {Cid::BtnStop, "1.5", "x", ',', "0", "0", "A0/0"},
        {Cid::BtnForward, "0", "7", '.', "14", "7", "A2/14"},
        {Cid::BtnBackward, "0", "7", '.', "-14", "7", "A2/-14"},
        {Cid::BtnTurnLeft, "7", "0", '.', "7", "30", "A3/30"},
        {Cid::BtnTurnRight, "7", "0", '.', "7", "-30", "A3/-30"},
        {Cid::BtnForward, " +1.5E1 ", "", '.', "29", "", "A2/29"},
        {Cid::BtnTurnRight, "", "-1e2", '.', "", "-130", "A3/-130"},
        {Cid::BtnForward, "0.1", "", '.', "14.1000003814697", "", "A2/14.1000003814697"},
        {Cid::BtnForward, "0,5", "", ',', "14,5", "", "A2/14,5"},
        {Cid::BtnTurnLeft, "", "-30,25", ',', "", "-0,25", "A3/-0,25"},
        // The sum is rounded to a single-precision value: 16777217 has none.
        {Cid::BtnForward, "16777203", "", '.', "16777216", "", "A2/16777216"},
        {Cid::BtnBackward, "16777230", "", '.', "16777216", "", "A2/16777216"},
        {Cid::BtnTurnRight, "", "1E20", '.', "", "1.00000002004088E20", "A3/1.00000002004088E20"},
        // Just below the overflow threshold the sum rounds down to the largest float.
        {Cid::BtnForward, "3.4028235E38", "", '.', "3.40282346638529E38", "",
         "A2/3.40282346638529E38"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(Def(c.button).Name) + " on '" + c.speed + "', '" + c.steering +
                     "'");
        // The separator holds for reading and writing alike: "0,5" plus 14 gives "14,5" in the box
        // and in the frame.
        form.Format.DecimalSeparator = c.sep;
        SetBoxes(c.speed, c.steering);
        const auto logged = window.mem.Log().size();
        RaiseClick(form, c.button);
        EXPECT_EQ(Box(Cid::Edit22), c.newSpeed);
        EXPECT_EQ(Box(Cid::Edit23), c.newSteering);
        EXPECT_EQ(Sent(), Wire({c.sent}));
        ASSERT_EQ(window.mem.Log().size(), logged + 1);
        EXPECT_EQ(window.mem.Log().back(), "send: " + c.sent);
    }
}

TEST_F(DriveTest, ButtonFailuresKeepTheBoxAndSendNothing) {
    Connect();
    struct Case {
        Cid button;
        Text text;
        char sep;
        bool overflow;
    };
    // Overflow is judged after rounding to single precision. The threshold is about 3.40282357E38,
    // so 3.4028236E38 fails while 3.4028235E38 passes in the test above. "1E5000" is well-formed
    // text and must raise the overflow, not the conversion error.
    const Case cases[] = {
        {Cid::BtnForward, "", '.', false},
        {Cid::BtnTurnLeft, "abc", '.', false},
        {Cid::BtnBackward, "1.5", ',', false},
        {Cid::BtnTurnRight, "14 ,", ',', false},
        {Cid::BtnForward, "1E39", '.', true},
        {Cid::BtnBackward, "-1E39", '.', true},
        {Cid::BtnTurnLeft, "3.4028236E38", '.', true},
        {Cid::BtnTurnRight, "1E5000", '.', true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(Def(c.button).Name) + " on '" + c.text + "'");
        form.Format.DecimalSeparator = c.sep;
        const bool speed = c.button == Cid::BtnForward || c.button == Cid::BtnBackward;
        const Cid box = speed ? Cid::Edit22 : Cid::Edit23;
        const Cid other = speed ? Cid::Edit23 : Cid::Edit22;
        window.SetText(box, c.text);
        // A valid number in the other box shows that the failure comes from the button's own box,
        // and that the other is left alone.
        window.SetText(other, "5");
        try {
            RaiseClick(form, c.button);
            ADD_FAILURE() << "no failure";
        } catch (const EOverflow& e) {
            EXPECT_TRUE(c.overflow);
            EXPECT_EQ(e.Message(), "Floating point overflow");
        } catch (const EConvertError& e) {
            EXPECT_FALSE(c.overflow);
            EXPECT_EQ(e.Message(), "'" + c.text + "' is not a valid floating point value");
        }
        EXPECT_EQ(Box(box), c.text);
        EXPECT_EQ(Box(other), "5");
        EXPECT_EQ(Sent(), "");
    }
    // Compared once after all rows, since an echo from any failed click would still be in the log.
    EXPECT_EQ(window.mem.Log(), Lines{"connect success"});
}

TEST_F(DriveTest, ButtonsWriteTheBoxBeforeSending) {
    Connect();
    SetBoxes("0", "0");
    // SendFrame logs its echo before it writes: at the box change the log must not have it.
    Lines seen;
    // The hook is set after SetBoxes, whose writes would otherwise be recorded too. A log of one
    // line holds just the connect message and counts as no echo. The second entry must be the echo
    // of the forward click; "send: A3/30" there would mean that the frame went out before the box
    // changed.
    window.onSetText = [&](Cid, const Text&) {
        const auto& log = window.mem.Log();
        seen.push_back(log.size() > 1 ? log.back() : "");
    };
    RaiseClick(form, Cid::BtnForward);
    RaiseClick(form, Cid::BtnTurnLeft);
    EXPECT_EQ(seen, (Lines{"", "send: A2/14"}));
    EXPECT_EQ(Sent(), Wire({"A2/14", "A3/30"}));
}

TEST_F(DriveTest, ElevenForwardPressesFromZero) {
    Connect();
    window.SetText(Cid::Edit22, "0");
    Lines expected;
    std::string wire;
    for (int i = 1; i <= 11; ++i) {
        RaiseClick(form, Cid::BtnForward);
        // Each press starts from the text the last one left, so the values run 14, 28 and so on up
        // to 11 * 14 = 154.
        const Text sent = "A2/" + std::to_string(14 * i);
        expected.push_back("send: " + sent);
        wire += EncodeFrame(sent);
    }
    EXPECT_EQ(Box(Cid::Edit22), "154");
    EXPECT_EQ(Echoes(), expected);
    EXPECT_EQ(Sent(), wire);
}

TEST_F(DriveTest, ButtonsChangeTheBoxesWhileTheLinkIsDown) {
    SetBoxes("0", "0");
    RaiseClick(form, Cid::BtnForward);
    RaiseClick(form, Cid::BtnForward);
    RaiseClick(form, Cid::BtnTurnRight);
    EXPECT_EQ(Box(Cid::Edit22), "28");
    EXPECT_EQ(Box(Cid::Edit23), "-30");
    char key = 'g';
    // The key stops both axes although a turn button has the focus, and it works without a link
    // just as the clicks do.
    RaiseKeyPress(form, Cid::BtnTurnLeft, key);
    EXPECT_EQ(Box(Cid::Edit22), "0");
    EXPECT_EQ(Box(Cid::Edit23), "0");
    EXPECT_TRUE(window.mem.Log().empty());
}

TEST_F(DriveTest, StepsFollowTheTagsAtEachUse) {
    Connect();
    SetBoxes("0", "0");
    // The steps fit a tag divided by 10 for speed and by 4 for steering. -43 div 4 is -10 when cut
    // towards zero; rounding down would give -11.
    window.tags[Cid::Edit22] = 109; // step 10, div truncating
    window.tags[Cid::Edit23] = -43; // step -10
    RaiseClick(form, Cid::BtnForward);
    RaiseClick(form, Cid::BtnTurnLeft);
    window.tags[Cid::Edit22] = 20;
    RaiseClick(form, Cid::BtnBackward);
    // The second speed tag gives a step of 20 div 10 = 2, so the box goes from 10 to 8. A step
    // kept from the first click would have led back to 0.
    EXPECT_EQ(Box(Cid::Edit22), "8");
    EXPECT_EQ(Box(Cid::Edit23), "-10");
    EXPECT_EQ(Sent(), Wire({"A2/10", "A3/-10", "A2/8"}));
}

TEST_F(DriveTest, LetterKeysRunOneActionEach) {
    Connect();
    struct Case {
        char key;
        Text speed, steering, sent; // sent empty: nothing happens
    };
    // The stop key leaves the zeros as they are but still sends, so the empty last field, and not
    // unchanged boxes, marks a key without an action.
    const Case cases[] = {
        {'w', "14", "0", "A2/14"},
        {'W', "14", "0", "A2/14"},
        {'s', "-14", "0", "A2/-14"},
        {'S', "-14", "0", "A2/-14"},
        {'a', "0", "30", "A3/30"},
        {'A', "0", "30", "A3/30"},
        {'d', "0", "-30", "A3/-30"},
        {'D', "0", "-30", "A3/-30"},
        {'g', "0", "0", "A0/0"},
        {'G', "0", "0", "A0/0"},
        {'x', "0", "0", ""},
        {'R', "0", "0", ""},
        {' ', "0", "0", ""},
        {'\r', "0", "0", ""},
        {'\0', "0", "0", ""},
        // Bytes above ASCII are no letters of ours, whatever the code page makes of them.
        {'\xE1', "0", "0", ""},
        {'\xC1', "0", "0", ""},
        {'\xF7', "0", "0", ""},
    };
    // The letter decides the action, not the focused button, so all rows must give the same result
    // on each of the three.
    for (Cid focused : {Cid::BtnStop, Cid::BtnForward, Cid::BtnTurnRight}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string("key ") + std::to_string(static_cast<unsigned char>(c.key)) +
                         " on " + std::string(Def(focused).Name));
            SetBoxes("0", "0");
            const auto logged = window.mem.Log().size();
            // The handler takes the key by reference and could change it, so it gets a copy and
            // the row stays intact for the next button.
            char key = c.key;
            RaiseKeyPress(form, focused, key);
            EXPECT_EQ(key, c.key);
            EXPECT_EQ(Box(Cid::Edit22), c.speed);
            EXPECT_EQ(Box(Cid::Edit23), c.steering);
            EXPECT_EQ(Sent(), c.sent.empty() ? "" : Wire({c.sent}));
            EXPECT_EQ(window.mem.Log().size(), logged + (c.sent.empty() ? 0 : 1));
        }
    }
}

TEST_F(DriveTest, LetterKeyFailsLikeItsButton) {
    Connect();
    window.SetText(Cid::Edit23, "left");
    char key = 'a';
    // The conversion error passes through the key handler to the caller. The letter acts on the
    // steering box even though Stop has the focus; Stop itself would not have read that text and
    // could not fail on it.
    EXPECT_THROW(RaiseKeyPress(form, Cid::BtnStop, key), EConvertError);
    EXPECT_EQ(key, 'a');
    EXPECT_EQ(Box(Cid::Edit23), "left");
    EXPECT_EQ(Sent(), "");
}

} // namespace
} // namespace poise::drivetest
