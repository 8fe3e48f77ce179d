// The stop over a WiFi-like wire. The console's core (TForm1 over the in-memory window, ticked
// every 10 ms as the window's timer does) runs in one network namespace, a vehicle that reports
// like poise-sim in another; scripts/netns-wire.sh makes the two and the delayed, lossy wire
// between them, and runs this once a wire. An operator drives with the pad and the buttons for a
// few hundred milliseconds and then stops (releasing the pad, or 停止), again and again. Counted:
// the time from each stop's press to the vehicle reading it, the stops that never arrive (the
// link failed first), how many bytes of ours were still in the system's queue ahead of the stop,
// and for each failed link how long the vehicle had gone without a byte when it was shown.
//
//   bench_wire --console-ns NS --vehicle-ns NS --vehicle 10.23.0.2 [--stops N] [--label TEXT]
//              [--seed N]
#include "Figures.h"
#include "MemoryWindow.h"
#include "Unit1.h"
#include "link/Frame.h"
#include "platform/Exceptions.h"
#include "platform/Socket.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <iostream>
#include <mutex>
#include <optional>
#include <random>
#include <sched.h>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace poise::bench {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Network namespaces belong to threads: this one's sockets are made in `name` from now on.
void EnterNamespace(const std::string& name) {
    const std::string path = "/run/netns/" + name;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 || ::setns(fd, CLONE_NEWNET) != 0)
        throw std::runtime_error("cannot enter " + path + ": " + std::strerror(errno));
    ::close(fd);
}

// The vehicle: a telemetry round of 19 codes every 10 ms, every stop it reads noted with the
// time, one console at a time (a new one takes over at once).
class Vehicle {
  public:
    void Run(const std::string& ns, std::uint32_t address) {
        try {
            EnterNamespace(ns);
            Serve(address);
        } catch (const std::exception& e) {
            std::lock_guard lock(m_);
            error_ = e.what();
            port_ = -1;
        }
    }
    void Stop() { stop_ = true; }
    int Port() const { return port_; }
    std::size_t Stops() {
        std::lock_guard lock(m_);
        return stops_.size();
    }
    Clock::time_point StopAt(std::size_t i) {
        std::lock_guard lock(m_);
        return stops_.at(i);
    }
    Clock::time_point LastReceived() {
        std::lock_guard lock(m_);
        return lastReceived_;
    }
    std::string Error() {
        std::lock_guard lock(m_);
        return error_;
    }

  private:
    void Serve(std::uint32_t address) {
        const net::SocketHandle listener = net::Listen(address, 0, 4);
        port_ = net::LocalEndpoint(listener).Port;
        const std::string stop = EncodeFrame("A0/0");
        const std::string stopLine = stop.substr(0, stop.size() - 1);
        net::SocketHandle conn = net::kNoSocket;
        std::string in, out;
        bool blocked = false;
        auto drop = [&] {
            net::Close(conn);
            conn = net::kNoSocket;
            in.clear();
            out.clear();
            blocked = false;
        };
        auto next = Clock::now();
        long round = 0;
        while (!stop_) {
            auto now = Clock::now();
            if (conn != net::kNoSocket && now >= next) {
                // A vehicle drops what its link cannot take rather than fall behind.
                if (out.size() < 8192)
                    for (int code = 0; code < 19; ++code) {
                        const int c = code == 18 ? 81 : code;
                        out += EncodeFrame((c < 10 ? "0" : "") + std::to_string(c) + "/" +
                                           std::to_string((round * 7 + code * 13) % 2000 - 1000));
                    }
                ++round;
                next += 10ms;
                if (next <= now) next = now + 10ms;
            }
            try {
                if (conn != net::kNoSocket && !out.empty() && !blocked) {
                    const std::size_t n = net::TrySend(conn, out.data(), out.size());
                    blocked = n < out.size();
                    out.erase(0, n);
                }
            } catch (const EIdSocketError&) {
                drop();
            }
            const int wait =
                conn == net::kNoSocket
                    ? 10
                    : static_cast<int>(std::max<long long>(
                          0, std::chrono::ceil<std::chrono::milliseconds>(next - Clock::now())
                                 .count()));
            net::Readiness r;
            if (conn == net::kNoSocket)
                r.Incoming = net::WaitReadable(listener, wait);
            else
                r = net::Wait(conn, wait, blocked, listener);
            now = Clock::now();
            if (r.Writable) blocked = false;
            if (r.Incoming) {
                if (const net::SocketHandle s = net::Accept(listener); s != net::kNoSocket) {
                    drop();
                    conn = s;
                    net::SetNoDelay(conn);
                    next = now;
                }
                continue;
            }
            if (!r.Readable || conn == net::kNoSocket) continue;
            char buffer[65536];
            std::size_t n = 0;
            try {
                n = net::Receive(conn, buffer, sizeof buffer);
            } catch (const EIdSocketError&) {
                drop();
                continue;
            }
            if (n == 0) {
                drop();
                continue;
            }
            std::lock_guard lock(m_);
            lastReceived_ = now;
            in.append(buffer, n);
            std::size_t at = 0;
            for (std::size_t lf; (lf = in.find('\n', at)) != std::string::npos; at = lf + 1)
                if (in.compare(at, lf - at, stopLine) == 0) stops_.push_back(now);
            in.erase(0, at);
        }
        net::Close(conn);
        net::Close(listener);
    }

