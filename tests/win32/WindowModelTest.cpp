// The window model as the handlers see it on the real controls: bytes in and out of boxes, the
// focus test, the log, the timer; and the pad under a real mouse.
#include "Win32Console.h"
#include "link/Frame.h"
#include "platform/Exceptions.h"
#include "win32/LogWindow.h"

#include <gtest/gtest.h>

namespace poise::win32test {
namespace {

// What the code page shows for bytes it cannot read.
std::wstring DefaultCharacter() {
    CPINFOEXW info = {};
    ::GetCPInfoExW(CP_ACP, 0, &info);
    return std::wstring(1, info.UnicodeDefaultChar);
}

class WindowModel : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(c.ShowActive()); }
    std::string SpeedAndSteering() const {
        return c.Shown(Cid::Edit22) + "," + c.Shown(Cid::Edit23);
    }
    POINT OnPad(int x, int y) const { return Input::At(c.Control(Cid::PanelMouse), x, y); }
    Win32Console c;
};

// Whatever bytes a box is set to read back unchanged until the operator edits it, also those
// the code page cannot show and NUL, which no control can hold.
TEST_F(WindowModel, BytesRoundTrip) {
    Text every;
    for (int b = 0; b < 256; ++b)
        every += static_cast<char>(b);
    const Text cases[] = {
        Text(),
        "-12.5",
        Text("1\0"
             "2",
             3),
        Text(1, '\0'),
        "\x80",
        "\xff\xfe",
        "ab\xe4\xb8",
        "\xe4\xb8\xad",
        "\xd6\xd0",
        "a\r\nb",
        every,
        Text(100000, '7'),
    };
    for (const Text& bytes : cases)
        for (Cid id : {Cid::Edit01, Cid::Edit22, Cid::EditIP}) {
            c.window.SetText(id, bytes);
            EXPECT_EQ(c.window.GetText(id), bytes) << Def(id).Name << " " << bytes.size();
        }
}

// What a box shows is the code page's reading of the bytes: the controls' own encoding.
TEST_F(WindowModel, BoxesShowTheCodePage) {
    struct Case {
        UINT codePage;
        Text bytes;
        std::wstring shown;
    };
    const Case cases[] = {
        {0, "-3.25", L"-3.25"},
        {0,
         Text("1\0"
              "2",
              3),
         L"1\uFFFD2"}, // NUL shows as a replacement character
        {1252, "12\xe9", L"12\u00e9"},
        {1252, "\x80", L"\u20ac"},
        {936, "\xd6\xd0\xce\xc4", L"中文"},
        {936, "12\xd6", L"12" + DefaultCharacter()}, // half a character: the code page's default
    };
    for (const auto& k : cases) {
        if (k.codePage && k.codePage != ::GetACP()) continue;
        c.window.SetText(Cid::Edit01, k.bytes);
        EXPECT_EQ(win32::Widen(c.Shown(Cid::Edit01)), k.shown) << k.bytes;
        EXPECT_EQ(c.window.GetText(Cid::Edit01), k.bytes);
        c.window.AppendLog("receive: 18" + k.bytes);
        EXPECT_EQ(win32::Widen(c.LastLogLine()), L"receive: 18" + k.shown);
    }
}

// Once the operator types into a box it gives what it shows, in the code page.
TEST_F(WindowModel, AnEditedBoxReadsBackWhatItShows) {
    c.window.SetText(Cid::Edit22, Text(1, '\0'));
    ASSERT_TRUE(c.Focus(Cid::Edit22));
    ASSERT_TRUE(c.input.Press({VK_END}));
    ASSERT_TRUE(c.input.Type("1"));
    EXPECT_EQ(c.window.GetText(Cid::Edit22), win32::FromDisplay(L"\uFFFD1"));
    c.window.SetText(Cid::Edit22, "12");
    EXPECT_EQ(c.window.GetText(Cid::Edit22), "12");
}

