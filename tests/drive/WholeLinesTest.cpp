// Every sender hands the vehicle only lines it reads whole: a number whose checksum byte would
// be LF goes out respelled (and is logged as sent), anything else that would be cut short or
// split is refused with a message and sent not at all.
#include "DriveFixture.h"
#include "Events.h"
#include "platform/Exceptions.h"

namespace poise::drivetest {
namespace {

using Lines = std::vector<Text>;

class WholeLinesTest : public DriveTest {
  protected:
    // The text only goes out on Enter, which reaches the box as a CR key press; setting the text
    // alone sends nothing.
    void Enter(Cid box, const Text& text) {
        window.SetText(box, text);
        char key = '\r';
        RaiseKeyPress(form, box, key);
    }
};

// The codes of "A2/17" add up to 266, whose low byte is 10, the LF. Appending ".0" makes it 360,
// low byte 104, and keeps the value. "A9/a" and "go4" also add up to 266, but free text has no
// second spelling, so they are refused.
TEST_F(WholeLinesTest, EachSender) {
    Connect();
    // The text starts with the closing quote because a case puts the opening quote and its command
    // in front. The line break message does not repeat the command.
    const Text refusedChecksum = "' was not sent: its checksum byte is a line feed, which would "
                                 "end the line early on the vehicle's side. Change one character "
                                 "and send it again";
    const Text refusedBreak = "The command was not sent: it holds a line break, which would "
                              "reach the vehicle as two broken lines";
    struct Case {
        const char* what;
        char sep;
        std::function<void()> act;
        std::vector<std::string> wire; // texts, in order
        Lines log;
        Text message; // empty: none
        Text speedBox = "";
    };
    const Case cases[] = {
        {"forward to 17",
         '.',
         [&] {
             // Forward adds 14 to the speed box, so 3 becomes 17, a number that needs respelling.
             // The box shows plain 17 while the wire and the log carry 17.0.
             SetBoxes("3", "0");
             RaiseClick(form, Cid::BtnForward);
         },
         {"A2/17.0"},
         {"send: A2/17.0"},
         "",
         "17"},
        {"forward to 62, comma locale",
         ',',
         [&] {
             SetBoxes("48", "0");
             RaiseClick(form, Cid::BtnForward);
         },
         {"A2/62,0"},
         {"send: A2/62,0"},
         "",
         "62"},
        {"the pad at speed 62, steering 16",
         '.',
         [&] {
             RaiseMouseDown(form, Cid::PanelMouse, MouseButton::Left, ShiftState{.Left = true}, 113,
                            72);
             // On the 261 pad, y 72 gives 140 - 77.2 = 62.8 and x 113 gives 120 - 103.9 = 16.1, so
             // this one move needs respelling twice, for speed and for steering.
             RaiseMouseMove(form, Cid::PanelMouse, ShiftState{.Left = true}, 113, 72);
             RaiseMouseUp(form, Cid::PanelMouse, MouseButton::Left, ShiftState{}, 113, 72);
         },
         {"A2/62.0", "A3/16.0", "A0/0"},
         {},
         "",
         "0"},
        {"speed box",
         '.',
         [&] { Enter(Cid::Edit22, "62"); },
         {"A2/62.0"},
         {"send: A2/62.0"},
         "",
         "62"},
        {"gain with a fraction",
         '.',
         [&] { Enter(Cid::Edit31, "48.5711"); },
         {"B1/48.57110"},
         {"send: B1/48.57110"},
         ""},
        {"a number typed after the code",
         '.',
         [&] { Enter(Cid::EditSend, "A3/16"); },
         {"A3/16.0"},
         {"send: A3/16.0"},
         ""},
        {"free text in a parameter box",
         '.',
         [&] { Enter(Cid::Edit29, "a"); },
         {},
         {"not sent: A9/a"},
         "'A9/a" + refusedChecksum},
        {"free text in the command line",
         '.',
         [&] { Enter(Cid::EditSend, "go4"); },
         {},
         {"not sent: go4"},
         "'go4" + refusedChecksum},
        {"LF pasted into the command line",
         '.',
         [&] { Enter(Cid::EditSend, "A2/10\nA0/0"); },
         {},
         {"not sent: A2/10\nA0/0"},
         refusedBreak},
        {"CR pasted into a parameter box",
         '.',
         [&] { Enter(Cid::Edit31, "2.5\r"); },
         {},
         {"not sent: B1/2.5\r"},
         refusedBreak},
        {"an ordinary command is untouched",
         '.',
         [&] { Enter(Cid::EditSend, "A2/14"); },
         {"A2/14"},
         {"send: A2/14"},
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The respelling takes its separator from the form, so it is set anew for each case; the
        // comma must not carry over into the next one.
        form.Format.DecimalSeparator = c.sep;
        // The log grows across the cases. Its length before the action lets the check below
        // compare only the lines this case added.
        const auto logged = window.mem.Log().size();
        Text message;
        try {
            c.act();
        } catch (const ECommandNotSent& e) {
            message = e.Message();
        }
        EXPECT_EQ(message, c.message);
        std::string wire;
        for (const auto& t : c.wire) {
            // This guards the table itself: an expected text whose checksum is LF would contradict
            // the rule under test.
            ASSERT_NE(Checksum(t), '\n');
            wire += EncodeFrame(t);
        }
        EXPECT_EQ(Sent(), wire);
        EXPECT_EQ(Lines(window.mem.Log().begin() + static_cast<std::ptrdiff_t>(logged),
                        window.mem.Log().end()),
                  c.log);
        if (!c.speedBox.empty()) {
            EXPECT_EQ(Box(Cid::Edit22), c.speedBox);
        }
    }
}

// With the link down nothing is sent and nothing is said, whatever the text.
TEST_F(WholeLinesTest, LinkDownRefusesNothingAloud) {
    // With the link up this same text is refused with a message, as in the table above. Here
    // Connect() is left out, so Enter must neither throw nor log.
    window.SetText(Cid::Edit29, "a");
    char key = '\r';
    EXPECT_NO_THROW(RaiseKeyPress(form, Cid::Edit29, key));
    EXPECT_TRUE(window.mem.Log().empty());
}

} // namespace
} // namespace poise::drivetest
