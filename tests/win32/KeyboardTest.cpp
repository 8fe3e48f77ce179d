// Keyboard and focus from a real keyboard: the tab cycle, arrow keys on buttons, Enter and Space,
// mnemonic letters, Alt with other keys, typed characters that reach the key handlers, and
// input given while a handler held the window.
#include "KeyCases.h"
#include "Win32Console.h"
#include "link/Frame.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>

namespace poise::win32test {
namespace {

WORD VirtualKey(test::Arrow key) {
    switch (key) {
    case test::Arrow::Left:
        return VK_LEFT;
    case test::Arrow::Up:
        return VK_UP;
    case test::Arrow::Right:
        return VK_RIGHT;
    case test::Arrow::Down:
        return VK_DOWN;
    }
    return 0;
}

Cid IdOf(std::string_view name) {
    return *FindByName(name);
}

class Keyboard : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(c->ShowActive()); }
    // Speed and steering at rest, so each drive action shows as one step.
    void AtRest() {
        c->window.SetText(Cid::Edit22, "0");
        c->window.SetText(Cid::Edit23, "0");
    }
    std::string Speed() const { return c->Shown(Cid::Edit22); }
    std::unique_ptr<Win32Console> c = std::make_unique<Win32Console>();
};

TEST_F(Keyboard, TabCycleForwardAndBackWraps) {
    EXPECT_EQ(c->FocusedName(), "EditSend");
    const std::vector<std::string> cycle(std::begin(test::kTabCycle), std::end(test::kTabCycle));
    std::vector<std::string> forward, expected;
    for (std::size_t i = 1; i <= cycle.size(); ++i) {
        ASSERT_TRUE(c->input.Press({VK_TAB}));
        forward.push_back(c->FocusedName());
        expected.push_back(cycle[i % cycle.size()]);
    }
    EXPECT_EQ(forward, expected); // ends back on EditSend
    std::vector<std::string> backward, reversed;
    for (std::size_t i = cycle.size(); i-- > 0;) {
        ASSERT_TRUE(c->input.Press({VK_TAB, true}));
        backward.push_back(c->FocusedName());
        reversed.push_back(cycle[i]);
    }
    EXPECT_EQ(backward, reversed);
}

// A box reached from the keyboard has its whole text selected; one clicked into has not.
TEST_F(Keyboard, ABoxReachedFromTheKeyboardSelectsItsText) {
    ASSERT_TRUE(c->Focus(Cid::Edit81));
    ASSERT_TRUE(c->input.Press({VK_TAB}));
    EXPECT_EQ(c->FocusedName(), "EditIP");
    EXPECT_EQ(c->Selection(Cid::EditIP), std::make_pair(0, 11));
    ASSERT_TRUE(c->input.Click(c->Control(Cid::EditPort)));
    EXPECT_EQ(c->FocusedName(), "EditPort");
    const auto [start, end] = c->Selection(Cid::EditPort);
    EXPECT_EQ(start, end);
    // Ctrl+A selects it all.
    ASSERT_TRUE(c->input.Press({'A', false, true}));
    EXPECT_EQ(c->Selection(Cid::EditPort), std::make_pair(0, 4));
}

TEST_F(Keyboard, ArrowKeysOnButtonsFollowTabOrderIncludingThePad) {
    for (const auto& k : test::kArrowCases) {
        ASSERT_TRUE(c->Focus(IdOf(k.from)));
        ASSERT_TRUE(c->input.Press({VirtualKey(k.key)}));
        EXPECT_EQ(c->FocusedName(), k.to) << k.from << " " << test::ArrowName(k.key);
    }
}

TEST_F(Keyboard, ArrowKeysInABoxMoveTheCaret) {
    ASSERT_TRUE(c->Focus(Cid::EditIP));
    ::SendMessageW(c->Control(Cid::EditIP), EM_SETSEL, 5, 5);
    ASSERT_TRUE(c->input.Press({VK_LEFT}));
    EXPECT_EQ(c->FocusedName(), "EditIP");
    EXPECT_EQ(c->Selection(Cid::EditIP), std::make_pair(4, 4));
}

TEST_F(Keyboard, EnterAndSpaceOnAButtonClickItOnce) {
    for (WORD key : {VK_RETURN, VK_SPACE}) {
        AtRest();
        ASSERT_TRUE(c->Focus(Cid::BtnForward));
        ASSERT_TRUE(c->input.Press({key}));
        EXPECT_EQ(Speed(), "14") << key;
        EXPECT_EQ(c->FocusedName(), "BtnForward");
    }
}

TEST_F(Keyboard, EscapeDoesNothing) {
    AtRest();
    ASSERT_TRUE(c->Focus(Cid::BtnForward));
    ASSERT_TRUE(c->input.Press({VK_ESCAPE}));
    EXPECT_EQ(Speed(), "0");
    EXPECT_TRUE(::IsWindowVisible(c->Handle()));
    EXPECT_EQ(c->FocusedName(), "BtnForward");
}