// Setting the text a box already holds changes nothing at all: the caret and the selection
// stay. Different bytes that look the same still count as a change.
TEST_F(WindowModel, SettingTheSameTextDoesNothing) {
    c.window.SetText(Cid::Edit31, "12.5");
    ::SendMessageW(c.Control(Cid::Edit31), EM_SETSEL, 1, 3);
    c.window.SetText(Cid::Edit31, "12.5");
    EXPECT_EQ(c.Selection(Cid::Edit31), std::make_pair(1, 3));
    // Two different bytes that both show as the replacement character.
    c.window.SetText(Cid::Edit31, Text(1, '\0'));
    c.window.SetText(Cid::Edit31, "\xef\xbf\xbd");
    if (::GetACP() == CP_UTF8) {
        EXPECT_EQ(c.window.GetText(Cid::Edit31), "\xef\xbf\xbd");
    }
    c.window.SetText(Cid::Edit31, Text(1, '\0'));
    EXPECT_EQ(c.window.GetText(Cid::Edit31), Text(1, '\0'));
}

// The focus test is true only for the focused box of the active window.
TEST_F(WindowModel, HasFocus) {
    ASSERT_TRUE(c.Focus(Cid::Edit22));
    EXPECT_TRUE(c.window.HasFocus(Cid::Edit22));
    EXPECT_FALSE(c.window.HasFocus(Cid::Edit23));
    OtherWindow other;
    ASSERT_TRUE(other.Activate(c.window));
    EXPECT_FALSE(c.window.HasFocus(Cid::Edit22));
    // Back again, the box the operator was in has the focus once more.
    ::SetForegroundWindow(c.Handle());
    ASSERT_TRUE(PumpUntil(c.window, [&] { return c.window.HasFocus(Cid::Edit22); }));
}

TEST_F(WindowModel, FindComponentAndTags) {
    EXPECT_EQ(c.window.FindComponent("eDiT01"), Cid::Edit01);
    EXPECT_EQ(c.window.FindComponent("Editip"), Cid::EditIP);
    EXPECT_EQ(c.window.FindComponent("Edit1"), std::nullopt);
    EXPECT_EQ(c.window.Tag(Cid::Edit22), 140);
    EXPECT_EQ(c.window.Tag(Cid::Edit23), 120);
}

// Each line goes at the end, behind whatever the operator typed into the log; the caret and the
// selection stay where the operator put them, and the view follows the end only while it shows
// the end.
TEST_F(WindowModel, AppendLogKeepsTheOperatorsPlace) {
    HWND memo = c.Control(Cid::MemoReceive);
    c.window.AppendLog("connect success");
    c.window.AppendLog("receive: 18x");
    EXPECT_EQ(c.LogText(), "connect success\r\nreceive: 18x");
    ASSERT_TRUE(c.Focus(Cid::MemoReceive));
    ASSERT_TRUE(c.input.Press({VK_HOME, false, true})); // Ctrl+Home
    ASSERT_TRUE(c.input.Type("note "));
    c.window.AppendLog("send: A0/0");
    EXPECT_EQ(c.LogText(), "note connect success\r\nreceive: 18x\r\nsend: A0/0");
    EXPECT_EQ(c.Selection(Cid::MemoReceive), std::make_pair(5, 5));
    // What is typed next lands where the caret is, not in a received line.
    ASSERT_TRUE(c.input.Type("a"));
    EXPECT_EQ(c.LastLogLine(), "send: A0/0");
    EXPECT_EQ(c.LogText().substr(0, 21), "note aconnect success");

    // A selection made across lines survives lines arriving below it.
    ASSERT_TRUE(c.input.Press({VK_DOWN, true}));
    const auto selected = c.Selection(Cid::MemoReceive);
    EXPECT_NE(selected.first, selected.second);
    std::vector<Text> many(200, "receive: 18y");
    c.window.AppendLogLines(many);
    EXPECT_EQ(c.Selection(Cid::MemoReceive), selected);
    // The end was in view: it still is.
    const auto rows = [&] {
        RECT r;
        ::GetClientRect(memo, &r);
        return r.bottom / c.window.Log().LineHeight();
    };
    const auto lines = [&] { return ::SendMessageW(memo, EM_GETLINECOUNT, 0, 0); };
    EXPECT_EQ(::SendMessageW(memo, EM_GETFIRSTVISIBLELINE, 0, 0), lines() - rows());
    // Scrolled back to read, the view stays.
    ::SendMessageW(memo, WM_VSCROLL, SB_TOP, 0);
    c.window.AppendLogLines(many);
    EXPECT_EQ(::SendMessageW(memo, EM_GETFIRSTVISIBLELINE, 0, 0), 0);
    EXPECT_EQ(lines(), 403);
    EXPECT_EQ(c.Selection(Cid::MemoReceive), selected);
}