    std::atomic<bool> stop_{false};
    std::atomic<int> port_{0};
    std::mutex m_;
    std::vector<Clock::time_point> stops_;
    Clock::time_point lastReceived_{};
    std::string error_;
};

struct Options {
    std::string consoleNs, vehicleNs, vehicle = "10.23.0.2", label = "wire";
    int stops = 125;
    unsigned seed = 0;
};

// The operator and the window's event loop: the timer's tick every 10 ms, and between ticks
// whatever the operator does when it is due.
class Operator {
  public:
    Operator(TForm1& form, Vehicle& vehicle, unsigned seed)
        : form_(form), vehicle_(vehicle), rng_(seed) {}

    // Runs the loop until `done` or `until`, doing `act` every `every` (if given).
    void Pump(Clock::time_point until, const std::function<bool()>& done = {},
              Clock::duration every = {}, const std::function<void()>& act = {}) {
        auto nextAct = Clock::now() + every;
        while (Clock::now() < until && !(done && done())) {
            const auto now = Clock::now();
            if (now >= nextTick_) {
                Tick();
                nextTick_ += 10ms;
                if (nextTick_ <= now) nextTick_ = now + 10ms;
            }
            if (act && Clock::now() >= nextAct) {
                Guard(act);
                nextAct += every;
            }
            auto wake = std::min(nextTick_, until);
            if (act) wake = std::min(wake, nextAct);
            std::this_thread::sleep_until(std::min(wake, Clock::now() + 1ms));
        }
    }

    int Uniform(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }

    struct Failure {
        std::string message;
        // How long the vehicle had received nothing on this connection when it was shown.
        double quietMs;
        bool waiting; // commands were waiting at the console, or not yet acknowledged
    };
    std::vector<Failure> failures;
    Clock::time_point connectedAt{};

    template <class F> void Guard(F&& f) {
        try {
            f();
        } catch (const Exception& e) {
            const auto quiet = Clock::now() - std::max(vehicle_.LastReceived(), connectedAt);
            failures.push_back({e.Message(), Ms(quiet), waiting_});
        }
    }

  private:
    void Tick() {
        waiting_ = form_.TCPClient.Sending();
        Guard([&] { form_.TimerTimer(Cid::Timer); });
        waiting_ = false;
    }

    TForm1& form_;
    Vehicle& vehicle_;
    std::mt19937 rng_;
    Clock::time_point nextTick_ = Clock::now();
    bool waiting_ = false;
};

std::string Flat(std::string s) {
    std::replace(s.begin(), s.end(), '\r', ' ');
    std::replace(s.begin(), s.end(), '\n', ' ');
    return s;
}

