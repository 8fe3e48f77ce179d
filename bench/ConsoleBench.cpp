// The whole console in-process (the real Qt window on the offscreen platform) against a vehicle
// stand-in on loopback:
//   WireToBox     the vehicle stamps each value with a sequence number; the time from its write
//                 to the moment the box named by its code shows it (median, 99th percentile).
//   IdleConnected the console connected to a vehicle that says nothing, for 10 s: the process's
//                 CPU time as a share of one core, and the bytes the console sent meanwhile.
// Run: build/bench/bench_console --benchmark_counters_tabular=true
#include "Events.h"
#include "LoopbackPeer.h"
#include "Unit1.h"
#include "app/Console.h"
#include "link/Frame.h"
#include "qt/QtWindow.h"

#include <QApplication>
#include <QLineEdit>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

QApplication& App() {
    static int argc = 1;
    static char name[] = "bench_console";
    static char* argv[] = {name, nullptr};
    static QApplication* app = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        return new QApplication(argc, argv);
    }();
    return *app;
}

// A vehicle stand-in: listens on an ephemeral loopback port and accepts one console.
class Vehicle {
  public:
    Vehicle() { listener_ = poise::test::ListenLoopback(1, port_); }
    ~Vehicle() {
        if (conn_ >= 0) ::close(conn_);
        ::close(listener_);
    }
    int Port() const { return port_; }
    bool Accept() {
        pollfd p{listener_, POLLIN, 0};
        if (::poll(&p, 1, 5000) != 1) return false;
        conn_ = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        const int yes = 1;
        ::setsockopt(conn_, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
        return conn_ >= 0;
    }
    void Send(const std::string& text) {
        const std::string f = poise::EncodeFrame(text);
        [[maybe_unused]] const auto n = ::send(conn_, f.data(), f.size(), MSG_NOSIGNAL);
    }
    // Bytes that arrive within `wait`.
    std::size_t Drain(std::chrono::milliseconds wait) {
        std::size_t total = 0;
        const auto end = Clock::now() + wait;
        for (auto now = Clock::now(); now < end; now = Clock::now()) {
            pollfd p{conn_, POLLIN, 0};
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - now);
            if (::poll(&p, 1, static_cast<int>(left.count()) + 1) != 1) continue;
            char buf[4096];
            const ssize_t n = ::recv(conn_, buf, sizeof buf, 0);
            if (n <= 0) break;
            total += static_cast<std::size_t>(n);
        }
        return total;
    }

  private:
    int listener_ = -1, conn_ = -1, port_ = 0;
};

// Runs the console until `body` has run on a worker thread, once the window is shown and
// connected to `vehicle`. `onShown` may hook the window first.
template <typename Body, typename Hook>
void WithConnectedConsole(Vehicle& vehicle, Hook onShown, Body body, bool& connected) {
    App();
    poise::app::ConsoleOptions options;
    options.title = "bench_console";
    std::thread worker;
    options.shown = [&](poise::qt::QtWindow& window) {
        onShown(window);
        window.SetText(poise::Cid::EditIP, "127.0.0.1");
        window.SetText(poise::Cid::EditPort, std::to_string(vehicle.Port()));
        worker = std::thread([&] {
            connected = vehicle.Accept();
            if (connected) body();
            QMetaObject::invokeMethod(&window, [&window] { window.close(); });
        });
        window.dispatch([](poise::TForm1& f) { poise::RaiseClick(f, poise::Cid::BtnReconnect); });
    };
    poise::app::runConsole(options);
    if (worker.joinable()) worker.join();
}

double Percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const auto i = static_cast<std::size_t>(p * static_cast<double>(v.size() - 1) + 0.5);
    return v[std::min(i, v.size() - 1)];
}

void WireToBox(benchmark::State& state) {
    const int values = static_cast<int>(state.range(0));
    constexpr int kCodes = 18; // 00 to 17: each box shows one value at a time
    std::vector<Clock::time_point> sent(values), shown(values);
    std::vector<bool> seen(values, false);
    for (auto _ : state) {
        Vehicle vehicle;
        bool connected = false;
        WithConnectedConsole(
            vehicle,
            [&](poise::qt::QtWindow& window) {
                for (int c = 0; c < kCodes; ++c) {
                    const auto id =
                        static_cast<poise::Cid>(static_cast<int>(poise::Cid::Edit00) + c);
                    QObject::connect(window.box(id), &QLineEdit::textChanged,
                                     [&](const QString& text) {
                                         bool ok = false;
                                         const int seq = text.toInt(&ok);
                                         if (ok && seq >= 0 && seq < values && !seen[seq]) {
                                             shown[seq] = Clock::now();
                                             seen[seq] = true;
                                         }
                                     });
                }
            },
            [&] {
                // Values at random moments, so that they fall on every phase of the 10 ms tick,
                // spaced so that a drain's 5 ms wait can end between them.
                std::mt19937 rng(42);
                std::uniform_int_distribution<int> gapUs(5500, 12000);
                auto next = Clock::now() + 200ms;
                for (int i = 0; i < values; ++i) {
                    std::this_thread::sleep_until(next);
                    char code[3];
                    std::snprintf(code, sizeof code, "%02d", i % kCodes);
                    sent[i] = Clock::now();
                    vehicle.Send(std::string(code) + "/" + std::to_string(i));
                    next += std::chrono::microseconds(gapUs(rng));
                }
                vehicle.Drain(100ms);
            },
            connected);
        if (!connected) state.SkipWithError("the console did not connect");
    }
    std::vector<double> ms;
    for (int i = 0; i < values; ++i)
        if (seen[i])
            ms.push_back(std::chrono::duration<double, std::milli>(shown[i] - sent[i]).count());
    state.counters["values"] = static_cast<double>(values);
    state.counters["shown"] = static_cast<double>(ms.size());
    state.counters["median_ms"] = Percentile(ms, 0.5);
    state.counters["p99_ms"] = Percentile(ms, 0.99);
    state.counters["max_ms"] = Percentile(ms, 1.0);
}
BENCHMARK(WireToBox)->Arg(3000)->Iterations(1)->Unit(benchmark::kMillisecond);

double CpuSeconds() {
    timespec t{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

void IdleConnected(benchmark::State& state) {
    const auto span = std::chrono::seconds(state.range(0));
    double cpu = 0;
    std::size_t bytes = 0;
    for (auto _ : state) {
        Vehicle vehicle;
        bool connected = false;
        WithConnectedConsole(
            vehicle, [](poise::qt::QtWindow&) {},
            [&] {
                vehicle.Drain(1s); // settle after connecting
                const double before = CpuSeconds();
                bytes = vehicle.Drain(std::chrono::duration_cast<std::chrono::milliseconds>(span));
                cpu = CpuSeconds() - before;
            },
            connected);
        if (!connected) state.SkipWithError("the console did not connect");
    }
    state.counters["cpu_percent_of_a_core"] = 100 * cpu / static_cast<double>(span.count());
    state.counters["bytes_sent_idle"] = static_cast<double>(bytes);
}
BENCHMARK(IdleConnected)->Arg(10)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