// One received item is one line of the log, whatever it holds: the text keeps every character
// (the log draws a CR or LF in it as its picture), and the log's own lines end with CR LF.
TEST_F(WindowModel, OneItemIsOneLogLine) {
    HWND memo = c.Control(Cid::MemoReceive);
    c.window.AppendLog("connect success");
    const Text items[] = {"receive: 18a\rb", "receive: 18a\nb", "receive: 18a\r\nb",
                          Text("receive: 18\0\x1b\x7f", 14)};
    c.window.AppendLogLines(items);
    EXPECT_EQ(::SendMessageW(memo, EM_GETLINECOUNT, 0, 0), 5);
    // NUL, as in a box, is the replacement character.
    EXPECT_EQ(win32::Widen(c.LastLogLine()), L"receive: 18\xfffd\x1b\x7f");
    c.window.AppendLog("send: A0/0");
    EXPECT_EQ(::SendMessageW(memo, EM_GETLINECOUNT, 0, 0), 6);
    EXPECT_EQ(c.window.Log().Store().Line(3), u"receive: 18a\r\nb");
    EXPECT_NE(c.LogText().find("\r\nreceive: 18a\rb\r\nreceive: 18a\nb\r\n"), std::string::npos);
}

// A long text shows its beginning and "…" in a box, which still gives back all of it; the log
// keeps the longest line the link takes whole, and it does not hold up the window.
TEST_F(WindowModel, LongTextsShowTheirBeginning) {
    const std::size_t most = win32::Win32Window::kMostShown;
    const Text longest(65535, '7');
    c.window.SetText(Cid::Edit10, longest);
    EXPECT_EQ(c.window.GetText(Cid::Edit10), longest);
    EXPECT_EQ(win32::Widen(c.Shown(Cid::Edit10)), std::wstring(most - 1, L'7') + L"\x2026");
    c.window.AppendLog("receive: 18" + longest);
    EXPECT_EQ(c.LastLogLine(), "receive: 18" + longest);
    // Exactly as long as may be shown: all of it.
    c.window.SetText(Cid::Edit10, Text(most, '8'));
    EXPECT_EQ(c.Shown(Cid::Edit10), std::string(most, '8'));
}

// A vehicle that floods the log with lines naming no box: every line arrives, the last one in
// view, and the window takes the operator's keys meanwhile.
TEST_F(WindowModel, AFloodOfLogLines) {
    test::LoopbackPeer peer;
    ASSERT_TRUE(c.ConnectTo(peer));
    std::string flood;
    int lines = 0;
    for (int i = 0; i < 20000; ++i) {
        const Text text = "18/line " + std::to_string(i) + " " + std::string(40, 'x');
        // A checksum that is a line feed cuts its line short, and the line is dropped.
        if (Checksum(text) == '\n') continue;
        flood += EncodeFrame(text);
        ++lines;
    }
    peer.Send(flood);
    ASSERT_TRUE(c.input.Press({VK_TAB}));
    EXPECT_EQ(c.FocusedName(), "Edit29");
    HWND memo = c.Control(Cid::MemoReceive);
    EXPECT_TRUE(PumpUntil(
        c.window, [&] { return ::SendMessageW(memo, EM_GETLINECOUNT, 0, 0) == lines + 1; }, 120s));
    EXPECT_EQ(c.LastLogLine().substr(0, 16), "receive: 18line ");
    const auto first = ::SendMessageW(memo, EM_GETFIRSTVISIBLELINE, 0, 0);
    EXPECT_GT(first, lines - 40);
}

