// The Windows window in-process against a vehicle stand-in on loopback; prints one line of
// figures, "path=NAME key=value ...". bench_console runs it under Wine (StopUnderLogFloodWin32 and
// the *Win32 cases); it runs on Windows as it is.
//   (no argument)  the vehicle floods the log as fast as loopback takes it for 5 s while the
//                  operator presses Alt+G every 20 ms: the time from each press to its "A0/0"
//                  arriving at the vehicle.
//   slow-connect   重连 to a vehicle that answers only at its second SYN (about 1 s): Alt+G at
//                  100, 250 and 400 ms into the hold, Alt+W at 150 ms, a click on 前进 at 300 ms.
//   box            a message box open on a connected console: Alt+G or G every 50 ms from its
//                  first moment.
//   close [MS]     重连 to an address that never answers, the window asked to close MS (300) ms
//                  in.
#include "Events.h"
#include "Figures.h"
#include "LoopbackPeer.h"
#include "StopArrivals.h"
#include "Unit1.h"
#include "link/Frame.h"
#include "platform/Socket.h"
#include "win32/ExceptionDisplay.h"
#include "win32/Win32Window.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using poise::bench::Ms;
using poise::bench::Percentile;

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
using poise::Cid;
namespace net = poise::net;

// A line that names no box, of 22 characters, that stays one line.
std::string LogLine(std::size_t n) {
    // The text is "18/" plus eleven zero-padded digits, 14 characters and the terminator, so it
    // fits the 16 bytes. For n = 7 it is "18/00000000007".
    char text[16];
    std::snprintf(text, sizeof text, "18/%011zu", n);
    std::string t(text);
    // A checksum that is itself a line feed would break the frame into two lines, so the second
    // character is changed from 8 to 9 to give a different text to sum.
    if (poise::Checksum(t) == '\n') t[1] = '9';
    return t;
}

// The member order matters: the display needs the presenter, the window the display and the form
// the window. They are destroyed in the reverse order.
struct BareConsole {
    poise::win32::MessageBoxPresenter presenter;
    poise::win32::ExceptionDisplay display{L"bench_win32_stop", presenter};
    poise::win32::Win32Window window{display};
    poise::TForm1 form{window};
    BareConsole() {
        // The form has to be attached before the first Dispatch, because Dispatch is what hands it
        // to the callbacks.
        window.Attach(form);
        window.Dispatch([](poise::TForm1& f) { poise::RaiseCreate(f); });
        window.Show(SW_SHOWNORMAL);
        ::SetForegroundWindow(window.Handle());
        ::SetFocus(window.Control(Cid::EditSend));
    }
    // This body runs before any member is destroyed, so the window lets go of the form while both
    // still exist.
    ~BareConsole() { window.Detach(); }
    void Aim(int port) {
        window.SetText(Cid::EditIP, "127.0.0.1");
        window.SetText(Cid::EditPort, std::to_string(port));
    }
    // The call is synchronous: it returns only when the click handler has finished, and the
    // callers time the connect by that.
    void Reconnect() {
        window.Dispatch([](poise::TForm1& f) { poise::RaiseClick(f, Cid::BtnReconnect); });
    }
};

// What the thread timers below work on.
BareConsole* g_console = nullptr;
poise::test::LoopbackPeer* g_peer = nullptr;
Clock::time_point g_asked{};
UINT g_closeAtMs = 300;