// Each mnemonic, in both cases: with Alt from a box or the log, and alone on a button and on
// the pad. The letter goes nowhere else.
TEST_F(Keyboard, Mnemonics) {
    for (const auto& p : test::kMnemonicPlaces)
        for (const auto& [letter, values] : test::kMnemonics)
            for (bool shift : {false, true}) {
                const std::string row = std::string(p.on) + (p.alt ? " Alt+" : " ") +
                                        (shift ? letter : static_cast<char>(letter + 32));
                c = std::make_unique<Win32Console>();
                ASSERT_TRUE(c->ShowActive());
                test::LoopbackPeer peer;
                c->window.SetText(Cid::EditIP, "127.0.0.1");
                c->window.SetText(Cid::EditPort, peer.PortText());
                c->window.SetText(Cid::Edit22, "5");
                c->window.SetText(Cid::Edit23, "5");
                const Cid on = IdOf(p.on);
                ASSERT_TRUE(c->Focus(on)) << row;
                const std::string before = c->Shown(on);
                ASSERT_TRUE(c->input.Press({static_cast<WORD>(letter), shift, false, p.alt}));
                if (values) {
                    EXPECT_EQ(c->Shown(Cid::Edit22) + "," + c->Shown(Cid::Edit23), values) << row;
                } else {
                    EXPECT_TRUE(c->form.IsLinkUp()) << row;
                }
                EXPECT_EQ(c->Focused(), on) << row;
                if (on != Cid::PanelMouse && !(on == Cid::MemoReceive && letter == 'R')) {
                    EXPECT_EQ(c->Shown(on), before) << row;
                }
            }
}

// Letters typed into a box are text, whether or not they are some button's mnemonic.
TEST_F(Keyboard, LettersInABoxAreText) {
    AtRest();
    ASSERT_TRUE(c->Focus(Cid::EditSend));
    ASSERT_TRUE(c->input.Type("wW gsad r"));
    EXPECT_EQ(c->Shown(Cid::EditSend), "wW gsad r");
    EXPECT_EQ(Speed() + "," + c->Shown(Cid::Edit23), "0,0");
    EXPECT_EQ(c->LogText(), "");
    ASSERT_TRUE(c->Focus(Cid::Edit22));
    ASSERT_TRUE(c->input.Press({VK_END}));
    ASSERT_TRUE(c->input.Type("w"));
    EXPECT_EQ(Speed(), "0w");
}

// Alt with a key that is no mnemonic types nothing and reaches no key handler, so the next
// Enter still sends what the operator typed.
TEST_F(Keyboard, AltWithOtherKeysTypesNothing) {
    test::LoopbackPeer peer;
    ASSERT_TRUE(c->ConnectTo(peer));
    const struct {
        Cid box;
        WORD key;
    } cases[] = {{Cid::EditSend, 'X'},     {Cid::EditSend, '1'},    {Cid::Edit31, '1'},
                 {Cid::Edit31, VK_RETURN}, {Cid::MemoReceive, 'X'}, {Cid::BtnStop, 'Q'}};
    for (const auto& k : cases) {
        ASSERT_TRUE(c->Focus(k.box));
        const std::string before = c->Shown(k.box);
        ASSERT_TRUE(c->input.Press({k.key, false, false, true}));
        EXPECT_EQ(c->Shown(k.box), before) << Def(k.box).Name << " Alt+" << k.key;
        EXPECT_EQ(c->LastLogLine(), "connect success") << Def(k.box).Name << " Alt+" << k.key;
    }
    ASSERT_TRUE(c->Focus(Cid::Edit31));
    ASSERT_TRUE(c->input.Press({VK_RETURN}));
    const Text frame = EncodeFrame("B1/");
    EXPECT_EQ(peer.Read(frame.size()), frame);
}

