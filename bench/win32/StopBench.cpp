// The Windows window in-process against a vehicle stand-in on loopback: the vehicle floods the
// log as fast as loopback takes it for 5 s while the operator presses Alt+G every 20 ms; prints
// the time from each press to its "A0/0" arriving at the vehicle, as one line of figures:
//   stops=250 p50_ms=... p99_ms=... max_ms=... log_lines=...
// bench_console (StopUnderLogFloodWin32) runs it under Wine; it runs on Windows as it is.
#include "Events.h"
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
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
using poise::Cid;
namespace net = poise::net;

double Percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const auto i = static_cast<std::size_t>(p * static_cast<double>(v.size() - 1) + 0.5);
    return v[std::min(i, v.size() - 1)];
}

// A line that names no box, of 22 characters, that stays one line.
std::string LogLine(std::size_t n) {
    char text[16];
    std::snprintf(text, sizeof text, "18/%011zu", n);
    std::string t(text);
    if (poise::Checksum(t) == '\n') t[1] = '9';
    return t;
}

} // namespace

int main() {
    int port = 0;
    const net::SocketHandle listener = net::Listen(0x7F000001u, 0, 1);
    port = net::LocalEndpoint(listener).Port;

    poise::win32::MessageBoxPresenter presenter;
    poise::win32::ExceptionDisplay display(L"bench_win32_stop", presenter);
    poise::win32::Win32Window window(display);
    poise::TForm1 form(window);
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
    std::mutex m;
    std::vector<Clock::time_point> arrived, pressed;
    std::thread reader([&] {
        const std::string stop = poise::EncodeFrame("A0/0");
        std::string pending;
        char buf[4096];
        while (!done) {
            if (!net::WaitReadable(conn, 20)) continue;
            std::size_t n = 0;
            try {
                n = net::Receive(conn, buf, sizeof buf);
            } catch (const std::exception&) {
                break;
            }
            if (n == 0) break;
            const auto now = Clock::now();
            pending.append(buf, n);
            for (std::size_t at; (at = pending.find(stop)) != std::string::npos;) {
                pending.erase(0, at + stop.size());
                const std::lock_guard lock(m);
                arrived.push_back(now);
            }
            if (pending.size() > stop.size()) pending.erase(0, pending.size() - stop.size());
        }
    });
    std::thread flood([&] {
        std::string chunk;
        for (std::size_t n = 0; !done; ++n) {
            chunk += poise::EncodeFrame(LogLine(n));
            if (chunk.size() < (1u << 16)) continue;
            std::string_view rest = chunk;
            while (!rest.empty() && !done) {
                std::size_t sent = 0;
                try {
                    sent = net::TrySend(conn, rest.data(), rest.size());
                } catch (const std::exception&) {
                    return;
                }
                if (sent == 0) net::Wait(conn, 20, true);
                rest.remove_prefix(sent);
            }
            chunk.clear();
        }
    });
    const DWORD gui = ::GetCurrentThreadId();
    HWND box = window.Control(Cid::EditSend);
    std::thread operatorHand([&] {
        const auto end = Clock::now() + 5s;
        for (auto next = Clock::now(); next < end; next += 20ms) {
            std::this_thread::sleep_until(next);
            {
                const std::lock_guard lock(m);
                pressed.push_back(Clock::now());
            }
            // Alt+G as the keyboard gives it to the focused box.
            ::PostMessageW(box, WM_SYSCHAR, 'g', 1 << 29);
        }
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
    done = true;
    operatorHand.join();
    flood.join();
    reader.join();

    std::vector<double> ms;
    for (std::size_t i = 0; i < std::min(arrived.size(), pressed.size()); ++i)
        ms.push_back(std::chrono::duration<double, std::milli>(arrived[i] - pressed[i]).count());
    const std::string log = window.GetText(Cid::MemoReceive);
    const auto lines = std::count(log.begin(), log.end(), '\n') + 1;
    std::printf("stops=%zu pressed=%zu p50_ms=%.3f p99_ms=%.3f max_ms=%.3f log_lines=%lld\n",
                arrived.size(), pressed.size(), Percentile(ms, 0.5), Percentile(ms, 0.99),
                Percentile(ms, 1.0), static_cast<long long>(lines));
    window.Detach();
    net::Close(conn);
    net::Close(listener);
    return arrived.size() == pressed.size() ? 0 : 1;
}