TEST_F(WindowModel, TimerStartsAndStopsOnce) {
    test::LoopbackPeer peer;
    c.window.SetTimerEnabled(true);
    EXPECT_TRUE(c.window.TimerRunning());
    c.window.SetTimerEnabled(true);
    // Ticks reach TimerTimer: a line from the vehicle lands in its box.
    ASSERT_TRUE(c.ConnectTo(peer));
    peer.SendFrame("01/-3.25");
    peer.SendFrame("18/x");
    EXPECT_TRUE(PumpUntil(c.window, [&] { return c.Shown(Cid::Edit01) == "-3.25"; }));
    EXPECT_TRUE(PumpUntil(c.window, [&] { return c.LastLogLine() == "receive: 18x"; }));
    c.window.SetTimerEnabled(false);
    EXPECT_FALSE(c.window.TimerRunning());
    c.window.SetTimerEnabled(false);
    EXPECT_FALSE(c.window.TimerRunning());
    // Stopped, the lines wait in the connection.
    peer.SendFrame("02/7");
    PumpFor(c.window, 100ms);
    EXPECT_EQ(c.Shown(Cid::Edit02), "");
}

// The window's ticks and the pointer's moves over the pad, as the thread's queue hands them out.
struct QueueCount {
    static inline HWND window = nullptr, pad = nullptr;
    static inline int ticks = 0, moves = 0;
    static LRESULT CALLBACK Count(int code, WPARAM removing, LPARAM lParam) {
        const MSG& msg = *reinterpret_cast<MSG*>(lParam);
        if (code == HC_ACTION && removing == PM_REMOVE) {
            if (msg.message == WM_TIMER && msg.hwnd == window) ++ticks;
            if (msg.message == WM_MOUSEMOVE && msg.hwnd == pad) ++moves;
        }
        return ::CallNextHookEx(nullptr, code, removing, lParam);
    }
};