// Presses made while a connect attempt held the window are dropped when it ends, not replayed
// one blind attempt after another; releases still arrive.
TEST_F(Keyboard, InputGivenWhileAConnectHeldTheWindowIsDropped) {
    int lookups = 0;
    HWND again = c->Control(Cid::BtnReconnect);
    c->form.TCPClient.SetResolver([&](const Text&) -> std::optional<std::uint32_t> {
        if (lookups++ > 0) return std::nullopt;
        RECT r;
        ::GetClientRect(again, &r);
        const POINT p = Input::At(again, r.right / 2, r.bottom / 2);
        std::vector<INPUT> events;
        for (int i = 0; i < 3; ++i)
            for (DWORD flag : {MOUSEEVENTF_LEFTDOWN, MOUSEEVENTF_LEFTUP}) {
                INPUT in = {};
                in.type = INPUT_MOUSE;
                in.mi.dx = static_cast<LONG>(p.x * 65536LL / ::GetSystemMetrics(SM_CXSCREEN));
                in.mi.dy = static_cast<LONG>(p.y * 65536LL / ::GetSystemMetrics(SM_CYSCREEN));
                in.mi.dwFlags = flag | MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
                events.push_back(in);
            }
        for (DWORD up : {0ul, static_cast<unsigned long>(KEYEVENTF_KEYUP)}) {
            INPUT in = {};
            in.type = INPUT_KEYBOARD;
            in.ki.wVk = 'X';
            in.ki.dwFlags = up;
            events.push_back(in);
        }
        ::SendInput(static_cast<UINT>(events.size()), events.data(), sizeof(INPUT));
        // A name server that takes its time.
        std::this_thread::sleep_for(std::chrono::milliseconds(kHeldWindowMs) + 100ms);
        return std::nullopt;
    });
    c->window.SetText(Cid::EditIP, "vehicle.invalid");
    ASSERT_TRUE(c->Focus(Cid::EditSend));
    ASSERT_TRUE(c->input.Press({'R', false, false, true}));
    ASSERT_TRUE(c->input.PressAll({})); // what the name server's wait left queued is handled
    EXPECT_EQ(lookups, 1);
    EXPECT_EQ(c->LogText(), "connect failure");
    EXPECT_EQ(c->Shown(Cid::EditSend), "");
    // The window answers again at once.
    ASSERT_TRUE(c->input.Press({'R', false, false, true}));
    EXPECT_EQ(lookups, 2);
}

// While 重连 waits for a vehicle slow to answer, the window answers: it draws, and a stop given
// then goes out first on the new link, once, logged; the other presses given then are dropped.
struct SlowConnect {
    static inline test::LoopbackPeer* peer = nullptr;
    static inline HWND pad = nullptr;
    static inline int padPaints = 0;
    static inline HHOOK hook = nullptr;
    static void CALLBACK Free(HWND, UINT, UINT_PTR id, DWORD) {
        ::KillTimer(nullptr, id);
        ::InvalidateRect(pad, nullptr, TRUE);
        peer->Accept(); // the vehicle's own connection: the attempt gets in at the retry
    }
    static LRESULT CALLBACK CountPaints(int code, WPARAM removing, LPARAM lParam) {
        const MSG& msg = *reinterpret_cast<MSG*>(lParam);
        if (code == HC_ACTION && msg.message == WM_PAINT && msg.hwnd == pad) ++padPaints;
        return ::CallNextHookEx(nullptr, code, removing, lParam);
    }
};

TEST_F(Keyboard, AStopGivenDuringASlowConnectGoesOutFirst) {
    const struct {
        const char* name;
        Cid focus;
        Key key; // the stop's key, or none for the clicks
        bool release;
    } cases[] = {{"click on 停止", Cid::EditSend, {0}, false},
                 {"Alt+G", Cid::EditSend, {'G', false, false, true}, false},
                 {"G on a button", Cid::BtnForward, {'G'}, false},
                 {"Space on 停止", Cid::BtnStop, {VK_SPACE}, false},
                 {"Enter on 停止", Cid::BtnStop, {VK_RETURN}, false},
                 {"the pad's release", Cid::EditSend, {0}, true}};
    for (const auto& k : cases) {
        c = std::make_unique<Win32Console>();
        ASSERT_TRUE(c->ShowActive());
        test::LoopbackPeer peer(0);
        c->window.SetText(Cid::EditIP, "127.0.0.1");
        c->window.SetText(Cid::EditPort, peer.PortText());
        c->window.SetText(Cid::Edit22, "42");
        c->form.TCPClient.SetConnectTimeoutMs(5000);
        ASSERT_TRUE(c->Focus(k.focus));
        HWND pad = c->Control(Cid::PanelMouse);
        if (k.release) {
            ASSERT_TRUE(c->input.ButtonDown(MOUSEEVENTF_LEFTDOWN, Input::At(pad, 20, 20)));
        }
        peer.FillBacklog();
        // What the operator does while the window is held, on its way as the attempt starts.
        Input::QueueClick(c->Control(Cid::BtnTurnLeft));
        if (k.release) {
            INPUT up = {};
            up.type = INPUT_MOUSE;
            up.mi.dwFlags = MOUSEEVENTF_LEFTUP;
            ::SendInput(1, &up, sizeof up);
        } else if (k.key.vk) {
            Input::Queue({k.key});
        } else {
            Input::QueueClick(c->Control(Cid::BtnStop));
        }
        Input::Queue({{'W', false, false, true}, {'R', false, false, true}});
        SlowConnect::peer = &peer;
        SlowConnect::pad = pad;
        SlowConnect::padPaints = 0;
        SlowConnect::hook = ::SetWindowsHookExW(WH_GETMESSAGE, SlowConnect::CountPaints, nullptr,
                                                ::GetCurrentThreadId());
        ::SetTimer(nullptr, 0, 50, SlowConnect::Free);
        c->window.Dispatch([](TForm1& f) { RaiseClick(f, Cid::BtnReconnect); });
        ::UnhookWindowsHookEx(SlowConnect::hook);
        ASSERT_TRUE(c->input.PressAll({})) << k.name; // what queued meanwhile is handled
        ASSERT_TRUE(c->form.IsLinkUp()) << k.name;
        ASSERT_TRUE(peer.Accept()) << k.name;
        EXPECT_GT(SlowConnect::padPaints, 0) << k.name;
        c->form.SendFrame("A1/1", false);
        EXPECT_EQ(peer.TakeUntil(EncodeFrame("A1/1")), EncodeFrame("A0/0")) << k.name;
        EXPECT_EQ(c->LogText(), "connect success\r\nsend: A0/0") << k.name;
        EXPECT_EQ(Speed(), "0") << k.name;
        EXPECT_EQ(c->Shown(Cid::Edit23), "0") << k.name;
        EXPECT_FALSE(c->form.IsDragging()) << k.name;
    }
}

