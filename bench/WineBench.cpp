// The two windows side by side in one run: the Qt window (the poise program, arg 0) and
// poise.exe under Wine (arg 1), each started in turn on a private Xvfb display against a vehicle
// stand-in on loopback and driven with real X keys (XTest), measured from outside as an
// operator and a vehicle see them:
//   LogFill     10,000,000 lines of 22 characters that name no box, as fast as the console takes
//               them: lines per second for each million (the first, which also fills the
//               sockets' buffers, the second, the last, the slowest), and
//               a stop pressed every 20 ms all along: press to wire p99 and max, presses lost.
//   StopsHeard  with a 3,000,000-line log, a stop pressed every 0.5 s during a 200,000-line burst
//               and after it: presses lost.
//   Staleness   200,000 lines/s for 10 s over the telemetry boxes, every millisecond a stamped
//               value for Edit22; a forward press every 20 ms sends that box's value plus 14: how
//               old the value it took was (the time since a newer one had been written).
//   Idle        connected to a silent vehicle for 30 s: CPU of the console's process as a share
//               of one core.
// poise.exe is taken from build-windows (cmake --preset windows && cmake --build --preset
// windows). Wine and Xvfb are started by scripts/harness.sh, as for the tests: the run has one
// display, and a Wine prefix of its own with one wineserver kept warm from the first Wine session
// to the end of the run (Wine's desktop belongs to the display it started on).
// Run: build/bench/bench_wine --benchmark_counters_tabular=true
#include "Child.h"
#include "Figures.h"
#include "LoopbackPeer.h"
#include "link/Frame.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <benchmark/benchmark.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using poise::bench::Ms;
using poise::bench::Percentile;

using namespace poise::test;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// The CPU seconds a process has used so far.
double CpuOf(int pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto close = stat.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream fields(stat.substr(close + 2));
    std::string f;
    double ticks = 0;
    for (int i = 3; fields >> f; ++i) {
        if (i == 14 || i == 15) ticks += std::stod(f);
        if (i == 15) break;
    }
    return ticks / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// The context switches of the process's main thread (the window's) so far: how often it woke.
double SwitchesOf(int pid) {
    double n = 0;
    std::istringstream status(ReadFile("/proc/" + std::to_string(pid) + "/status"));
    for (std::string line; std::getline(status, line);)
        if (line.find("ctxt_switches:") != std::string::npos)
            n += std::stod(line.substr(line.find(':') + 1));
    return n;
}

// The process named `comm` that runs on `display`.
int FindProcess(const std::string& comm, const std::string& display) {
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        if (ReadFile(entry.path() / "comm") != comm + "\n") continue;
        const std::string env = ReadFile(entry.path() / "environ");
        if (env.find("DISPLAY=" + display + '\0') != std::string::npos) return std::stoi(name);
    }
    return -1;
}

// The run's X display and Wine, each started on first use and ended with the run.
class Desktop {
  public:
    static Desktop& Get() {
        static Desktop desktop;
        return desktop;
    }
    ~Desktop() {
        if (wine_) Capture({POISE_HARNESS, "stop-server", POISE_WINE_PREFIX}, {}, 20s);
        if (x_) XCloseDisplay(x_);
        xvfb_.reset();
    }

    // The display's environment for the programs started on it; empty when there is none.
    const std::vector<std::string>& Env() {
        if (env_.empty() && !tried_) Start();
        return env_;
    }
    Display* X() const { return x_; }
    const std::string& Name() const { return display_; }

    // The prefix made ready and its wineserver running.
    bool Wine() {
        if (wine_) return true;
        int code = -1;
        Capture({POISE_HARNESS, "prepare-desktop", POISE_WINE_PREFIX}, {}, 180s, &code);
        if (code != 0) return false;
        Capture({POISE_HARNESS, "start-server", POISE_WINE_PREFIX}, {}, 60s, &code);
        wine_ = code == 0;
        return wine_;
    }

  private:
    Desktop() = default;

