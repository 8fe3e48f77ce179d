// The default exception display: what every failure of a handler shows, what keeps going while
// it is open, and the system's own message box.
#include "Win32Console.h"
#include "link/Frame.h"
#include "platform/Exceptions.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace poise::win32test {
namespace {

class ExceptionDisplay : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(c.ShowActive()); }
    bool Fail(const Text& message) {
        return c.window.Dispatch([&](TForm1&) { throw Exception(message); });
    }
    Win32Console c;
};

// The message gets a closing "." unless it is empty or ends in "." or a lower code.
TEST_F(ExceptionDisplay, MessageRule) {
    const std::pair<Text, std::wstring> cases[] = {
        {"Floating point overflow", L"Floating point overflow."},
        {"Socket Error # 10054", L"Socket Error # 10054."},
        {"a/", L"a/."},
        {"Connection Closed Gracefully.", L"Connection Closed Gracefully."},
        {"stop!", L"stop!"},
        {"x ", L"x "},
        {"x\r\n", L"x\r\n"},
        {"x-", L"x-"},
        {"", L""},
    };
    for (const auto& [message, shown] : cases) {
        c.presenter.shown.clear();
        EXPECT_FALSE(Fail(message));
        ASSERT_EQ(c.presenter.shown.size(), 1u) << message;
        EXPECT_EQ(c.presenter.shown[0].caption, L"Poise");
        EXPECT_EQ(c.presenter.shown[0].text, shown) << message;
        EXPECT_EQ(c.presenter.shown[0].owner, c.Handle());
    }
    // A double-byte character of the code page gets its full stop too.
    if (::GetACP() == 936) {
        c.presenter.shown.clear();
        Fail("\xd6\xd0");
        EXPECT_EQ(c.presenter.shown.at(0).text, L"中.");
    }
}

TEST_F(ExceptionDisplay, WhatIsThrownDecidesTheMessage) {
    c.window.Dispatch([](TForm1&) { throw std::runtime_error("bad state"); });
    c.window.Dispatch([](TForm1&) { throw 42; });
    ASSERT_EQ(c.presenter.shown.size(), 2u);
    EXPECT_EQ(c.presenter.shown[0].text, L"bad state.");
    EXPECT_EQ(c.presenter.shown[1].text, L"");
}

// A real handler's failure, raised by a real click, is shown and the program carries on.
TEST_F(ExceptionDisplay, AHandlerFailureFromAClick) {
    c.window.SetText(Cid::Edit22, "abc");
    ASSERT_TRUE(c.input.Click(c.Control(Cid::BtnForward)));
    ASSERT_EQ(c.presenter.shown.size(), 1u);
    EXPECT_EQ(c.presenter.shown[0].text, L"'abc' is not a valid floating point value.");
    EXPECT_EQ(c.Shown(Cid::Edit22), "abc");
    c.window.SetText(Cid::Edit22, "1");
    ASSERT_TRUE(c.input.Click(c.Control(Cid::BtnForward)));
    EXPECT_EQ(c.Shown(Cid::Edit22), "15");
    EXPECT_EQ(c.presenter.shown.size(), 1u);
}

// While the box is open the poll timer keeps ticking, and no box counts as focused, so even the
// box the operator was in takes its value.
TEST_F(ExceptionDisplay, TicksGoOnWhileItIsOpen) {
    test::LoopbackPeer peer;
    ASSERT_TRUE(c.ConnectTo(peer));
    ASSERT_TRUE(c.Focus(Cid::Edit01));
    ASSERT_TRUE(c.window.HasFocus(Cid::Edit01));
    bool focusWhileOpen = true, arrived = false;
    c.presenter.whileOpen = [&] {
        focusWhileOpen = c.window.HasFocus(Cid::Edit01);
        peer.SendFrame("01/7.5");
        arrived = PumpUntil(c.window, [&] { return c.Shown(Cid::Edit01) == "7.5"; });
    };
    Fail("boom");
    EXPECT_FALSE(focusWhileOpen);
    EXPECT_TRUE(arrived);
    // Closed again: the focus is back where it was and counts again.
    EXPECT_EQ(c.FocusedName(), "Edit01");
    EXPECT_TRUE(c.window.HasFocus(Cid::Edit01));
}

// A failure while a box is open opens a further box above it.
TEST_F(ExceptionDisplay, AFailureWhileOpenOpensAnotherBox) {
    bool nestedOpen = false;
    c.presenter.whileOpen = [&] {
        EXPECT_TRUE(c.display.IsOpen());
        c.presenter.whileOpen = [&] { nestedOpen = c.display.IsOpen(); };
        Fail("second");
    };
    Fail("first");
    EXPECT_TRUE(nestedOpen);
    EXPECT_FALSE(c.display.IsOpen());
    ASSERT_EQ(c.presenter.shown.size(), 2u);
    EXPECT_EQ(c.presenter.shown[0].text, L"first.");
    EXPECT_EQ(c.presenter.shown[1].text, L"second.");
}