// Keys and clicks as the operator gives them while the window is held: queued, for whatever has
// the focus when they are taken.
void PostAltLetter(wchar_t letter) {
    ::PostMessageW(::GetFocus(), WM_SYSCHAR, letter, 1 << 29);
}
// Both halves are posted, not sent, so they wait in the queue in this order behind earlier input.
// The point (5, 5) is in the control's own client coordinates.
void PostClick(HWND control) {
    ::PostMessageW(control, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
    ::PostMessageW(control, WM_LBUTTONUP, 0, MAKELPARAM(5, 5));
}

// With no window the timer belongs to the calling thread and the system picks its id. It repeats
// until killed, which is left to the callback.
void Once(UINT ms, TIMERPROC proc) {
    ::SetTimer(nullptr, 0, ms, proc);
}
// The body lands in a lambda without captures, since only such a lambda converts to a TIMERPROC;
// it can therefore use globals but no locals. The timer is killed before the body runs, so a body
// that takes messages cannot set it off again.
#define ONCE(ms, body)                                                                             \
    Once(ms, [](HWND, UINT, UINT_PTR id, DWORD) {                                                  \
        ::KillTimer(nullptr, id);                                                                  \
        body;                                                                                      \
    })

int SlowConnect() {
    BareConsole c;
    g_console = &c;
    poise::test::LoopbackPeer peer(0);
    g_peer = &peer;
    // The backlog must be full before Reconnect, so that the console's first attempt finds no
    // room. The Accept at 500 ms makes some.
    peer.FillBacklog();
    c.Aim(peer.Port());
    // A speed other than 0, so that speed_box_is_0 in the result shows that a stop reset it.
    c.window.SetText(Cid::Edit22, "42");
    // This function has no message loop of its own, so these timers fire only while Reconnect
    // takes messages. The three Alt+G are the stops_given=3 of the result; the Alt+W and the click
    // are drive commands given between them.
    ONCE(100, PostAltLetter(L'g'));
    ONCE(150, PostAltLetter(L'w'));
    ONCE(250, PostAltLetter(L'g'));
    ONCE(300, PostClick(g_console->window.Control(Cid::BtnForward)));
    ONCE(400, PostAltLetter(L'g'));
    ONCE(500, g_peer->Accept());
    const auto start = Clock::now();
    c.Reconnect();
    const double held = Ms(Clock::now() - start);
    if (!c.form.IsLinkUp() || !peer.Accept()) {
        std::puts("error=the console did not connect");
        return 1;
    }
    // This frame is an end mark. TCP keeps the order, so whatever the console sent during the hold
    // has been read once the mark arrives.
    c.form.SendFrame("A1/1", false);
    const auto got = peer.TakeUntil(poise::EncodeFrame("A1/1"));
    const std::string stop = poise::EncodeFrame("A0/0");
    const std::size_t stops = got ? poise::bench::CountStops(*got) : 0;
    const std::string log = c.window.GetText(Cid::MemoReceive);
    // stop_first is 1 only if the received bytes begin with the stop frame. The log must match
    // exactly, so one further line in it gives 0.
    std::printf("path=slow-connect held_ms=%.1f stops_given=3 stops_received=%zu stop_first=%d "
                "received_bytes=%zu speed_box_is_0=%d log_is_success_then_stop=%d\n",
                held, stops, got && got->rfind(stop, 0) == 0 ? 1 : 0, got ? got->size() : 0,
                c.window.GetText(Cid::Edit22) == "0" ? 1 : 0,
                log == "connect success\r\nsend: A0/0" ? 1 : 0);
    return 0;
}

int Close() {
    BareConsole c;
    g_console = &c;
    poise::test::LoopbackPeer peer(0);
    peer.FillBacklog();
    c.Aim(peer.Port());
    // The request comes from outside the window's thread, as the console's Ctrl+C does.
    std::thread requester([&c] {
        std::this_thread::sleep_for(std::chrono::milliseconds(g_closeAtMs));
        g_asked = Clock::now();
        ::PostMessageW(c.window.Handle(), WM_CLOSE, 0, 0);
    });
    // Blocks this thread until the attempt ends, which is why the close request has to come from
    // another one.
    c.Reconnect();
    const double ms = Ms(Clock::now() - g_asked);
    requester.join();
    const std::string log = c.window.GetText(Cid::MemoReceive);
    MSG msg;
    // Finishes the closing if messages for it are still queued. The loop also ends on WM_QUIT or
    // on an error, where GetMessageW returns 0 or -1.
    while (!c.window.IsClosed() && ::GetMessageW(&msg, nullptr, 0, 0) > 0)
        c.window.ProcessMessage(msg);
    std::printf(
        "path=close close_at_ms=%u close_to_end_ms=%.3f connect_failure_logged=%d closed=%d\n",
        g_closeAtMs, ms, log == "connect failure" ? 1 : 0, c.window.IsClosed() ? 1 : 0);
    return 0;
}

} // namespace

int Box();
int Flood();

// An argument that matches no path runs the flood, as no argument does. For close, atoi turns text
// that is no number into 0, which asks for the close at once.
int main(int argc, char** argv) {
    const std::string path = argc > 1 ? argv[1] : "";
    if (path == "slow-connect") return SlowConnect();
    if (path == "close") {
        if (argc > 2) g_closeAtMs = static_cast<UINT>(std::atoi(argv[2]));
        return Close();
    }
    if (path == "box") return Box();
    return Flood();
}