    void Start() {
        tried_ = true;
        const std::string file = dir_.File("display");
        xvfb_ = std::make_unique<Child>(std::vector<std::string>{POISE_HARNESS, "xvfb"},
                                        std::vector<std::string>{}, file, dir_.File("xvfb.err"));
        std::string number;
        if (!WaitUntil(
                [&] {
                    number = ReadFile(file);
                    return number.find('\n') != std::string::npos || !xvfb_->Running();
                },
                20s) ||
            number.find('\n') == std::string::npos)
            return;
        display_ = ":" + number.substr(0, number.find('\n'));
        const std::string runtime = dir_.File("runtime");
        ::mkdir(runtime.c_str(), 0700);
        WaitUntil([&] { return (x_ = XOpenDisplay(display_.c_str())) != nullptr; }, 10s);
        if (x_)
            env_ = {"DISPLAY=" + display_, "XDG_RUNTIME_DIR=" + runtime, "LC_ALL=C.UTF-8",
                    "LANG=C.UTF-8"};
    }

    TempDir dir_;
    std::unique_ptr<Child> xvfb_;
    Display* x_ = nullptr;
    std::string display_;
    std::vector<std::string> env_;
    bool tried_ = false, wine_ = false;
};

// One console on the run's display with its vehicle; the vehicle's frames from the console are
// read on a thread of their own and stamped as they come.
class Session {
  public:
    explicit Session(bool wine) : wine_(wine) {}
    ~Session() { Stop(); }

    bool Start(benchmark::State& state) {
        Desktop& desktop = Desktop::Get();
        env_ = desktop.Env();
        if (env_.empty()) return Skip(state, "no X server");
        x_ = desktop.X();
        display_ = desktop.Name();
        listener_ = ListenLoopback(1, port_);
        std::vector<std::string> argv, env = env_;
        if (wine_) {
            if (::access(POISE_WIN32_EXE, R_OK) != 0) return Skip(state, "no poise.exe");
            if (!desktop.Wine()) return Skip(state, "no Wine prefix");
            argv = {POISE_HARNESS, "wine", POISE_WINE_PREFIX, POISE_WIN32_EXE};
        } else {
            argv = {POISE_QT};
            env.push_back("QT_QPA_PLATFORM=xcb");
        }
        console_ =
            std::make_unique<Child>(argv, env, dir_.File("console.out"), dir_.File("console.err"));
        std::string id;
        if (!WaitUntil(
                [&] {
                    id = Capture({"xdotool", "search", "--onlyvisible", "--name", "^Form1$"}, env_,
                                 5s);
                    return !id.empty();
                },
                90s))
            return Skip(state, "no window");
        window_ = id.substr(0, id.find('\n'));
        Capture({"xdotool", "windowfocus", "--sync", window_}, env_, 10s);
        pid_ = wine_ ? FindProcess("poise.exe", display_) : console_->Pid();
        if (pid_ < 0) return Skip(state, "the console's process was not found");
        // From EditSend back to EditIP and EditPort, then Enter in EditSend connects.
        Key(XK_Tab, true);
        Key(XK_Tab, true);
        Key(XK_Tab, true);
        Type("127.0.0.1");
        Key(XK_Tab);
        Type(std::to_string(port_));
        Key(XK_Tab);
        Key(XK_Tab);
        Key(XK_Return);
        if (!Accept()) return Skip(state, "the console did not connect");
        reader_ = std::thread([this] { Read(); });
        // On to BtnForward, whose letters G and W stop and drive.
        Key(XK_Tab);
        Key(XK_Tab);
        const std::size_t before = Heard("A0/0");
        Key(XK_g);
        if (!WaitUntil([&] { return Heard("A0/0") > before; }, 30s))
            return Skip(state, "the stop key was not heard");
        return true;
    }