// The focus comes back where it was when the box closes, wherever it went meanwhile.
TEST_F(ExceptionDisplay, FocusIsRestored) {
    ASSERT_TRUE(c.Focus(Cid::EditPort));
    c.presenter.whileOpen = [&] { EXPECT_TRUE(c.Focus(Cid::EditIP)); };
    Fail("x");
    EXPECT_EQ(c.FocusedName(), "EditPort");
    EXPECT_EQ(::GetActiveWindow(), c.Handle());
}

// The system's box, found from a timer that runs in its own message loop.
struct BoxWatch {
    HWND box = nullptr;
    std::wstring caption, text;
    int buttons = 0;
    std::wstring button;
    int buttonId = 0;
    bool windowInactive = false;
    HICON icon = nullptr;
};

BOOL CALLBACK CollectChild(HWND child, LPARAM data) {
    auto& w = *reinterpret_cast<BoxWatch*>(data);
    wchar_t cls[32] = {}, text[256] = {};
    ::GetClassNameW(child, cls, 32);
    ::GetWindowTextW(child, text, 256);
    if (_wcsicmp(cls, L"Button") == 0) {
        ++w.buttons;
        w.button = text;
        w.buttonId = ::GetDlgCtrlID(child);
    } else if (_wcsicmp(cls, L"Static") == 0) {
        if (::GetWindowLongW(child, GWL_STYLE) & SS_ICON)
            w.icon = reinterpret_cast<HICON>(::SendMessageW(child, STM_GETICON, 0, 0));
        else if (text[0])
            w.text = text;
    }
    return TRUE;
}

