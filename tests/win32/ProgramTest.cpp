// poise.exe itself, started as the operator starts it: its window, its close, its exit code.
#include "Child.h"
#include "CommandLine.h"
#include "LoopbackPeer.h"
#include "System.h"
#include "Win32Console.h"
#include "win32/Console.h"
#include "win32/TextCodec.h"

#include <gtest/gtest.h>
#include <windows.h>

namespace poise::test {
namespace {

using namespace std::chrono_literals;

std::string ProgramPath() {
    wchar_t self[MAX_PATH] = {};
    ::GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring path(self);
    path.resize(path.rfind(L'\\') + 1);
    return win32::Narrow(path) + POISE_EXE_FROM_TESTS;
}

struct Found {
    DWORD pid;
    HWND window = nullptr;
};

// The program's main window, once it is shown.
HWND WindowOf(int pid) {
    Found found{static_cast<DWORD>(pid)};
    WaitUntil(
        [&] {
            ::EnumWindows(
                [](HWND h, LPARAM data) -> BOOL {
                    auto& f = *reinterpret_cast<Found*>(data);
                    DWORD owner = 0;
                    ::GetWindowThreadProcessId(h, &owner);
                    wchar_t cls[32] = {};
                    ::GetClassNameW(h, cls, 32);
                    if (owner != f.pid || std::wstring(cls) != L"PoiseForm" ||
                        !::IsWindowVisible(h))
                        return TRUE;
                    f.window = h;
                    return FALSE;
                },
                reinterpret_cast<LPARAM>(&found));
            return found.window != nullptr;
        },
        20s);
    return found.window;
}

// A control of the program's window by its place in the layout (its id is 100 + that place).
HWND ControlOf(HWND window, int place) {
    return ::GetDlgItem(window, 100 + place);
}

TEST(Program, ClosingTheWindowEndsItWithZero) {
    Child poise({ProgramPath()});
    HWND window = WindowOf(poise.Pid());
    ASSERT_TRUE(window) << "no window from " << ProgramPath();
    wchar_t caption[16] = {};
    ::GetWindowTextW(window, caption, 16);
    EXPECT_EQ(std::wstring(caption), L"Form1");
    ::PostMessageW(window, WM_CLOSE, 0, 0);
    EXPECT_EQ(poise.Wait(20s), 0);
}

// A window program too: what it prints goes to the handles it was started with, and it ends
// without showing its window.
TEST(Program, ArgumentsPrintAndEndWithoutAWindow) {
    const struct {
        std::string arg;
        int code;
        std::string out;
        std::string err;
    } cases[] = {
        {"--version", 0, "poise " + std::string(ProjectVersion()) + "\r\n", ""},
        {"--bogus", 2, "", "poise: unknown option \"--bogus\"\r\nTry 'poise --help'.\r\n"},
    };
    for (const auto& c : cases) {
        TempDir dir;
        Child poise({ProgramPath(), c.arg}, {}, dir.File("out"), dir.File("err"));
        EXPECT_EQ(poise.Wait(20s), c.code) << c.arg;
        EXPECT_EQ(ReadFile(dir.File("out")), c.out) << c.arg;
        EXPECT_EQ(ReadFile(dir.File("err")), c.err) << c.arg;
    }
    TempDir dir;
    Child help({ProgramPath(), "--help"}, {}, dir.File("out"), dir.File("err"));
    EXPECT_EQ(help.Wait(20s), 0);
    EXPECT_EQ(ReadFile(dir.File("out")).rfind("Usage: poise\r\n", 0), 0u);
}

// Closing the window with the link up closes the link in order first: the vehicle sees the end of
// the stream, not a reset.
TEST(Program, ClosingWithTheLinkUpEndsTheLinkInOrder) {
    LoopbackPeer peer;
    Child poise({ProgramPath()});
    HWND window = WindowOf(poise.Pid());
    ASSERT_TRUE(window);
    // EditIP, EditPort and BtnReconnect stand at places 7, 8 and 3 of the layout.
    ::SendMessageW(ControlOf(window, 7), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L"127.0.0.1"));
    const std::wstring port = win32::Widen(peer.PortText());
    ::SendMessageW(ControlOf(window, 8), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(port.c_str()));
    HWND reconnect = ControlOf(window, 3);
    ::PostMessageW(window, WM_COMMAND, MAKEWPARAM(103, BN_CLICKED),
                   reinterpret_cast<LPARAM>(reconnect));
    ASSERT_TRUE(peer.Accept(20s));
    ::PostMessageW(window, WM_CLOSE, 0, 0);
    EXPECT_TRUE(peer.SeesOrderlyClose(20s));
    EXPECT_EQ(poise.Wait(20s), 0);
}

// The console's Ctrl+C, Ctrl+Break and close end the window as its close button would: FormClose
// closes the link in order. Other events are the system's.
TEST(Program, ConsoleEventsCloseTheWindow) {
    for (DWORD event : {CTRL_C_EVENT, CTRL_BREAK_EVENT}) {
        win32test::Win32Console c;
        ASSERT_TRUE(c.ShowActive());
        LoopbackPeer peer;
        ASSERT_TRUE(c.ConnectTo(peer));
        win32::CloseWithTheConsole(c.window);
        EXPECT_TRUE(win32::CloseForConsoleEvent(event));
        EXPECT_TRUE(win32test::PumpUntil(c.window, [&] { return c.window.IsClosed(); }));
        EXPECT_TRUE(peer.SeesOrderlyClose()) << event;
        EXPECT_FALSE(c.form.IsLinkUp());
    }
    EXPECT_FALSE(win32::CloseForConsoleEvent(CTRL_LOGOFF_EVENT));
    EXPECT_FALSE(win32::CloseForConsoleEvent(CTRL_SHUTDOWN_EVENT));
}

// Started from a console, a Ctrl+Break there closes the window as its close button would.
TEST(Program, CtrlBreakInItsConsoleClosesIt) {
    if (UnderWine()) GTEST_SKIP() << "Wine gives a test run without a terminal no console";
    Child poise({ProgramPath()});
    ASSERT_TRUE(WindowOf(poise.Pid()));
    EXPECT_EQ(poise.Stop(20s), 0);
}

} // namespace
} // namespace poise::test