// On a silent link the timer stops and the window waits on the socket; a line, the vehicle's
// close, a reconnect or a frame left waiting for the socket each bring the ticks back at once.
// What leaves the link as it was (the pointer moving over the pad, a stop that went out whole)
// leaves the ticks at rest.
TEST_F(WindowModel, AQuietLinkIsWaitedOnNotPolled) {
    test::LoopbackPeer peer;
    ASSERT_TRUE(c.ConnectTo(peer));
    ASSERT_TRUE(c.window.TimerRunning());
    EXPECT_TRUE(PumpUntil(c.window, [&] { return c.window.WaitingOnLink(); }));
    {
        QueueCount::window = c.Handle();
        QueueCount::pad = c.Control(Cid::PanelMouse);
        QueueCount::ticks = QueueCount::moves = 0;
        const HHOOK hook =
            ::SetWindowsHookExW(WH_GETMESSAGE, QueueCount::Count, nullptr, ::GetCurrentThreadId());
        ASSERT_NE(hook, nullptr);
        const int w = c.window.GetPadSize().Width, h = c.window.GetPadSize().Height;
        for (int i = 1; i <= 20; ++i) {
            ASSERT_TRUE(c.input.MoveTo(OnPad(w * i / 21, h / 3 + i)));
            EXPECT_TRUE(c.window.WaitingOnLink()) << i;
        }
        ::UnhookWindowsHookEx(hook);
        EXPECT_GT(QueueCount::moves, 0);
        EXPECT_EQ(QueueCount::ticks, 0);
    }
    // The waiting ends with the first byte, and the line shows.
    peer.SendFrame("01/2.5");
    EXPECT_TRUE(PumpUntil(c.window, [&] { return c.Shown(Cid::Edit01) == "2.5"; }));
    EXPECT_TRUE(PumpUntil(c.window, [&] { return c.window.WaitingOnLink(); }));
    // A line that arrives in two pieces is not waited on half read.
    peer.Send("02/7");
    EXPECT_TRUE(PumpUntil(c.window, [&] { return !c.window.WaitingOnLink(); }));
    {
        // Ticks go on while the half line waits: a few of them pass without the wait coming back.
        QueueCount::ticks = 0;
        const HHOOK hook =
            ::SetWindowsHookExW(WH_GETMESSAGE, QueueCount::Count, nullptr, ::GetCurrentThreadId());
        ASSERT_NE(hook, nullptr);
        EXPECT_TRUE(PumpUntil(c.window, [&] { return QueueCount::ticks >= 3; }));
        ::UnhookWindowsHookEx(hook);
    }
    EXPECT_FALSE(c.window.WaitingOnLink());
    peer.Send(std::string(1, static_cast<char>(Checksum("02/7"))) + "\n");
    EXPECT_TRUE(PumpUntil(c.window, [&] { return c.Shown(Cid::Edit02) == "7"; }));
    EXPECT_TRUE(PumpUntil(c.window, [&] { return c.window.WaitingOnLink(); }));
    // A stop goes out at once, without a tick.
    c.window.Dispatch([](TForm1& f) { RaiseClick(f, Cid::BtnStop); });
    EXPECT_TRUE(peer.TakeUntil(EncodeFrame("A0/0")));
    EXPECT_TRUE(PumpUntil(c.window, [&] { return c.window.WaitingOnLink(); }));
    // More than the socket takes at once, the vehicle not reading yet: the ticks hand the rest
    // over, and the link is waited on again once all of it is out.
    const Text command = "A1/" + Text(1 << 20, '5');
    c.window.SetText(Cid::EditSend, command);
    c.window.Dispatch([](TForm1& f) {
        char enter = '\r';
        RaiseKeyPress(f, Cid::EditSend, enter);
    });
    EXPECT_FALSE(c.window.WaitingOnLink());
    const Text frame = EncodeFrame(command);
    std::string got;
    EXPECT_TRUE(PumpUntil(
        c.window,
        [&] {
            got += peer.Read(frame.size() - got.size(), 5ms);
            return got.size() == frame.size();
        },
        30s));
    EXPECT_TRUE(got == frame);
    EXPECT_TRUE(PumpUntil(c.window, [&] { return c.window.WaitingOnLink(); }));
    // A reconnect in the middle of the wait, also one that gets the same socket number: the
    // window waits on the new connection, and its lines show.
    for (const char* value : {"4.5", "5.5"}) {
        ASSERT_TRUE(c.ConnectTo(peer)) << value;
        EXPECT_TRUE(PumpUntil(c.window, [&] { return c.window.WaitingOnLink(); })) << value;
        peer.SendFrame(std::string("01/") + value);
        EXPECT_TRUE(PumpUntil(c.window, [&] { return c.Shown(Cid::Edit01) == value; })) << value;
        EXPECT_TRUE(PumpUntil(c.window, [&] { return c.window.WaitingOnLink(); })) << value;
    }
    // The vehicle's close is seen without a byte to read.
    peer.CloseOrderly();
    EXPECT_TRUE(PumpUntil(c.window, [&] { return !c.presenter.shown.empty(); }));
    ASSERT_FALSE(c.presenter.shown.empty());
    EXPECT_EQ(c.presenter.shown.front().text, L"Connection Closed Gracefully.");
    // Stopped, the timer neither ticks nor waits.
    c.window.SetTimerEnabled(false);
    EXPECT_FALSE(c.window.WaitingOnLink());
}