HWND FindBox() {
    HWND found = nullptr;
    ::EnumThreadWindows(
        ::GetCurrentThreadId(),
        [](HWND h, LPARAM out) -> BOOL {
            wchar_t cls[16] = {};
            ::GetClassNameW(h, cls, 16);
            if (std::wstring(cls) == L"#32770" && ::IsWindowVisible(h)) {
                *reinterpret_cast<HWND*>(out) = h;
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&found));
    return found;
}

std::wstring Clipboard() {
    std::wstring text;
    if (!::OpenClipboard(nullptr)) return text;
    if (HANDLE data = ::GetClipboardData(CF_UNICODETEXT)) {
        if (auto* p = static_cast<const wchar_t*>(::GlobalLock(data))) {
            text = p;
            ::GlobalUnlock(data);
        }
    }
    ::CloseClipboard();
    return text;
}

void SendKeys(std::initializer_list<std::pair<WORD, bool>> keys) {
    std::vector<INPUT> events;
    for (auto [vk, up] : keys) {
        INPUT in = {};
        in.type = INPUT_KEYBOARD;
        in.ki.wVk = vk;
        in.ki.wScan = static_cast<WORD>(::MapVirtualKeyW(vk, MAPVK_VK_TO_VSC));
        in.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
        events.push_back(in);
    }
    ::SendInput(static_cast<UINT>(events.size()), events.data(), sizeof(INPUT));
}

// Above the window, stop icon, one OK button, the title as caption; ticks go on in its own loop;
// for its first half second it takes no keys (an Enter on its way cannot close it); then Ctrl+C
// copies its text and Enter closes it.
TEST_F(ExceptionDisplay, TheSystemsMessageBox) {
    test::LoopbackPeer peer;
    ASSERT_TRUE(c.ConnectTo(peer));
    win32::MessageBoxPresenter real;
    win32::ExceptionDisplay display(L"Poise", real);
    display.SetOwner(c.Handle());

    static struct State {
        Win32Console* console;
        test::LoopbackPeer* peer;
        BoxWatch seen;
        DWORD openedAt = 0;
        int step = 0;
        bool earlyEnterIgnored = false, tickedWhileOpen = false, closedByWatchdog = false;
        std::wstring copied;
    } state;
    state = State{};
    state.console = &c;
    state.peer = &peer;
    ::OpenClipboard(nullptr);
    ::EmptyClipboard();
    ::CloseClipboard();

    const UINT_PTR timer = ::SetTimer(nullptr, 0, 20, [](HWND, UINT, UINT_PTR, DWORD) {
        State& s = state;
        HWND box = FindBox();
        const DWORD now = ::GetTickCount();
        if (s.step == 0) {
            if (!box) return;
            s.seen.box = box;
            wchar_t caption[64] = {};
            ::GetWindowTextW(box, caption, 64);
            s.seen.caption = caption;
            ::EnumChildWindows(box, CollectChild, reinterpret_cast<LPARAM>(&s.seen));
            // The box, not the window under it, takes the operator's input.
            s.seen.windowInactive = ::GetActiveWindow() == box;
            s.openedAt = now;
            s.peer->SendFrame("01/7.5");
            SendKeys({{VK_RETURN, false}, {VK_RETURN, true}}); // on its way as the box opens
            s.step = 1;
        } else if (s.step == 1 && now - s.openedAt > 250) {
            s.earlyEnterIgnored = FindBox() == s.seen.box;
            s.step = 2;
        } else if (s.step == 2) {
            s.tickedWhileOpen = s.tickedWhileOpen || s.console->Shown(Cid::Edit01) == "7.5";
            if (now - s.openedAt > 700 && s.tickedWhileOpen) {
                SendKeys({{VK_CONTROL, false}, {'C', false}, {'C', true}, {VK_CONTROL, true}});
                s.step = 3;
            }
        } else if (s.step == 3) {
            s.copied = Clipboard();
            if (!s.copied.empty()) {
                SendKeys({{VK_RETURN, false}, {VK_RETURN, true}});
                s.step = 4;
            }
        }
        if (box && now - s.openedAt > 10000 && s.step > 0) {
            s.closedByWatchdog = true;
            ::EndDialog(box, IDOK);
        }
    });
    display.Show("Host not found: x");
    ::KillTimer(nullptr, timer);

    EXPECT_FALSE(state.closedByWatchdog);
    EXPECT_EQ(state.seen.caption, L"Poise");
    EXPECT_EQ(state.seen.text, L"Host not found: x.");
    EXPECT_EQ(state.seen.buttons, 1);
    // OK in the system's language.
    EXPECT_EQ(state.seen.buttonId, IDOK);
    EXPECT_EQ(state.seen.icon, ::LoadIconW(nullptr, IDI_HAND));
    EXPECT_TRUE(state.seen.windowInactive);
    EXPECT_TRUE(state.earlyEnterIgnored);
    EXPECT_TRUE(state.tickedWhileOpen);
    std::wstring button;
    for (wchar_t ch : state.seen.button)
        if (ch != L'&') button += ch;
    EXPECT_EQ(state.copied,
              win32::MessageBoxPresenter::ClipboardText(L"Poise", L"Host not found: x.", button));
    if (PRIMARYLANGID(::GetUserDefaultUILanguage()) == LANG_ENGLISH) {
        EXPECT_EQ(button, L"OK");
    }
    EXPECT_EQ(FindBox(), nullptr);
    EXPECT_TRUE(::IsWindowEnabled(c.Handle()));
}

// While the system's box is open, from its first moment on, a stop still reaches the vehicle:
// its letter with or without Alt, a click on 停止. Nothing else gets through, and the box stays.
TEST(ExceptionDisplayStop, AStopGoesThroughTheSystemsMessageBox) {
    Win32Console real(true, true);
    ASSERT_TRUE(real.ShowActive());
    test::LoopbackPeer peer;
    ASSERT_TRUE(real.ConnectTo(peer));
    real.window.SetText(Cid::Edit22, "x");
    real.window.SetText(Cid::Edit23, "30");
    static struct State {
        Win32Console* console;
        HWND box = nullptr;
        DWORD openedAt = 0;
        int step = 0;
        bool stayedOpen = false, timedOut = false, stopInView = false;
    } state;
    state = State{};
    state.console = &real;
    const UINT_PTR timer = ::SetTimer(nullptr, 0, 20, [](HWND, UINT, UINT_PTR, DWORD) {
        State& s = state;
        const DWORD now = ::GetTickCount();
        if (s.step == 0) {
            if (!(s.box = FindBox())) return;
            s.openedAt = now;
            Input::Queue({{'G', false, false, true}, {'G'}});
            // The box leaves 停止 in view.
            RECT box, stop, overlap;
            ::GetWindowRect(s.box, &box);
            ::GetWindowRect(s.console->Control(Cid::BtnStop), &stop);
            s.stopInView = !::IntersectRect(&overlap, &box, &stop);
            Input::QueueClick(s.console->Control(Cid::BtnStop));
            // Not stops: the letters of other buttons, a click on one.
            Input::Queue({{'W'}, {'A', false, false, true}});
            Input::QueueClick(s.console->Control(Cid::BtnTurnRight));
            s.step = 1;
        } else if (s.step == 1) {
            const std::string log = s.console->LogText();
            int stops = 0;
            for (std::size_t at = 0; (at = log.find("send: A0/0", at)) != std::string::npos; ++at)
                ++stops;
            s.timedOut = now - s.openedAt > 5000;
            if (stops >= 3 || s.timedOut) {
                s.stayedOpen = FindBox() == s.box;
                ::EndDialog(s.box, IDOK);
                s.step = 2;
            }
        }
    });
    // 'x' is no number: the box opens.
    real.window.Dispatch([](TForm1& f) { RaiseClick(f, Cid::BtnForward); });
    ::KillTimer(nullptr, timer);
    ASSERT_TRUE(real.input.PressAll({})); // what queued after the last stop is handled
    EXPECT_FALSE(state.timedOut);
    EXPECT_TRUE(state.stopInView);
    EXPECT_TRUE(state.stayedOpen);
    EXPECT_EQ(FindBox(), nullptr);
    real.form.SendFrame("A1/1", false);
    const Text stop = EncodeFrame("A0/0");
    EXPECT_EQ(peer.TakeUntil(EncodeFrame("A1/1")), stop + stop + stop);
    EXPECT_EQ(real.LogText(), "connect success\r\nsend: A0/0\r\nsend: A0/0\r\nsend: A0/0");
}

} // namespace
} // namespace poise::win32test