namespace {
// Guards the two vectors below, which the reader thread and the timer callback both fill. They are
// globals because that callback cannot capture.
std::mutex g_m;
std::vector<Clock::time_point> g_pressed, g_arrived;
HWND g_box = nullptr;
constexpr std::size_t kBoxPresses = 20;
} // namespace

int Box() {
    int port = 0;
    const net::SocketHandle listener = net::Listen(0x7F000001u, 0, 1);
    port = net::LocalEndpoint(listener).Port;
    BareConsole c;
    g_console = &c;
    c.Aim(port);
    // The console connects before anyone calls Accept: the system completes the connection in the
    // listen backlog, so one thread can play both sides.
    c.Reconnect();
    net::SocketHandle conn = net::kNoSocket;
    // At most 500 waits of 10 ms, so about 5 s before giving up.
    for (int i = 0; i < 500 && conn == net::kNoSocket; ++i) {
        net::WaitReadable(listener, 10);
        conn = net::Accept(listener);
    }
    if (conn == net::kNoSocket || !c.form.IsLinkUp()) {
        std::puts("error=the console did not connect");
        return 1;
    }
    std::atomic<bool> done{false};
    std::thread reader([&] {
        poise::bench::WatchStops(conn, done, [](Clock::time_point now) {
            const std::lock_guard lock(g_m);
            g_arrived.push_back(now);
        });
    });
    c.window.SetText(Cid::Edit22, "x"); // 前进 then fails: the box opens
    // The timer is set before the box opens, because the click below does not return while it is
    // open. The box's own modal loop then runs this callback.
    const UINT_PTR timer = ::SetTimer(nullptr, 0, 50, [](HWND, UINT, UINT_PTR, DWORD) {
        const std::lock_guard lock(g_m);
        HWND focus = ::GetFocus();
        // The focus is on a control inside the box; its root is the dialog itself, the handle
        // EndDialog needs.
        if (!g_box && focus) g_box = ::GetAncestor(focus, GA_ROOT);
        if (!g_box || g_box == g_console->window.Handle()) return;
        // After the last press the box stays open until 20 stops have arrived or 2 s have passed,
        // so late ones are still counted. Ending the dialog lets the click return.
        if (g_pressed.size() == kBoxPresses) {
            if (g_arrived.size() >= kBoxPresses || Ms(Clock::now() - g_pressed.back()) > 2000)
                ::EndDialog(g_box, IDOK);
            return;
        }
        // The time is taken before the key is posted, so the queue's delay counts. The size after
        // this push picks the key: 1 gives Alt+G, 2 gives G, and so on in turn.
        g_pressed.push_back(Clock::now());
        // Alt+G and G as the keyboard gives them to the box's button.
        const bool alt = g_pressed.size() % 2;
        ::PostMessageW(focus, alt ? WM_SYSKEYDOWN : WM_KEYDOWN, 'G', alt ? 1 << 29 : 0);
    });
    c.window.Dispatch([](poise::TForm1& f) { poise::RaiseClick(f, Cid::BtnForward); });
    ::KillTimer(nullptr, timer);
    // Ends the reader, and the join must come before the vectors are read below without the lock
    // and before the socket is closed.
    done = true;
    reader.join();
    std::vector<double> ms;
    // The first arrival is paired with the first press, and so on; the shorter list sets the
    // count.
    for (std::size_t i = 0; i < std::min(g_arrived.size(), g_pressed.size()); ++i)
        ms.push_back(Ms(g_arrived[i] - g_pressed[i]));
    std::printf("path=box stops=%zu pressed=%zu p50_ms=%.3f p99_ms=%.3f max_ms=%.3f\n",
                g_arrived.size(), g_pressed.size(), Percentile(ms, 0.5), Percentile(ms, 0.99),
                Percentile(ms, 1.0));
    net::Close(conn);
    net::Close(listener);
    return 0;
}