// A close request (the close button, Ctrl+C in the console) ends an attempt that waits for an
// address that never answers, and then the window, instead of holding both for the system's
// whole connect time.
TEST_F(Keyboard, ClosingEndsAWaitingConnect) {
    test::LoopbackPeer peer(0);
    peer.FillBacklog();
    c->window.SetText(Cid::EditIP, "127.0.0.1");
    c->window.SetText(Cid::EditPort, peer.PortText());
    ::PostMessageW(c->Handle(), WM_CLOSE, 0, 0);
    const auto start = std::chrono::steady_clock::now();
    c->window.Dispatch([](TForm1& f) { RaiseClick(f, Cid::BtnReconnect); });
    EXPECT_LT(std::chrono::steady_clock::now() - start,
              std::chrono::milliseconds(TIdTCPClient::kDefaultConnectTimeoutMs / 2));
    EXPECT_FALSE(c->form.IsLinkUp());
    EXPECT_EQ(c->LogText(), "connect failure");
    EXPECT_TRUE(PumpUntil(c->window, [&] { return c->window.IsClosed(); }));
}

// Enter in a parameter box sends "<code>/<text>" framed, echoes it, and leaves the whole text
// selected for the next value.
TEST_F(Keyboard, EnterInAParameterBoxSendsItsValue) {
    test::LoopbackPeer peer;
    ASSERT_TRUE(c->ConnectTo(peer));
    for (const auto& k : test::kParameterEnters) {
        const Cid box = IdOf(k.box);
        ASSERT_TRUE(c->Focus(box));
        ASSERT_TRUE(c->input.Type(k.value));
        ::SendMessageW(c->Control(box), EM_SETSEL, 0, 0);
        ASSERT_TRUE(c->input.Press({VK_RETURN}));
        const Text frame = EncodeFrame(k.message);
        EXPECT_EQ(peer.Read(frame.size()), frame) << k.message;
        EXPECT_EQ(c->LastLogLine(), std::string("send: ") + k.message);
        const int length = static_cast<int>(std::string(k.value).size());
        EXPECT_EQ(c->Selection(box), std::make_pair(0, length)) << k.message;
        EXPECT_EQ(c->Shown(box), k.value);
    }
}

// Enter in the command line connects first, then sends the line as it is.
TEST_F(Keyboard, EnterInEditSendConnectsAndSends) {
    test::LoopbackPeer peer;
    c->window.SetText(Cid::EditIP, "127.0.0.1");
    c->window.SetText(Cid::EditPort, peer.PortText());
    ASSERT_TRUE(c->Focus(Cid::EditSend));
    ASSERT_TRUE(c->input.Type("A0/0"));
    ASSERT_TRUE(c->input.Press({VK_RETURN}));
    ASSERT_TRUE(peer.Accept());
    const Text frame = EncodeFrame("A0/0");
    EXPECT_EQ(peer.Read(frame.size()), frame);
    EXPECT_EQ(c->LogText(), "connect success\r\nsend: A0/0");
    EXPECT_EQ(c->Selection(Cid::EditSend), std::make_pair(0, 4));
}

// Every repeat of a held letter on a button is one more click.
TEST_F(Keyboard, HeldMnemonicRepeats) {
    AtRest();
    ASSERT_TRUE(c->Focus(Cid::BtnStop));
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(c->input.Down('W'));
    ASSERT_TRUE(c->input.Up('W'));
    EXPECT_EQ(Speed(), "42");
}

} // namespace
} // namespace poise::win32test