    void Stop() {
        stopping_ = true;
        poise::net::ShutdownSend(conn_);
        if (reader_.joinable()) reader_.join();
        if (console_) console_->Stop(5s);
        console_.reset();
        // The display is the next session's: this window has gone from it first.
        if (!window_.empty())
            WaitUntil(
                [&] {
                    return Capture({"xdotool", "search", "--onlyvisible", "--name", "^Form1$"},
                                   env_, 5s)
                        .empty();
                },
                20s);
        window_.clear();
        poise::net::Close(conn_);
        poise::net::Close(listener_);
        conn_ = listener_ = poise::net::kNoSocket;
        x_ = nullptr;
        env_.clear();
    }

    // A key pressed and released on the display; when it was pressed.
    Clock::time_point Key(KeySym sym, bool shift = false) {
        const KeyCode code = XKeysymToKeycode(x_, sym);
        const KeyCode shiftCode = XKeysymToKeycode(x_, XK_Shift_L);
        if (shift) XTestFakeKeyEvent(x_, shiftCode, True, CurrentTime);
        const auto at = Clock::now();
        XTestFakeKeyEvent(x_, code, True, CurrentTime);
        XTestFakeKeyEvent(x_, code, False, CurrentTime);
        if (shift) XTestFakeKeyEvent(x_, shiftCode, False, CurrentTime);
        XFlush(x_);
        return at;
    }
    void Type(const std::string& text) {
        for (char c : text)
            Key(c == '.' ? XK_period : static_cast<KeySym>(XK_0 + (c - '0')));
    }

    void Send(std::string_view bytes) { SendAll(conn_, bytes); }

    // Frames from the console with their arrival, from `from` on.
    struct Frame {
        std::string text;
        Clock::time_point at;
    };
    std::vector<Frame> FramesFrom(std::size_t from) {
        std::lock_guard lock(mutex_);
        return {frames_.begin() + static_cast<std::ptrdiff_t>(std::min(from, frames_.size())),
                frames_.end()};
    }
    std::size_t FrameCount() {
        std::lock_guard lock(mutex_);
        return frames_.size();
    }
    std::size_t Heard(const std::string& text) {
        std::lock_guard lock(mutex_);
        std::size_t n = 0;
        for (const auto& f : frames_)
            n += f.text == text;
        return n;
    }
    int Pid() const { return pid_; }

  private:
    bool Skip(benchmark::State& state, const std::string& why) {
        state.SkipWithError((why + (wine_ ? " (Wine)" : " (Qt)")).c_str());
        return false;
    }

    bool Accept() {
        if (!poise::net::WaitReadable(listener_, 60000)) return false;
        conn_ = poise::net::Accept(listener_);
        if (conn_ == poise::net::kNoSocket) return false;
        // A vehicle writes each report as it is made, not held back for the last one's
        // acknowledgement.
        poise::net::SetNoDelay(conn_);
        return true;
    }

    void Read() {
        std::string pending;
        char buffer[65536];
        while (!stopping_) {
            if (!poise::net::WaitReadable(conn_, 100)) continue;
            std::size_t n = 0;
            try {
                n = poise::net::Receive(conn_, buffer, sizeof buffer);
            } catch (const std::exception&) {
                break;
            }
            if (n == 0) break;
            const auto at = Clock::now();
            pending.append(buffer, n);
            std::size_t start = 0;
            for (std::size_t lf; (lf = pending.find('\n', start)) != std::string::npos;) {
                // The text, its checksum byte and a line feed; a checksum that is itself a line
                // feed is followed by the line's own.
                std::string text = pending.substr(start, lf > start ? lf - start - 1 : 0);
                std::size_t end = lf + 1;
                if (lf == start ||
                    poise::Checksum(text) != static_cast<std::uint8_t>(pending[lf - 1])) {
                    if (end >= pending.size()) break; // the rest comes with the next read
                    if (pending[end] == '\n') {
                        text = pending.substr(start, lf - start);
                        ++end;
                    }
                }
                if (!text.empty()) {
                    std::lock_guard lock(mutex_);
                    frames_.push_back({std::move(text), at});
                }
                start = end;
            }
            pending.erase(0, start);
        }
    }