int Run(const Options& o) {
    const auto address = TIdTCPClient::ParseAddress(o.vehicle);
    if (!address) {
        std::cerr << "bench_wire: " << o.vehicle << " is no dotted quad\n";
        return 2;
    }
    Vehicle vehicle;
    std::thread vehicleThread([&] { vehicle.Run(o.vehicleNs, *address); });
    struct Join {
        Vehicle& v;
        std::thread& t;
        ~Join() {
            v.Stop();
            t.join();
        }
    } join{vehicle, vehicleThread};
    for (const auto deadline = Clock::now() + 5s; vehicle.Port() == 0 && Clock::now() < deadline;)
        std::this_thread::sleep_for(1ms);
    if (vehicle.Port() <= 0) {
        std::cerr << "bench_wire: the vehicle did not start: " << vehicle.Error() << "\n";
        return 1;
    }
    EnterNamespace(o.consoleNs);

    MemoryWindow window;
    TForm1 form(window);
    form.FormCreate();
    window.SetText(Cid::EditIP, o.vehicle);
    window.SetText(Cid::EditPort, std::to_string(vehicle.Port()));
    Operator op(form, vehicle, o.seed);
    int connects = 0;
    auto connect = [&] {
        for (const auto deadline = Clock::now() + 60s; !form.IsLinkUp();) {
            if (Clock::now() >= deadline) throw std::runtime_error("cannot connect for a minute");
            op.Guard([&] { form.BtnReconnectClick(Cid::BtnReconnect); });
            op.connectedAt = Clock::now();
            ++connects;
        }
    };

    std::vector<double> latencies, ahead;
    int never = 0, pressed = 0;
    const auto started = Clock::now();
    for (int cycle = 0; pressed < o.stops; ++cycle) {
        connect();
        window.SetText(Cid::Edit22, "0");
        window.SetText(Cid::Edit23, "0");
        const bool pad = cycle % 2 == 0;
        const auto driveUntil = Clock::now() + std::chrono::milliseconds(op.Uniform(200, 500));
        if (pad) {
            // A mouse reports about every 8 ms while it moves.
            int x = 130, y = 130;
            op.Guard(
                [&] { form.PanelMouseMouseDown(Cid::PanelMouse, MouseButton::Left, {}, x, y); });
            op.Pump(driveUntil, {}, 8ms, [&] {
                x = std::clamp(x + op.Uniform(-6, 6), 0, 260);
                y = std::clamp(y + op.Uniform(-8, 4), 0, 260);
                form.PanelMouseMouseMove(Cid::PanelMouse, {}, x, y);
            });
        } else {
            // A held key repeats about every 50 ms; the operator changes keys now and then.
            static constexpr Cid kKeys[] = {Cid::BtnForward, Cid::BtnTurnLeft, Cid::BtnTurnRight,
                                            Cid::BtnBackward};
            Cid key = kKeys[op.Uniform(0, 3)];
            op.Pump(driveUntil, {}, 50ms, [&] {
                if (op.Uniform(0, 5) == 0) key = kKeys[op.Uniform(0, 3)];
                form.BtnStopClick(key);
            });
        }
        if (!form.IsLinkUp()) {
            if (pad && form.IsDragging()) form.PanelMouseCaptureLost();
            continue; // the link failed while driving; that stop would not be sent
        }
        const std::size_t before = vehicle.Stops();
        ahead.push_back(
            static_cast<double>(net::Unacknowledged(form.TCPClient.Handle()).value_or(0)));
        const auto press = Clock::now();
        op.Guard([&] {
            if (pad)
                form.PanelMouseMouseUp(Cid::PanelMouse, MouseButton::Left, {}, 130, 130);
            else
                form.BtnStopClick(Cid::BtnStop);
        });
        ++pressed;
        op.Pump(press + 15s, [&] { return vehicle.Stops() > before || !form.IsLinkUp(); });
        if (vehicle.Stops() > before)
            latencies.push_back(Ms(vehicle.StopAt(before) - press));
        else
            ++never;
        op.Pump(Clock::now() + std::chrono::milliseconds(op.Uniform(50, 200)));
    }
    form.FormClose();

    std::ostringstream line;
    line.setf(std::ios::fixed);
    line.precision(1);
    line << "[ figure ] " << o.label << ": " << pressed << " stops, press to vehicle p50 "
         << Percentile(latencies, 0.5) << " / p99 " << Percentile(latencies, 0.99) << " / max "
         << Percentile(latencies, 1.0) << " ms; never delivered " << never
         << "; bytes of ours in the system's queue at the press p50 " << Percentile(ahead, 0.5)
         << " / max " << Percentile(ahead, 1.0) << "; " << op.failures.size() << " link failures";
    if (!op.failures.empty()) {
        std::vector<double> quiet;
        for (const auto& f : op.failures)
            quiet.push_back(f.quietMs);
        line << " (shown after the vehicle had received nothing for p50 " << Percentile(quiet, 0.5)
             << " / max " << Percentile(quiet, 1.0)
             << " ms; first: " << Flat(op.failures.front().message) << ")";
    }
    line << "; " << connects << " connects; " << Ms(Clock::now() - started) / 1000.0 << " s";
    std::cout << line.str() << std::endl;
    for (const auto& f : op.failures)
        std::cout << "  " << o.label << ": shown after " << f.quietMs
                  << " ms without a byte: " << Flat(f.message)
                  << (f.waiting ? " (commands waiting)" : " (nothing waiting)") << "\n";
    return 0;
}

} // namespace
} // namespace poise::bench

int main(int argc, char** argv) {
    poise::bench::Options o;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string name = argv[i], value = argv[i + 1];
        if (name == "--console-ns")
            o.consoleNs = value;
        else if (name == "--vehicle-ns")
            o.vehicleNs = value;
        else if (name == "--vehicle")
            o.vehicle = value;
        else if (name == "--stops")
            o.stops = std::stoi(value);
        else if (name == "--label")
            o.label = value;
        else if (name == "--seed")
            o.seed = static_cast<unsigned>(std::stoul(value));
        else {
            std::cerr << "bench_wire: unknown option " << name << "\n";
            return 2;
        }
    }
    if (o.consoleNs.empty() || o.vehicleNs.empty()) {
        std::cerr << "usage: bench_wire --console-ns NS --vehicle-ns NS [--vehicle ADDR] "
                     "[--stops N] [--label TEXT] [--seed N]\n"
                     "(scripts/netns-wire.sh table makes the namespaces and runs it)\n";
        return 2;
    }
    try {
        return poise::bench::Run(o);
    } catch (const std::exception& e) {
        std::cerr << "bench_wire: " << e.what() << "\n";
        return 1;
    }
}
