/*
 * Types text into the edit boxes of a form linked to a loopback peer, presses Enter, and compares
 * the peer's bytes, the log and the selection with what was typed. Enter in a parameter box sends
 * a code, a slash and the text when the link is up, and just selects the box when it is down.
 * Enter in the command box sends the text as it stands and first tries to connect when the link is
 * down. The state of the link at the key press decides the outcome, so the tests settle it
 * beforehand.
 */
#include "Console.h"
#include "link/Frame.h"

#include <gtest/gtest.h>

namespace poise::test {
namespace {

using Log = std::vector<Text>;

TEST(Parameters, EnterSendsEachBoxUnderItsCode) {
    const std::pair<Cid, const char*> table[] = {
        {Cid::Edit21, "A1"}, {Cid::Edit22, "A2"}, {Cid::Edit23, "A3"}, {Cid::Edit28, "A8"},
        {Cid::Edit29, "A9"}, {Cid::Edit91, "F1"}, {Cid::Edit92, "F2"}, {Cid::Edit93, "F3"},
        {Cid::Edit31, "B1"}, {Cid::Edit32, "B2"}, {Cid::Edit33, "B3"}, {Cid::Edit34, "B4"},
        {Cid::Edit35, "B5"}, {Cid::Edit36, "B6"}, {Cid::Edit41, "C1"}, {Cid::Edit42, "C2"},
        {Cid::Edit43, "C3"}, {Cid::Edit44, "C4"}, {Cid::Edit45, "C5"}, {Cid::Edit46, "C6"},
        {Cid::Edit51, "D1"}, {Cid::Edit52, "D2"}, {Cid::Edit53, "D3"}, {Cid::Edit54, "D4"},
        {Cid::Edit55, "D5"}, {Cid::Edit56, "D6"}};
    LoopbackPeer peer;
    Console c;
    c.ConnectTo(peer);
    Log expectedLog = {"connect success"};
    int bound = 0;
    for (const auto& def : Components())
        if (def.On.OnKeyPress == Handler::Edit21KeyPress) ++bound;
    // Ties the table to the form: a box bound to this handler without a row here, or a row whose
    // box lost the handler, breaks the count.
    EXPECT_EQ(bound, 26);
    for (auto [box, code] : table) {
        // The text differs from box to box and is no number, so a handler that parsed it or read a
        // neighbouring box would fail.
        const Text value = std::string(Def(box).Name) + " 1.5e";
        c.window.SetText(box, value);
        char key = '\r';
        RaiseKeyPress(c.form, box, key);
        EXPECT_EQ(key, '\r');
        EXPECT_EQ(c.window.Selected(), box);
        const Text message = std::string(code) + "/" + value;
        const Text frame = EncodeFrame(message);
        EXPECT_EQ(peer.Read(frame.size()), frame) << Def(box).Name;
        expectedLog.push_back("send: " + message);
    }
    EXPECT_EQ(c.window.Log(), expectedLog);
}

TEST(Parameters, EmptyBoxSendsTheCodeAndSlash) {
    LoopbackPeer peer;
    Console c;
    c.ConnectTo(peer);
    char key = '\r';
    c.form.Edit21KeyPress(Cid::Edit31, key);
    // Three characters, a checksum byte and LF make the five bytes read here.
    EXPECT_EQ(peer.Read(5), EncodeFrame("B1/"));
}

TEST(Parameters, OtherKeysAndALinkDownSendNothing) {
    LoopbackPeer peer;
    Console c;
    c.window.SetText(Cid::EditIP, "127.0.0.1");
    c.window.SetText(Cid::EditPort, peer.PortText());
    c.window.SetText(Cid::Edit21, "3");
    char enter = '\r';
    c.form.Edit21KeyPress(Cid::Edit21, enter);
    EXPECT_EQ(c.window.Selected(), Cid::Edit21); // Enter only selects
    EXPECT_TRUE(c.window.Log().empty());
    EXPECT_FALSE(peer.Accept(std::chrono::milliseconds(50))); // and never connects

    c.ConnectTo(peer);
    c.window.SetFocus(std::nullopt);
    // LF is in the list because Enter is CR alone. The handlers take the key by reference, so a
    // copy goes in and is compared with the original.
    for (char key : {'a', '\n', '\0', '\x1b', ' '}) {
        char k = key;
        c.form.Edit21KeyPress(Cid::Edit22, k);
        c.form.EditSendKeyPress(Cid::EditSend, k);
        EXPECT_EQ(k, key);
    }
    EXPECT_TRUE(peer.Quiet());
    EXPECT_EQ(c.window.Log(), Log{"connect success"});
}

struct CommandLine : ::testing::Test {
    LoopbackPeer peer;
    Console c;
    void Enter() {
        char key = '\r';
        RaiseKeyPress(c.form, Cid::EditSend, key);
        EXPECT_EQ(key, '\r');
        EXPECT_EQ(c.window.Selected(), Cid::EditSend);
    }
    void PointAt(int port) {
        c.window.SetText(Cid::EditIP, "127.0.0.1");
        c.window.SetText(Cid::EditPort, std::to_string(port));
    }
};

TEST_F(CommandLine, EmptyWithTheLinkDownOnlyConnects) {
    PointAt(peer.Port());
    Enter();
    ASSERT_TRUE(peer.Accept());
    EXPECT_TRUE(peer.Quiet());
    // An empty command leaves no echo here, whereas SendFrame given an empty text would log "send:
    // " and put a frame on the wire.
    EXPECT_EQ(c.window.Log(), Log{"connect success"});
    EXPECT_TRUE(c.window.TimerEnabled());
}

TEST_F(CommandLine, TextWithTheLinkDownConnectsThenSends) {
    PointAt(peer.Port());
    c.window.SetText(Cid::EditSend, "A0/0");
    Enter();
    ASSERT_TRUE(peer.Accept());
    EXPECT_EQ(peer.Read(6), EncodeFrame("A0/0"));
    EXPECT_EQ(c.window.Log(), (Log{"connect success", "send: A0/0"}));
}

TEST_F(CommandLine, TextWithAFailedAttemptLogsOnlyTheFailure) {
    PointAt(UnusedPort());
    c.window.SetText(Cid::EditSend, "A0/0");
    Enter();
    EXPECT_EQ(c.window.Log(), Log{"connect failure"});
    EXPECT_FALSE(c.window.TimerEnabled());
}

TEST_F(CommandLine, TextWithTheLinkUpSendsWithoutAnAttempt) {
    c.ConnectTo(peer);
    const Text anything = "no slash, any text \x01\xFE";
    c.window.SetText(Cid::EditSend, anything);
    Enter();
    // Sending leaves the text in the box, so a second Enter repeats the same frame.
    Enter();
    const Text frame = EncodeFrame(anything);
    EXPECT_EQ(peer.Read(2 * frame.size()), frame + frame);
    EXPECT_EQ(c.window.Log(), (Log{"connect success", "send: " + anything, "send: " + anything}));
    EXPECT_FALSE(peer.Accept(std::chrono::milliseconds(20)));
}

} // namespace
} // namespace poise::test