    bool wine_;
    TempDir dir_;
    std::unique_ptr<Child> console_;
    std::string display_, window_;
    std::vector<std::string> env_;
    Display* x_ = nullptr;
    poise::net::SocketHandle listener_ = poise::net::kNoSocket, conn_ = poise::net::kNoSocket;
    int port_ = 0, pid_ = -1;
    std::thread reader_;
    std::atomic<bool> stopping_{false};
    std::mutex mutex_;
    std::vector<Frame> frames_;
};

// Lines of 22 characters in the log ("receive: 18" and 11 more) that name no box.
std::string LogLines(long from, long count) {
    std::string out;
    out.reserve(static_cast<std::size_t>(count) * 17);
    char text[32];
    for (long i = from; i < from + count; ++i) {
        std::snprintf(text, sizeof text, "18/%011ld", i);
        if (poise::Checksum(text) == '\n') text[3] = 'x';
        out += poise::EncodeFrame(text);
    }
    return out;
}

// Presses `key` every `every` until `done`; the press times.
template <typename F>
std::vector<Clock::time_point> PressWhile(Session& s, KeySym key, Clock::duration every, F done) {
    std::vector<Clock::time_point> presses;
    auto next = Clock::now();
    while (!done()) {
        presses.push_back(s.Key(key));
        next += every;
        std::this_thread::sleep_until(next);
    }
    return presses;
}

// The press-to-wire times of stops pressed at `presses`, matched in order with the stops heard
// from frame `from` on; the count heard.
std::size_t StopLatencies(Session& s, std::size_t from,
                          const std::vector<Clock::time_point>& presses, std::vector<double>& out) {
    std::size_t heard = 0;
    for (const auto& f : s.FramesFrom(from)) {
        if (f.text != "A0/0") continue;
        if (heard < presses.size()) out.push_back(Ms(f.at - presses[heard]));
        ++heard;
    }
    return heard;
}

void LogFill(benchmark::State& state) {
    Session s(state.range(0) == 1);
    if (!s.Start(state)) return;
    constexpr long kMillion = 1000000, kLines = 10 * kMillion;
    std::vector<double> rates;
    std::atomic<bool> sent{false};
    const double cpuBefore = CpuOf(s.Pid());
    for (auto _ : state) {
        const std::size_t from = s.FrameCount();
        std::thread sender([&] {
            auto mark = Clock::now();
            for (long m = 0; m < kLines; m += kMillion) {
                s.Send(LogLines(m, kMillion));
                const auto now = Clock::now();
                rates.push_back(1e6 / std::chrono::duration<double>(now - mark).count());
                mark = now;
            }
            sent = true;
        });
        const auto presses = PressWhile(s, XK_g, 20ms, [&] { return sent.load(); });
        sender.join();
        WaitUntil([&] { return s.Heard("A0/0") >= presses.size() + 1; }, 30s);
        std::vector<double> latency;
        const std::size_t heard = StopLatencies(s, from, presses, latency);
        state.counters["first_M_lines_s"] = rates.front();
        // The first million also fills the sockets' buffers; the second is the console's own.
        state.counters["second_M_lines_s"] = rates[1];
        state.counters["last_M_lines_s"] = rates.back();
        state.counters["slowest_M_lines_s"] = *std::min_element(rates.begin(), rates.end());
        state.counters["key_p99_ms"] = Percentile(latency, 0.99);
        state.counters["key_max_ms"] = Percentile(latency, 1.0);
        state.counters["presses"] = static_cast<double>(presses.size());
        state.counters["lost"] = static_cast<double>(presses.size()) - static_cast<double>(heard);
        state.counters["cpu_s"] = CpuOf(s.Pid()) - cpuBefore;
    }
}
BENCHMARK(LogFill)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);