// Press, drag past the pad's edges and release, with the real mouse: the pad reports its own
// pixels, also outside it, and the drive handlers turn them into speed, steering and caption.
TEST_F(WindowModel, PadDrag) {
    const int w = c.window.GetPadSize().Width, h = c.window.GetPadSize().Height;
    ASSERT_TRUE(c.input.MoveTo(OnPad(w / 2, h / 2)));
    ASSERT_TRUE(c.input.ButtonDown(MOUSEEVENTF_LEFTDOWN, OnPad(w / 2, h / 2)));
    EXPECT_TRUE(c.window.PadControl().IsDragging());
    EXPECT_EQ(::GetCapture(), c.Control(Cid::PanelMouse));
    ASSERT_TRUE(c.input.MoveTo(OnPad(0, 1)));
    const auto speed = [&](int y) {
        return std::to_string(static_cast<long>(140 - (double(y) / h) * 280));
    };
    const auto steering = [&](int x) {
        return std::to_string(static_cast<long>(120 - (double(x) / w) * 240));
    };
    EXPECT_EQ(SpeedAndSteering(), speed(1) + "," + steering(0));
    EXPECT_EQ(c.window.PadControl().Caption(), win32::Widen(speed(1) + ", " + steering(0)));
    // Beyond the right edge and below the bottom: the values there are full scale.
    ASSERT_TRUE(c.input.MoveTo(OnPad(w + 40, h + 30)));
    EXPECT_EQ(SpeedAndSteering(), "-140,-120");
    ASSERT_TRUE(c.input.ButtonUp(MOUSEEVENTF_LEFTUP, OnPad(w + 40, h + 30)));
    EXPECT_FALSE(c.window.PadControl().IsDragging());
    EXPECT_EQ(::GetCapture(), nullptr);
    EXPECT_EQ(SpeedAndSteering(), "0,0");
    EXPECT_EQ(c.window.PadControl().Caption(), L".");
    EXPECT_FALSE(c.form.IsDragging());
    // The pad never takes the focus from a click.
    EXPECT_EQ(c.FocusedName(), "EditSend");
}

// The same drag seen on the wire: a speed and a steering command for every move, without echo,
// and the stop on release.
TEST_F(WindowModel, PadDragSendsItsFrames) {
    test::LoopbackPeer peer;
    ASSERT_TRUE(c.ConnectTo(peer));
    const int w = c.window.GetPadSize().Width, h = c.window.GetPadSize().Height;
    ASSERT_TRUE(c.input.ButtonDown(MOUSEEVENTF_LEFTDOWN, OnPad(w / 2, h / 2)));
    ASSERT_TRUE(c.input.MoveTo(OnPad(0, 0)));
    ASSERT_TRUE(c.input.MoveTo(OnPad(w / 2, h + 100)));
    ASSERT_TRUE(c.input.ButtonUp(MOUSEEVENTF_LEFTUP, OnPad(w / 2, h + 100)));
    const auto got = peer.TakeUntil(EncodeFrame("A0/0"));
    ASSERT_TRUE(got);
    // Moves may come more than once from one position; every one sends its pair.
    EXPECT_NE(got->find(EncodeFrame("A2/140") + EncodeFrame("A3/120")), std::string::npos) << *got;
    EXPECT_NE(got->find(EncodeFrame("A2/-140")), std::string::npos) << *got;
    EXPECT_TRUE(peer.Quiet()); // nothing after the stop
    EXPECT_EQ(c.LastLogLine(), "connect success");
}

TEST_F(WindowModel, EveryMouseButtonDragsAndItsReleaseStops) {
    const int w = c.window.GetPadSize().Width;
    for (auto [down, up] : {std::pair{MOUSEEVENTF_RIGHTDOWN, MOUSEEVENTF_RIGHTUP},
                            std::pair{MOUSEEVENTF_MIDDLEDOWN, MOUSEEVENTF_MIDDLEUP}}) {
        ASSERT_TRUE(c.input.ButtonDown(down, OnPad(10, 10)));
        EXPECT_EQ(::GetCapture(), c.Control(Cid::PanelMouse));
        // Outside the pad: the capture keeps the moves coming.
        ASSERT_TRUE(c.input.MoveTo(OnPad(w / 2, -50)));
        EXPECT_EQ(c.Shown(Cid::Edit22), "140");
        ASSERT_TRUE(c.input.ButtonUp(up, OnPad(w / 2, -50)));
        EXPECT_EQ(c.Shown(Cid::Edit22), "0");
        EXPECT_FALSE(c.form.IsDragging());
    }
}