int Flood() {
    int port = 0;
    const net::SocketHandle listener = net::Listen(0x7F000001u, 0, 1);
    port = net::LocalEndpoint(listener).Port;

    poise::win32::MessageBoxPresenter presenter;
    poise::win32::ExceptionDisplay display(L"bench_win32_stop", presenter);
    poise::win32::Win32Window window(display);
    poise::TForm1 form(window);
    // The same order as in BareConsole: attach, create, show, and only then the address and the
    // connect.
    window.Attach(form);
    window.Dispatch([](poise::TForm1& f) { poise::RaiseCreate(f); });
    window.Show(SW_SHOWNORMAL);
    window.SetText(Cid::EditIP, "127.0.0.1");
    window.SetText(Cid::EditPort, std::to_string(port));
    window.Dispatch([](poise::TForm1& f) { poise::RaiseClick(f, Cid::BtnReconnect); });
    net::SocketHandle conn = net::kNoSocket;
    for (int i = 0; i < 500 && conn == net::kNoSocket; ++i) {
        net::WaitReadable(listener, 10);
        conn = net::Accept(listener);
    }
    if (conn == net::kNoSocket || !form.IsLinkUp()) {
        std::puts("error=the console did not connect");
        return 1;
    }

    std::atomic<bool> done{false};
    // Guards both vectors while the reader and the operator's thread run; after the joins they are
    // read without it.
    std::mutex m;
    std::vector<Clock::time_point> arrived, pressed;
    std::thread reader([&] {
        poise::bench::WatchStops(conn, done, [&](Clock::time_point now) {
            const std::lock_guard lock(m);
            arrived.push_back(now);
        });
    });
    std::thread flood([&] {
        std::string chunk;
        for (std::size_t n = 0; !done; ++n) {
            chunk += poise::EncodeFrame(LogLine(n));
            // Frames are gathered to at least 65536 bytes before sending, so the flood is not
            // slowed by one system call a line.
            if (chunk.size() < (1u << 16)) continue;
            std::string_view rest = chunk;
            while (!rest.empty() && !done) {
                std::size_t sent = 0;
                try {
                    sent = net::TrySend(conn, rest.data(), rest.size());
                } catch (const std::exception&) {
                    // A failed send ends only the flood; the other threads go on.
                    return;
                }
                // Nothing was taken, so wait for room, but for at most 20 ms, so that done is
                // looked at again soon.
                if (sent == 0) net::Wait(conn, 20, true);
                // A send may take only part. The view moves on over the chunk, which must stay
                // unchanged until the view is empty.
                rest.remove_prefix(sent);
            }
            chunk.clear();
        }
    });
    // Taken here, on the window's thread, because the operator's thread later posts WM_QUIT to
    // this id.
    const DWORD gui = ::GetCurrentThreadId();
    HWND box = window.Control(Cid::EditSend);
    std::thread operatorHand([&] {
        const auto end = Clock::now() + 5s;
        // Each press is due 20 ms after the last one was due, not after it was made, so a late
        // wake does not shift the rest. 5 s of that is 250 presses.
        for (auto next = Clock::now(); next < end; next += 20ms) {
            std::this_thread::sleep_until(next);
            {
                const std::lock_guard lock(m);
                pressed.push_back(Clock::now());
            }
            // Alt+G as the keyboard gives it to the focused box.
            ::PostMessageW(box, WM_SYSCHAR, 'g', 1 << 29);
        }
        // Stops still under way get up to 20 s to arrive before the window's loop is told to quit.
        const auto wait = Clock::now() + 20s;
        for (;;) {
            {
                const std::lock_guard lock(m);
                if (arrived.size() >= pressed.size() || Clock::now() > wait) break;
            }
            std::this_thread::sleep_for(1ms);
        }
        ::PostThreadMessageW(gui, WM_QUIT, 0, 0);
    });
    MSG msg;
    while (::GetMessageW(&msg, nullptr, 0, 0) > 0)
        window.ProcessMessage(msg);
    // Set only after the loop has ended, so the flood goes on while the last stops are awaited.
    // Then the threads are joined before their data and socket are used here.
    done = true;
    operatorHand.join();
    flood.join();
    reader.join();

    std::vector<double> ms;
    for (std::size_t i = 0; i < std::min(arrived.size(), pressed.size()); ++i)
        ms.push_back(std::chrono::duration<double, std::milli>(arrived[i] - pressed[i]).count());
    const std::string log = window.GetText(Cid::MemoReceive);
    // The last line has no line feed after it, hence the 1; an empty log also counts as one line.
    const auto lines = std::count(log.begin(), log.end(), '\n') + 1;
    std::printf(
        "path=flood stops=%zu pressed=%zu p50_ms=%.3f p99_ms=%.3f max_ms=%.3f log_lines=%lld\n",
        arrived.size(), pressed.size(), Percentile(ms, 0.5), Percentile(ms, 0.99),
        Percentile(ms, 1.0), static_cast<long long>(lines));
    // Must come before the function returns, as the form is destroyed before the window.
    window.Detach();
    net::Close(conn);
    net::Close(listener);
    // The exit code is 0 only if as many stops arrived as were pressed.
    return arrived.size() == pressed.size() ? 0 : 1;
}