void StopsHeard(benchmark::State& state) {
    Session s(state.range(0) == 1);
    if (!s.Start(state)) return;
    for (auto _ : state) {
        s.Send(LogLines(0, 3000000));
        // Everything before a stop heard now has been read.
        const std::size_t filled = s.Heard("A0/0");
        s.Key(XK_g);
        WaitUntil([&] { return s.Heard("A0/0") > filled; }, 120s);
        const std::size_t from = s.FrameCount();
        std::atomic<bool> sent{false};
        Clock::time_point sentAt;
        std::thread sender([&] {
            s.Send(LogLines(3000000, 200000));
            sentAt = Clock::now();
            sent = true;
        });
        const auto start = Clock::now();
        const auto presses =
            PressWhile(s, XK_g, 500ms, [&] { return sent.load() && Clock::now() - start >= 3s; });
        sender.join();
        const auto stops = [&] {
            std::size_t n = 0;
            for (const auto& f : s.FramesFrom(from))
                n += f.text == "A0/0";
            return n;
        };
        WaitUntil([&] { return stops() >= presses.size(); }, 30s);
        std::vector<double> latency;
        const std::size_t heard = StopLatencies(s, from, presses, latency);
        state.counters["presses"] = static_cast<double>(presses.size());
        state.counters["lost"] = static_cast<double>(presses.size()) - static_cast<double>(heard);
        state.counters["key_max_ms"] = Percentile(latency, 1.0);
        state.counters["burst_s"] = std::chrono::duration<double>(sentAt - start).count();
    }
}

BENCHMARK(StopsHeard)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);

void Staleness(benchmark::State& state) {
    Session s(state.range(0) == 1);
    if (!s.Start(state)) return;
    static const char* const kCodes[] = {"00", "01", "02", "03", "04", "05", "06", "07", "08",
                                         "09", "10", "11", "12", "13", "14", "15", "16", "17"};
    for (auto _ : state) {
        const std::size_t from = s.FrameCount();
        std::vector<Clock::time_point> written;
        written.reserve(10000);
        std::atomic<bool> sent{false};
        std::thread sender([&] {
            auto next = Clock::now();
            std::string chunk;
            long n = 0;
            for (int ms = 0; ms < 10000; ++ms) {
                chunk.clear();
                chunk += poise::EncodeFrame("22/" + std::to_string(ms * 1000));
                for (int i = 1; i < 200; ++i, ++n)
                    chunk += poise::EncodeFrame(std::string(kCodes[n % 18]) + "/" +
                                                std::to_string(n % 100000));
                written.push_back(Clock::now());
                s.Send(chunk);
                next += 1ms;
                std::this_thread::sleep_until(next);
            }
            sent = true;
        });
        PressWhile(s, XK_w, 20ms, [&] { return sent.load(); });
        sender.join();
        std::vector<double> age;
        for (const auto& f : s.FramesFrom(from)) {
            if (f.text.rfind("A2/", 0) != 0) continue;
            const long value = std::stol(f.text.substr(3));
            const auto k = static_cast<std::size_t>(value / 1000);
            if (k + 1 < written.size() && written[k + 1] < f.at)
                age.push_back(Ms(f.at - written[k + 1]));
            else
                age.push_back(0);
        }
        state.counters["presses"] = static_cast<double>(age.size());
        state.counters["stale_p50_ms"] = Percentile(age, 0.5);
        state.counters["stale_p99_ms"] = Percentile(age, 0.99);
        state.counters["stale_max_ms"] = Percentile(age, 1.0);
    }
}
BENCHMARK(Staleness)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);

void Idle(benchmark::State& state) {
    Session s(state.range(0) == 1);
    if (!s.Start(state)) return;
    for (auto _ : state) {
        // Let the stop and its tick settle first.
        std::this_thread::sleep_for(1s);
        const double before = CpuOf(s.Pid()), switches = SwitchesOf(s.Pid());
        const auto start = Clock::now();
        std::this_thread::sleep_for(30s);
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        state.counters["cpu_percent"] = 100 * (CpuOf(s.Pid()) - before) / seconds;
        state.counters["wakeups_s"] = (SwitchesOf(s.Pid()) - switches) / seconds;
    }
}
BENCHMARK(Idle)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