// Releasing one button ends the drag while another is still held; moves then send nothing.
TEST_F(WindowModel, OneReleaseEndsADragOfTwoButtons) {
    ASSERT_TRUE(c.input.ButtonDown(MOUSEEVENTF_LEFTDOWN, OnPad(10, 10)));
    ASSERT_TRUE(c.input.ButtonDown(MOUSEEVENTF_RIGHTDOWN, OnPad(10, 10)));
    ASSERT_TRUE(c.input.ButtonUp(MOUSEEVENTF_RIGHTUP, OnPad(10, 10)));
    EXPECT_FALSE(c.form.IsDragging());
    ASSERT_TRUE(c.input.MoveTo(OnPad(20, 1)));
    EXPECT_EQ(c.Shown(Cid::Edit22), "0");
    ASSERT_TRUE(c.input.ButtonUp(MOUSEEVENTF_LEFTUP, OnPad(20, 1)));
    EXPECT_EQ(::GetCapture(), nullptr);
}

// Any way a drag can end without its release reaching the pad ends it as a release would.
TEST_F(WindowModel, ADragThatLosesThePointerStops) {
    test::LoopbackPeer peer;
    ASSERT_TRUE(c.ConnectTo(peer));
    const auto drag = [&] {
        EXPECT_TRUE(c.input.ButtonDown(MOUSEEVENTF_LEFTDOWN, OnPad(10, 10)));
        EXPECT_TRUE(c.input.MoveTo(OnPad(1, 1)));
        EXPECT_TRUE(c.form.IsDragging());
        EXPECT_NE(c.Shown(Cid::Edit22), "0");
    };
    const auto stopped = [&](const char* how) {
        EXPECT_TRUE(PumpUntil(c.window, [&] { return !c.form.IsDragging(); })) << how;
        EXPECT_FALSE(c.window.PadControl().IsDragging()) << how;
        EXPECT_EQ(c.window.PadControl().Caption(), L".") << how;
        EXPECT_EQ(SpeedAndSteering(), "0,0") << how;
        const auto sent = peer.TakeUntil(EncodeFrame("A0/0"));
        EXPECT_TRUE(sent) << how;
    };

    // Another window takes the capture.
    drag();
    OtherWindow other;
    ::SetCapture(other.Handle());
    stopped("capture taken");
    ::ReleaseCapture();
    ASSERT_TRUE(c.input.ButtonUp(MOUSEEVENTF_LEFTUP, OnPad(1, 1)));
    peer.TakeUntil(EncodeFrame("A0/0")); // that release's own stop

    // Another window takes the activation.
    drag();
    ASSERT_TRUE(other.Activate(c.window));
    stopped("window deactivated");
    ASSERT_TRUE(c.input.ButtonUp(MOUSEEVENTF_LEFTUP, OnPad(1, 1)));
    peer.TakeUntil(EncodeFrame("A0/0"));
    ::SetForegroundWindow(c.Handle());
    ASSERT_TRUE(PumpUntil(c.window, [&] { return ::GetForegroundWindow() == c.Handle(); }));

    // A message box opens.
    drag();
    bool draggingWhileOpen = true;
    c.presenter.whileOpen = [&] { draggingWhileOpen = c.form.IsDragging(); };
    c.window.Dispatch([](TForm1&) { throw Exception("send failed"); });
    EXPECT_FALSE(draggingWhileOpen);
    stopped("message box");
    // Later moves no longer drive.
    ASSERT_TRUE(c.input.MoveTo(OnPad(1, 1)));
    EXPECT_EQ(c.Shown(Cid::Edit22), "0");
    ASSERT_TRUE(c.input.ButtonUp(MOUSEEVENTF_LEFTUP, OnPad(1, 1)));
}

} // namespace
} // namespace poise::win32test
