// The whole console in-process (the real Qt window on the offscreen platform) against a vehicle
// stand-in on loopback:
//   WireToBox      values stamped with a sequence number at random moments: the time from the
//                  write to the moment the box named by the code shows it.
//   DrainBurst     300,000 telemetry lines over the 19 telemetry codes as fast as loopback takes
//                  them, then a line that names no box: lines per second until it is in the log,
//                  beside ReadFrame's own rate over the same bytes (ratio = window / core);
//                  arg 1: that many of the lines are frames whose checksum byte is LF, sent so.
//   Staleness      a vehicle flooding 200,000 lines/s for 10 s, one of them every millisecond a
//                  stamped value for Edit01: the time from its write until the box shows it or
//                  a later one (arg 1: a quarter of the flood names no box and goes to the log).
//   LogFlood       10,000,000 lines of 22 characters that name no box, as fast as loopback takes
//                  them: lines per second into the log and resident bytes per line.
//   LogAppend      10,000,000 such lines handed to the window's log directly, a tick's worth at
//                  a time.
//   LogKeys        the same, with a key typed into the middle of the log every 10 ticks: the
//                  longest a press waits for the tick before it and its own handling.
//   LogEdits       what five Ctrl+A and a 10 MB paste over a 2 million line log, deleting it all
//                  and 300 characters typed into a 100,000-character line hold on to; how long
//                  deleting the whole log and undoing that take.
//   StopUnderLogFlood  a vehicle flooding the log as fast as loopback takes it for 5 s while
//                  the operator presses Alt+G every 20 ms: the time from each press to its "A0/0"
//                  arriving at the vehicle (stop_p50_ms, stop_p99_ms, stop_max_ms).
//   StopUnderLogFloodWin32  the same for poise's Windows window under Wine, in this run: the
//                  program bench_win32_stop.exe of the Windows build (skipped where it or Wine
//                  is missing); likewise StopDuringSlowConnectWin32, StopThroughMessageBoxWin32
//                  and CloseDuringConnectWin32 for the cases below.
//   StopDuringSlowConnect  重连 to a vehicle that answers only at its second SYN (about 1 s):
//                  Alt+G at 100, 250 and 400 ms into the hold, Alt+W at 150 ms and a click on
//                  前进 at 300 ms: what the vehicle gets first and how many stops, the W replays,
//                  and the time from "connect success" to "send: A0/0" in the log.
//   StopThroughMessageBox  a message box open on a connected console: Alt+G or G every 50 ms
//                  from the box's first moment: press-to-wire p50 and max, every press a stop.
//   CloseDuringConnect  重连 to an address that never answers, the window closed (as SIGTERM
//                  closes it) 10 or 300 ms into the attempt (the arg): the time until the attempt
//                  has ended (the window answers once the attempt has held it 200 ms).
//   IdleConnected  connected for 10 s to a vehicle that is silent (arg 0) or reports its 19
//                  telemetry values every 10 ms, each of them new (arg 10): CPU as a share of one
//                  core (the process, and the window's thread alone), and per report.
// Every flood also presses a key in EditSend every 20 ms and reports how long it took to be
// handled (key_p99_ms, key_max_ms).
// Run: build/bench/bench_console --benchmark_counters_tabular=true
#include "BenchSupport.h"
#include "Events.h"
#include "LoopbackPeer.h"
#include "MemorySource.h"
#include "MemoryWindow.h"
#include "StopArrivals.h"
#include "Unit1.h"
#include "app/Console.h"
#include "link/Frame.h"
#include "platform/Exceptions.h"
#include "qt/ExceptionDisplay.h"
#include "qt/LogView.h"
#include "qt/QtWindow.h"

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using poise::bench::App;
using poise::bench::CpuSeconds;
using poise::bench::Ms;
using poise::bench::Percentile;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
using poise::Cid;

double ResidentBytes() {
    long pages = 0, resident = 0;
    if (std::FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(f);
    }
    return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE));
}

// The telemetry codes, each naming a read-only box.
const char* const kTelemetryCodes[] = {"00", "01", "02", "03", "04", "05", "06", "07", "08", "09",
                                       "10", "11", "12", "13", "14", "15", "16", "17", "81"};
// Codes that name no box.
const char* const kUnknownCodes[] = {"18", "19", "20", "24", "25", "26", "27", "30"};

// A frame for `text` that stays one line: a text whose checksum would be LF gets a space.
std::string Frame(std::string text) {
    if (poise::Checksum(text) == '\n') text += ' ';
    return poise::EncodeFrame(text);
}

// A vehicle stand-in: listens on an ephemeral loopback port and accepts one console.
class Vehicle {
  public:
    Vehicle() { listener_ = poise::test::ListenLoopback(1, port_); }
    ~Vehicle() { poise::net::Close(listener_); }
    int Port() const { return port_; }
    poise::net::SocketHandle Fd() const { return conn_.Handle(); }
    bool Accept() {
        conn_ = poise::test::Stream::Accept(listener_, std::chrono::seconds(5));
        if (!conn_.Valid()) return false;
        poise::net::SetNoDelay(conn_.Handle());
        return true;
    }
    // Every byte, blocking while the console's buffers are full; false once it has gone.
    bool Send(const std::string& bytes) {
        try {
            conn_.Send(bytes);
            return true;
        } catch (const std::exception&) {
            return false;
        }
    }
    // Bytes that arrive within `wait`.
    std::size_t Drain(std::chrono::milliseconds wait) {
        std::size_t total = 0;
        const auto end = Clock::now() + wait;
        for (std::string some; !(some = conn_.Some(4096, end)).empty();)
            total += some.size();
        return total;
    }

  private:
    poise::net::SocketHandle listener_ = poise::net::kNoSocket;
    poise::test::Stream conn_;
    int port_ = 0;
};

// Presses X in EditSend from another thread and notes when the window has handled it.
class KeyProbe {
  public:
    void Attach(poise::qt::QtWindow& window) {
        box_ = window.box(Cid::EditSend);
        QObject::connect(box_, &QLineEdit::textChanged,
                         [this] { handled_.push_back(Clock::now()); });
    }
    void Press() {
        posted_.push_back(Clock::now());
        // Queued as the platform's input is, and made on the window's thread.
        QMetaObject::invokeMethod(
            box_,
            [box = box_] {
                for (auto type : {QEvent::KeyPress, QEvent::KeyRelease}) {
                    QKeyEvent key(type, Qt::Key_X, Qt::NoModifier, QStringLiteral("x"));
                    QApplication::sendEvent(box, &key);
                }
            },
            Qt::QueuedConnection);
    }
    // Presses every 20 ms until `done`.
    template <typename Done> void PressUntil(Done done) {
        for (auto next = Clock::now(); !done(); next += 20ms) {
            std::this_thread::sleep_until(next);
            Press();
        }
    }
    // Read once the console has ended.
    void Report(benchmark::State& state) const {
        std::vector<double> ms;
        for (std::size_t i = 0; i < std::min(posted_.size(), handled_.size()); ++i)
            ms.push_back(Ms(handled_[i] - posted_[i]));
        if (handled_.size() != posted_.size()) state.SkipWithError("a key press went missing");
        state.counters["key_p99_ms"] = Percentile(ms, 0.99);
        state.counters["key_max_ms"] = Percentile(ms, 1.0);
    }

  private:
    QLineEdit* box_ = nullptr;
    std::vector<Clock::time_point> posted_, handled_;
};

// What the bodies of the benchmarks can see of the running console.
struct Session {
    Vehicle vehicle;
    poise::qt::QtWindow* window = nullptr;
    clockid_t guiClock{};
    KeyProbe keys;
    bool connected = false;
};

// Runs the console until `body` has run on a worker thread, once the window is shown and
// connected to the session's vehicle. `onShown` may hook the window first (on its thread).
template <typename Hook, typename Body> void RunConsole(Session& s, Hook onShown, Body body) {
    App("bench_console");
    poise::app::ConsoleOptions options;
    options.title = "bench_console";
    std::thread worker;
    options.shown = [&](poise::qt::QtWindow& window) {
        s.window = &window;
        pthread_getcpuclockid(pthread_self(), &s.guiClock);
        s.keys.Attach(window);
        onShown(window);
        window.SetText(Cid::EditIP, "127.0.0.1");
        window.SetText(Cid::EditPort, std::to_string(s.vehicle.Port()));
        worker = std::thread([&] {
            s.connected = s.vehicle.Accept();
            if (s.connected) body();
            QMetaObject::invokeMethod(&window, [&window] { window.close(); });
        });
        window.dispatch([](poise::TForm1& f) { poise::RaiseClick(f, Cid::BtnReconnect); });
    };
    poise::app::runConsole(options);
    if (worker.joinable()) worker.join();
}

// Notes when the log's last line becomes `marker`.
struct LogMarker {
    explicit LogMarker(QString line) : marker(std::move(line)) {}
    QString marker;
    std::atomic<bool> seen{false};
    Clock::time_point at;
    void Attach(poise::qt::QtWindow& window) {
        poise::qt::LogView* log = window.log();
        QObject::connect(log, &poise::qt::LogView::linesAppended, [this, log] {
            if (!seen && log->line(log->lineCount() - 1) == marker) {
                at = Clock::now();
                seen = true;
            }
        });
    }
    bool Wait(std::chrono::seconds limit) const {
        const auto end = Clock::now() + limit;
        while (!seen && Clock::now() < end)
            std::this_thread::sleep_for(1ms);
        return seen;
    }
};

void WireToBox(benchmark::State& state) {
    const int values = static_cast<int>(state.range(0));
    constexpr int kCodes = 18; // 00 to 17: each box shows one value at a time
    std::vector<Clock::time_point> sent(values), shown(values);
    std::vector<bool> seen(values, false);
    for (auto _ : state) {
        Session s;
        RunConsole(
            s,
            [&](poise::qt::QtWindow& window) {
                for (int c = 0; c < kCodes; ++c) {
                    const auto id = static_cast<Cid>(static_cast<int>(Cid::Edit00) + c);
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
                // Values at random moments, so that they fall on every phase of the 10 ms tick.
                std::mt19937 rng(42);
                std::uniform_int_distribution<int> gapUs(5500, 12000);
                auto next = Clock::now() + 200ms;
                for (int i = 0; i < values; ++i) {
                    std::this_thread::sleep_until(next);
                    char code[3];
                    std::snprintf(code, sizeof code, "%02d", i % kCodes);
                    sent[i] = Clock::now();
                    s.vehicle.Send(poise::EncodeFrame(std::string(code) + "/" + std::to_string(i)));
                    next += std::chrono::microseconds(gapUs(rng));
                }
                s.vehicle.Drain(100ms);
            });
        if (!s.connected) state.SkipWithError("the console did not connect");
    }
    std::vector<double> ms;
    for (int i = 0; i < values; ++i)
        if (seen[i]) ms.push_back(Ms(shown[i] - sent[i]));
    state.counters["values"] = static_cast<double>(values);
    state.counters["shown"] = static_cast<double>(ms.size());
    state.counters["median_ms"] = Percentile(ms, 0.5);
    state.counters["p99_ms"] = Percentile(ms, 0.99);
    state.counters["max_ms"] = Percentile(ms, 1.0);
}
BENCHMARK(WireToBox)->Arg(3000)->Iterations(1)->Unit(benchmark::kMillisecond);

// The best of a few passes of ReadFrame over `bytes` until the line `marker` (without its
// slash) comes: lines per second.
double CoreRate(const std::string& bytes, const std::string& marker, std::size_t lines) {
    poise::MemoryWindow memory;
    poise::TForm1 form(memory);
    const auto shared = std::make_shared<const std::string>(bytes);
    double best = 0;
    for (int pass = 0; pass < 5; ++pass) {
        form.TCPClient.ConnectTo(std::make_unique<poise::bench::MemorySource>(shared));
        const auto start = Clock::now();
        std::size_t got = 0;
        for (;;) {
            const poise::Text item = form.ReadFrame();
            ++got;
            if (item == marker) break;
        }
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        if (got == lines) best = std::max(best, static_cast<double>(lines) / seconds);
    }
    return best;
}

// A telemetry text under `code` whose checksum byte is LF.
std::string LineFeedChecksumText(std::string_view code) {
    for (long v = 0;; ++v) {
        std::string text = std::string(code) + "/" + std::to_string(v);
        if (poise::Checksum(text) == '\n') return text;
    }
}

void DrainBurst(benchmark::State& state) {
    const auto lines = static_cast<std::size_t>(state.range(0));
    const auto cut = static_cast<std::size_t>(state.range(1));
    const std::size_t every = cut > 0 ? lines / cut : 0;
    std::string bytes;
    for (std::size_t n = 0; n < lines; ++n) {
        const std::string_view code = kTelemetryCodes[n % std::size(kTelemetryCodes)];
        if (every > 0 && n % every == every / 2)
            bytes += poise::EncodeFrame(LineFeedChecksumText(code));
        else
            bytes +=
                Frame(std::string(code) + "/" + std::to_string(static_cast<long>(n % 4000) - 2000));
    }
    bytes += poise::EncodeFrame("18/end");
    const double core = CoreRate(bytes, "18end", lines + 1);
    double window = 0;
    for (auto _ : state) {
        Session s;
        LogMarker marker(QStringLiteral("receive: 18end"));
        Clock::time_point start;
        RunConsole(
            s, [&](poise::qt::QtWindow& w) { marker.Attach(w); },
            [&] {
                s.vehicle.Drain(300ms); // settle after connecting
                start = Clock::now();
                std::thread keys([&] { s.keys.PressUntil([&] { return marker.seen.load(); }); });
                s.vehicle.Send(bytes);
                if (!marker.Wait(60s)) state.SkipWithError("the last line never showed");
                keys.join();
            });
        if (!s.connected) state.SkipWithError("the console did not connect");
        window = static_cast<double>(lines + 1) /
                 std::chrono::duration<double>(marker.at - start).count();
        s.keys.Report(state);
    }
    state.counters["window_lines_per_s"] = window;
    state.counters["core_lines_per_s"] = core;
    state.counters["ratio"] = window / core;
}
BENCHMARK(DrainBurst)
    ->Args({300000, 0})
    ->Args({300000, 8})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

void Staleness(benchmark::State& state) {
    const bool withLog = state.range(0) != 0;
    constexpr int kLinesPerMs = 200; // 200,000 lines a second
    constexpr int kMs = 10000;
    std::vector<Clock::time_point> stamped(kMs);
    std::vector<std::pair<int, Clock::time_point>> shown; // sequence number, when
    std::size_t logged = 0, unknownSent = 0;
    for (auto _ : state) {
        Session s;
        LogMarker marker(QStringLiteral("receive: 18end"));
        double cpu = 0;
        RunConsole(
            s,
            [&](poise::qt::QtWindow& window) {
                marker.Attach(window);
                QObject::connect(window.box(Cid::Edit01), &QLineEdit::textChanged,
                                 [&](const QString& text) {
                                     bool ok = false;
                                     const int seq = text.toInt(&ok);
                                     if (ok) shown.emplace_back(seq, Clock::now());
                                 });
                QObject::connect(&window, &poise::qt::QtWindow::closed, [&] {
                    logged = static_cast<std::size_t>(window.log()->lineCount());
                });
            },
            [&] {
                s.vehicle.Drain(300ms);
                // Each millisecond: 199 lines of flood, then the stamp.
                std::vector<std::string> flood;
                std::mt19937 rng(7);
                for (int i = 0; i < 4096; ++i) {
                    const bool unknown = withLog && i % 4 == 0;
                    const char* code =
                        unknown ? kUnknownCodes[i % std::size(kUnknownCodes)]
                                : kTelemetryCodes[1 + i % (std::size(kTelemetryCodes) - 1)];
                    flood.push_back(
                        Frame(std::string(code) + "/" + std::to_string(rng() % 100000)));
                }
                std::atomic<bool> done{false};
                std::thread keys([&] { s.keys.PressUntil([&] { return done.load(); }); });
                const double before = CpuSeconds(s.guiClock);
                auto next = Clock::now();
                std::size_t f = 0;
                for (int ms = 0; ms < kMs; ++ms) {
                    std::this_thread::sleep_until(next);
                    next += 1ms;
                    std::string batch;
                    for (int i = 0; i < kLinesPerMs - 1; ++i, ++f) {
                        const std::string& line = flood[f % flood.size()];
                        if (withLog && f % flood.size() % 4 == 0) ++unknownSent;
                        batch += line;
                    }
                    batch += poise::EncodeFrame("01/" + std::to_string(ms));
                    stamped[ms] = Clock::now();
                    if (!s.vehicle.Send(batch)) break;
                }
                s.vehicle.Send(poise::EncodeFrame("18/end"));
                if (!marker.Wait(60s)) state.SkipWithError("the end never showed");
                cpu = CpuSeconds(s.guiClock) - before;
                done = true;
                keys.join();
            });
        if (!s.connected) state.SkipWithError("the console did not connect");
        state.counters["gui_cpu_percent"] = 100 * cpu / (kMs / 1000.0);
        s.keys.Report(state);
    }
    // Each stamp is fresh once the box shows it or a later one.
    std::vector<double> ms;
    std::size_t next = 0;
    for (const auto& [seq, at] : shown)
        for (; next <= static_cast<std::size_t>(seq) && next < stamped.size(); ++next)
            ms.push_back(Ms(at - stamped[next]));
    if (ms.size() != stamped.size()) state.SkipWithError("not every stamp reached the box");
    // The log holds "connect success", every line that names no box and the end.
    if (logged != unknownSent + 2) state.SkipWithError("the log lost lines");
    state.counters["lines_per_s"] = kLinesPerMs * 1000;
    state.counters["logged"] = static_cast<double>(logged);
    state.counters["stale_median_ms"] = Percentile(ms, 0.5);
    state.counters["stale_p99_ms"] = Percentile(ms, 0.99);
    state.counters["stale_max_ms"] = Percentile(ms, 1.0);
}
BENCHMARK(Staleness)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);

// Line n of a log flood: "18/" and 11 digits, which the log shows as 22 characters.
std::string LogLine(std::size_t n) {
    char text[16];
    std::snprintf(text, sizeof text, "18/%011zu", n);
    std::string t(text);
    if (poise::Checksum(t) == '\n') t[1] = '9'; // stays 22 characters and one line
    return t;
}

void LogFlood(benchmark::State& state) {
    const auto lines = static_cast<std::size_t>(state.range(0));
    double rate = 0, perLine = 0;
    for (auto _ : state) {
        Session s;
        LogMarker marker(QString::fromStdString("receive: " + LogLine(lines - 1).erase(2, 1)));
        double before = 0, after = 0;
        std::size_t count = 0;
        Clock::time_point start;
        RunConsole(
            s,
            [&](poise::qt::QtWindow& window) {
                marker.Attach(window);
                QObject::connect(&window, &poise::qt::QtWindow::closed, [&] {
                    count = static_cast<std::size_t>(window.log()->lineCount());
                });
            },
            [&] {
                s.vehicle.Drain(300ms);
                before = ResidentBytes();
                std::thread keys([&] { s.keys.PressUntil([&] { return marker.seen.load(); }); });
                start = Clock::now();
                std::string chunk;
                for (std::size_t n = 0; n < lines; ++n) {
                    chunk += poise::EncodeFrame(LogLine(n));
                    if (chunk.size() >= (1u << 16) || n + 1 == lines) {
                        if (!s.vehicle.Send(chunk)) break;
                        chunk.clear();
                    }
                }
                if (!marker.Wait(120s)) state.SkipWithError("the last line never showed");
                after = ResidentBytes();
                keys.join();
            });
        if (!s.connected) state.SkipWithError("the console did not connect");
        if (count != lines + 1) state.SkipWithError("the log lost lines");
        rate =
            static_cast<double>(lines) / std::chrono::duration<double>(marker.at - start).count();
        perLine = (after - before) / static_cast<double>(lines);
        s.keys.Report(state);
    }
    state.counters["lines_per_s"] = rate;
    state.counters["bytes_per_line"] = perLine;
}
BENCHMARK(LogFlood)->Arg(10000000)->Iterations(1)->Unit(benchmark::kMillisecond);

// The window alone, shown on the offscreen platform, with no TForm1 behind it.
struct ShownWindow {
    QApplication& app = App("bench_console");
    poise::qt::MessageBoxPresenter presenter;
    poise::qt::ExceptionDisplay display{QStringLiteral("bench_console"), presenter};
    poise::qt::QtWindow window{display};
    ShownWindow() {
        window.show();
        QCoreApplication::processEvents();
    }
};

void LogAppend(benchmark::State& state) {
    const auto lines = static_cast<std::size_t>(state.range(0));
    constexpr std::size_t kBatch = 2000; // about what one tick of a fast flood logs
    double seconds = 0, perLine = 0;
    for (auto _ : state) {
        ShownWindow shown;
        poise::qt::QtWindow& window = shown.window;
        std::vector<poise::Text> batch;
        const double before = ResidentBytes();
        for (std::size_t n = 0; n < lines;) {
            batch.clear();
            for (; batch.size() < kBatch && n < lines; ++n)
                batch.push_back("receive: " + LogLine(n).erase(2, 1));
            const auto start = Clock::now();
            window.AppendLogLines(batch);
            QCoreApplication::processEvents(); // and draw
            seconds += std::chrono::duration<double>(Clock::now() - start).count();
        }
        perLine = (ResidentBytes() - before) / static_cast<double>(lines);
        if (static_cast<std::size_t>(window.log()->lineCount()) != lines)
            state.SkipWithError("the log lost lines");
    }
    state.counters["lines_per_s"] = static_cast<double>(lines) / seconds;
    state.counters["bytes_per_line"] = perLine;
}
BENCHMARK(LogAppend)->Arg(10000000)->Iterations(1)->Unit(benchmark::kMillisecond);

// The operator types into the log, far from its end, while the lines of a flood keep coming: a
// press waits for the tick before it and is then handled and drawn.
void LogKeys(benchmark::State& state) {
    const auto lines = static_cast<std::size_t>(state.range(0));
    constexpr std::size_t kBatch = 2000;
    constexpr std::size_t kBatchesAPress = 10;
    std::vector<double> waits;
    double tickMax = 0;
    for (auto _ : state) {
        ShownWindow shown;
        poise::qt::QtWindow& window = shown.window;
        poise::qt::LogView* log = window.log();
        log->setFocus();
        std::vector<poise::Text> batch;
        std::size_t presses = 0;
        for (std::size_t n = 0, b = 0; n < lines; ++b) {
            batch.clear();
            for (; batch.size() < kBatch && n < lines; ++n)
                batch.push_back("receive: " + LogLine(n).erase(2, 1));
            const auto tick = Clock::now();
            window.AppendLogLines(batch);
            QCoreApplication::processEvents();
            const double tickMs = Ms(Clock::now() - tick);
            tickMax = std::max(tickMax, tickMs);
            if (b % kBatchesAPress != 0) continue;
            // Typing, a line break now and then, and its undo, in the middle of what is there.
            if (presses % 50 == 0) log->setCaret({log->lineCount() / 2, 4});
            const auto start = Clock::now();
            const int key = presses % 20 == 19 ? Qt::Key_Return : Qt::Key_X;
            const auto mods = presses % 40 == 39 ? Qt::ControlModifier : Qt::NoModifier;
            QKeyEvent press(QEvent::KeyPress, presses % 40 == 39 ? Qt::Key_Z : key, mods,
                            key == Qt::Key_X ? QStringLiteral("x") : QString());
            QApplication::sendEvent(log, &press);
            QCoreApplication::processEvents();
            waits.push_back(tickMs + Ms(Clock::now() - start));
            ++presses;
        }
        if (static_cast<std::size_t>(log->lineCount()) < lines)
            state.SkipWithError("the log lost lines");
    }
    state.counters["key_wait_p99_ms"] = Percentile(waits, 0.99);
    state.counters["key_wait_max_ms"] = Percentile(waits, 1.0);
    state.counters["tick_max_ms"] = tickMax;
}
BENCHMARK(LogKeys)->Arg(10000000)->Iterations(1)->Unit(benchmark::kMillisecond);

// What the operator's edits of a long log hold on to: resident megabytes over the log of 2
// million lines after each of five Ctrl+A and a 10 MB paste, after deleting everything, and the
// growth from 300 characters typed into a line of 100,000.
void LogEdits(benchmark::State& state) {
    constexpr double kMB = 1 << 20;
    double afterPastes = 0, afterDelete = 0, typedGrowth = 0, pastesGrowth = 0;
    double deleteMs = 0, undoMs = 0;
    for (auto _ : state) {
        ShownWindow shown;
        poise::qt::QtWindow& window = shown.window;
        poise::qt::LogView* log = window.log();
        log->setFocus();
        std::vector<poise::Text> batch;
        for (std::size_t n = 0; n < 2000000; ++n)
            batch.push_back("receive: " + LogLine(n).erase(2, 1));
        window.AppendLogLines(batch);
        batch = {};
        QCoreApplication::processEvents();
        const double full = ResidentBytes();
        QString paste;
        for (int n = 0; paste.size() < 5 * 1024 * 1024; ++n) // 10 MB in UTF-16
            paste += QStringLiteral("pasted line %1\n").arg(n);
        QGuiApplication::clipboard()->setText(paste);
        const auto key = [&](Qt::Key k, Qt::KeyboardModifiers mods, const QString& text = {}) {
            QKeyEvent press(QEvent::KeyPress, k, mods, text);
            QApplication::sendEvent(log, &press);
            QCoreApplication::processEvents();
        };
        // The whole log deleted and put back, each one key.
        auto start = Clock::now();
        key(Qt::Key_A, Qt::ControlModifier);
        key(Qt::Key_Delete, Qt::NoModifier);
        deleteMs = Ms(Clock::now() - start);
        start = Clock::now();
        key(Qt::Key_Z, Qt::ControlModifier);
        undoMs = Ms(Clock::now() - start);
        if (log->lineCount() != 2000000) state.SkipWithError("the undo lost lines");
        double first = 0;
        for (int i = 0; i < 5; ++i) {
            key(Qt::Key_A, Qt::ControlModifier);
            key(Qt::Key_V, Qt::ControlModifier);
            if (i == 0) first = ResidentBytes();
        }
        afterPastes = (ResidentBytes() - full) / kMB;
        pastesGrowth = (ResidentBytes() - first) / kMB;
        key(Qt::Key_A, Qt::ControlModifier);
        key(Qt::Key_Delete, Qt::NoModifier);
        afterDelete = (ResidentBytes() - full) / kMB;
        log->setPlainText(QString(100000, u'w'));
        log->setCaret({0, 50000});
        const double before = ResidentBytes();
        for (int i = 0; i < 300; ++i)
            key(Qt::Key_K, Qt::NoModifier, QStringLiteral("k"));
        typedGrowth = (ResidentBytes() - before) / kMB;
        if (log->line(0).size() != 100300) state.SkipWithError("typing went astray");
    }
    state.counters["pastes_vs_full_MB"] = afterPastes;
    state.counters["pastes_2_to_5_MB"] = pastesGrowth;
    state.counters["deleted_vs_full_MB"] = afterDelete;
    state.counters["typed_300_MB"] = typedGrowth;
    state.counters["delete_all_ms"] = deleteMs;
    state.counters["undo_all_ms"] = undoMs;
}
BENCHMARK(LogEdits)->Iterations(1)->Unit(benchmark::kMillisecond);

// The moments at which each stop ("A0/0") of the console arrived, read on a thread of its own.
class StopWatch {
  public:
    explicit StopWatch(poise::net::SocketHandle fd) : fd_(fd), thread_([this] { Run(); }) {}
    ~StopWatch() {
        done_ = true;
        thread_.join();
    }
    std::size_t Count() const {
        const std::lock_guard lock(m_);
        return at_.size();
    }
    std::vector<Clock::time_point> Arrivals() const {
        const std::lock_guard lock(m_);
        return at_;
    }

  private:
    void Run() {
        poise::bench::WatchStops(fd_, done_, [this](Clock::time_point now) {
            const std::lock_guard lock(m_);
            at_.push_back(now);
        });
    }
    poise::net::SocketHandle fd_;
    std::atomic<bool> done_{false};
    mutable std::mutex m_;
    std::vector<Clock::time_point> at_;
    std::thread thread_;
};

void ReportStops(benchmark::State& state, const std::vector<double>& ms) {
    state.counters["stops"] = static_cast<double>(ms.size());
    state.counters["stop_p50_ms"] = Percentile(ms, 0.5);
    state.counters["stop_p99_ms"] = Percentile(ms, 0.99);
    state.counters["stop_max_ms"] = Percentile(ms, 1.0);
}

void StopUnderLogFlood(benchmark::State& state) {
    constexpr auto kSpan = 5s;
    std::vector<double> ms;
    for (auto _ : state) {
        Session s;
        std::vector<Clock::time_point> pressed;
        std::vector<Clock::time_point> arrived;
        std::size_t logged = 0;
        RunConsole(
            s,
            [&](poise::qt::QtWindow& window) {
                QObject::connect(&window, &poise::qt::QtWindow::closed, [&] {
                    logged = static_cast<std::size_t>(window.log()->lineCount());
                });
            },
            [&] {
                s.vehicle.Drain(300ms);
                StopWatch watch(s.vehicle.Fd());
                std::atomic<bool> flooding{true};
                std::thread flood([&] {
                    std::string chunk;
                    for (std::size_t n = 0; flooding; ++n) {
                        chunk += poise::EncodeFrame(LogLine(n));
                        if (chunk.size() >= (1u << 16)) {
                            if (!s.vehicle.Send(chunk)) break;
                            chunk.clear();
                        }
                    }
                });
                QLineEdit* box = s.window->box(Cid::EditSend);
                const auto end = Clock::now() + kSpan;
                for (auto next = Clock::now(); next < end; next += 20ms) {
                    std::this_thread::sleep_until(next);
                    pressed.push_back(Clock::now());
                    // Alt+G as the platform's input comes, made on the window's thread.
                    QMetaObject::invokeMethod(
                        box,
                        [box] {
                            for (auto type : {QEvent::KeyPress, QEvent::KeyRelease}) {
                                QKeyEvent key(type, Qt::Key_G, Qt::AltModifier,
                                              QStringLiteral("g"));
                                QApplication::sendEvent(box, &key);
                            }
                        },
                        Qt::QueuedConnection);
                }
                const auto wait = Clock::now() + 20s;
                while (watch.Count() < pressed.size() && Clock::now() < wait)
                    std::this_thread::sleep_for(1ms);
                flooding = false;
                flood.join();
                arrived = watch.Arrivals();
            });
        if (!s.connected) state.SkipWithError("the console did not connect");
        if (arrived.size() != pressed.size()) state.SkipWithError("a stop went missing");
        for (std::size_t i = 0; i < std::min(arrived.size(), pressed.size()); ++i)
            ms.push_back(Ms(arrived[i] - pressed[i]));
        state.counters["log_lines"] = static_cast<double>(logged);
    }
    ReportStops(state, ms);
}
BENCHMARK(StopUnderLogFlood)->Iterations(1)->Unit(benchmark::kMillisecond);

// One case of the Windows window's program under Wine; its figures become the counters.
void Win32Case(benchmark::State& state, const std::string& path) {
    const char* given = std::getenv("POISE_WIN32_STOP_BENCH");
    const std::string exe = given && *given ? given : POISE_WIN32_STOP_BENCH;
    if (::access(exe.c_str(), R_OK) != 0) {
        state.SkipWithError(
            ("no " + exe + " (cmake --preset windows && cmake --build --preset windows)").c_str());
        return;
    }
    std::string line;
    for (auto _ : state) {
        const std::string command = std::string(POISE_SOURCE_DIR "/scripts/harness.sh desktop ") +
                                    POISE_SOURCE_DIR "/build-windows/wine-desktop " + exe + " " +
                                    path + " 2>/dev/null";
        std::FILE* out = ::popen(command.c_str(), "r");
        if (!out) break;
        char buf[512];
        while (std::fgets(buf, sizeof buf, out))
            if (std::string(buf).rfind("path=", 0) == 0) line = buf;
        ::pclose(out);
    }
    if (line.empty()) {
        state.SkipWithError("the Windows window under Wine gave no figures (is Wine installed?)");
        return;
    }
    std::istringstream fields(line);
    double stops = -1, pressed = -1;
    for (std::string field; fields >> field;) {
        const auto eq = field.find('=');
        if (eq == std::string::npos || field.rfind("path=", 0) == 0) continue;
        const std::string key = field.substr(0, eq);
        const double value = std::atof(field.c_str() + eq + 1);
        if (key == "stops") stops = value;
        if (key == "pressed") {
            pressed = value;
            continue;
        }
        const bool percentile = key == "p50_ms" || key == "p99_ms" || key == "max_ms";
        state.counters[percentile ? "stop_" + key : key] = value;
    }
    if (stops != pressed) state.SkipWithError("a stop went missing");
}

void StopUnderLogFloodWin32(benchmark::State& state) {
    Win32Case(state, "");
}
BENCHMARK(StopUnderLogFloodWin32)->Iterations(1)->Unit(benchmark::kMillisecond);
void StopDuringSlowConnectWin32(benchmark::State& state) {
    Win32Case(state, "slow-connect");
}
BENCHMARK(StopDuringSlowConnectWin32)->Iterations(1)->Unit(benchmark::kMillisecond);
void StopThroughMessageBoxWin32(benchmark::State& state) {
    Win32Case(state, "box");
}
BENCHMARK(StopThroughMessageBoxWin32)->Iterations(1)->Unit(benchmark::kMillisecond);
void CloseDuringConnectWin32(benchmark::State& state) {
    Win32Case(state, "close " + std::to_string(state.range(0)));
}
BENCHMARK(CloseDuringConnectWin32)->Arg(10)->Arg(300)->Iterations(1)->Unit(benchmark::kMillisecond);

// The window alone, as the program builds it, with the real message box.
struct BareConsole {
    poise::qt::MessageBoxPresenter presenter;
    poise::qt::ExceptionDisplay display{QStringLiteral("bench_console"), presenter};
    poise::qt::QtWindow window{display};
    poise::TForm1 form{window};
    BareConsole() {
        window.attach(form);
        window.dispatch([](poise::TForm1& f) { poise::RaiseCreate(f); });
        window.show();
        QCoreApplication::processEvents();
    }
    ~BareConsole() { window.detach(); }
    void Aim(int port) {
        window.SetText(Cid::EditIP, "127.0.0.1");
        window.SetText(Cid::EditPort, std::to_string(port));
    }
    void Reconnect() {
        window.box(Cid::EditSend)->setFocus();
        QKeyEvent key(QEvent::KeyPress, Qt::Key_R, Qt::AltModifier, QStringLiteral("r"));
        QApplication::sendEvent(window.box(Cid::EditSend), &key);
    }
};

// A key as the platform's input comes: queued for whatever has the focus when it is taken.
void PostKey(int key, Qt::KeyboardModifiers mods, const QString& text) {
    QWidget* to = QApplication::focusWidget();
    if (!to) return;
    QCoreApplication::postEvent(to, new QKeyEvent(QEvent::KeyPress, key, mods, text));
    QCoreApplication::postEvent(to, new QKeyEvent(QEvent::KeyRelease, key, mods, text));
}

void StopDuringSlowConnect(benchmark::State& state) {
    for (auto _ : state) {
        App("bench_console");
        BareConsole c;
        poise::test::LoopbackPeer peer(0);
        peer.FillBacklog();
        c.Aim(peer.Port());
        c.window.SetText(Cid::Edit22, "42");
        Clock::time_point linkUp{}, stopLogged{};
        QObject::connect(c.window.log(), &poise::qt::LogView::linesAppended, [&] {
            const QString last = c.window.log()->line(c.window.log()->lineCount() - 1);
            if (last == QStringLiteral("connect success")) linkUp = Clock::now();
            if (last == QStringLiteral("send: A0/0") && stopLogged == Clock::time_point{})
                stopLogged = Clock::now();
        });
        for (int at : {100, 250, 400})
            QTimer::singleShot(at, [] { PostKey(Qt::Key_G, Qt::AltModifier, "g"); });
        QTimer::singleShot(150, [] { PostKey(Qt::Key_W, Qt::AltModifier, "w"); });
        QTimer::singleShot(300, [&c] {
            QWidget* b = c.window.widget(Cid::BtnForward);
            const QPointF at = b->rect().center();
            for (auto [type, held] : {std::pair{QEvent::MouseButtonPress, Qt::LeftButton},
                                      std::pair{QEvent::MouseButtonRelease, Qt::NoButton}})
                QCoreApplication::postEvent(b,
                                            new QMouseEvent(type, at, b->mapToGlobal(at),
                                                            Qt::LeftButton, held, Qt::NoModifier));
        });
        QTimer::singleShot(500, [&peer] { peer.Accept(); });
        const auto start = Clock::now();
        c.Reconnect();
        const double heldMs = Ms(Clock::now() - start);
        if (!c.form.IsLinkUp() || !peer.Accept()) {
            state.SkipWithError("the console did not connect");
            break;
        }
        c.form.SendFrame("A1/1", false);
        const auto got = peer.TakeUntil(poise::EncodeFrame("A1/1"));
        const std::string stop = poise::EncodeFrame("A0/0");
        const std::size_t stops = got ? poise::bench::CountStops(*got) : 0;
        state.counters["held_ms"] = heldMs;
        state.counters["stops_given"] = 3;
        state.counters["stops_received"] = static_cast<double>(stops);
        state.counters["stop_first"] = got && got->rfind(stop, 0) == 0 ? 1 : 0;
        state.counters["received_bytes"] = got ? static_cast<double>(got->size()) : -1;
        state.counters["speed_box_is_0"] = c.window.GetText(Cid::Edit22) == "0" ? 1 : 0;
        state.counters["stop_after_link_ms"] = Ms(stopLogged - linkUp);
    }
}
BENCHMARK(StopDuringSlowConnect)->Iterations(1)->Unit(benchmark::kMillisecond);

void StopThroughMessageBox(benchmark::State& state) {
    constexpr int kPresses = 20;
    std::vector<double> ms;
    for (auto _ : state) {
        App("bench_console");
        BareConsole c;
        Vehicle vehicle;
        c.Aim(vehicle.Port());
        c.window.button(Cid::BtnReconnect)->click();
        if (!vehicle.Accept()) {
            state.SkipWithError("the console did not connect");
            break;
        }
        StopWatch watch(vehicle.Fd());
        std::vector<Clock::time_point> pressed;
        c.window.SetText(Cid::Edit22, "x"); // 前进 then fails: the box opens
        QTimer presser;
        presser.setInterval(50);
        QObject::connect(&presser, &QTimer::timeout, [&] {
            if (pressed.size() == kPresses) {
                if (watch.Count() >= kPresses || Ms(Clock::now() - pressed.back()) > 2000)
                    if (QWidget* box = QApplication::activeWindow()) box->close();
                return;
            }
            pressed.push_back(Clock::now());
            if (pressed.size() % 2)
                PostKey(Qt::Key_G, Qt::AltModifier, "g");
            else
                PostKey(Qt::Key_G, Qt::NoModifier, "g");
        });
        presser.start();
        c.window.button(Cid::BtnForward)->click();
        presser.stop();
        const auto arrived = watch.Arrivals();
        if (arrived.size() != pressed.size()) state.SkipWithError("a stop went missing");
        for (std::size_t i = 0; i < std::min(arrived.size(), pressed.size()); ++i)
            ms.push_back(Ms(arrived[i] - pressed[i]));
    }
    ReportStops(state, ms);
}
BENCHMARK(StopThroughMessageBox)->Iterations(1)->Unit(benchmark::kMillisecond);

void CloseDuringConnect(benchmark::State& state) {
    for (auto _ : state) {
        App("bench_console");
        BareConsole c;
        poise::test::LoopbackPeer peer(0);
        peer.FillBacklog();
        c.Aim(peer.Port());
        // The request comes from outside the window's thread, as the signal's does.
        std::atomic<Clock::time_point> asked{};
        std::thread requester([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(state.range(0)));
            asked = Clock::now();
            QMetaObject::invokeMethod(&c.window, [&c] { c.window.close(); });
        });
        c.Reconnect();
        const auto ended = Clock::now();
        requester.join();
        state.counters["close_to_end_ms"] = Ms(ended - asked.load());
        state.counters["connect_failure_logged"] =
            c.window.log()->line(c.window.log()->lineCount() - 1) ==
                    QStringLiteral("connect failure")
                ? 1
                : 0;
    }
}
BENCHMARK(CloseDuringConnect)->Arg(10)->Arg(300)->Iterations(1)->Unit(benchmark::kMillisecond);

void IdleConnected(benchmark::State& state) {
    const int reportMs = static_cast<int>(state.range(0));
    constexpr auto kSpan = 10s;
    double cpu = 0, gui = 0;
    std::size_t reports = 0, sentIdle = 0;
    // Every value changes from one report to the next, so every box is redrawn.
    const auto round = [](std::size_t n) {
        std::string bytes;
        for (const char* code : kTelemetryCodes)
            bytes += Frame(std::string(code) + "/" + std::to_string((n + std::atoi(code)) % 1000) +
                           ".5");
        return bytes;
    };
    for (auto _ : state) {
        Session s;
        RunConsole(
            s, [](poise::qt::QtWindow&) {},
            [&] {
                s.vehicle.Drain(1s); // settle after connecting
                const double before = CpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
                const double guiBefore = CpuSeconds(s.guiClock);
                if (reportMs == 0) {
                    sentIdle = s.vehicle.Drain(kSpan);
                } else {
                    const auto end = Clock::now() + kSpan;
                    for (auto next = Clock::now(); next < end;
                         next += std::chrono::milliseconds(reportMs)) {
                        std::this_thread::sleep_until(next);
                        s.vehicle.Send(round(reports));
                        ++reports;
                    }
                }
                cpu = CpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - before;
                gui = CpuSeconds(s.guiClock) - guiBefore;
            });
        if (!s.connected) state.SkipWithError("the console did not connect");
    }
    const double seconds = std::chrono::duration<double>(kSpan).count();
    state.counters["cpu_percent_of_a_core"] = 100 * cpu / seconds;
    state.counters["gui_cpu_percent"] = 100 * gui / seconds;
    if (reportMs == 0) state.counters["bytes_sent_idle"] = static_cast<double>(sentIdle);
    if (reports) state.counters["gui_us_per_report"] = 1e6 * gui / static_cast<double>(reports);
}
BENCHMARK(IdleConnected)->Arg(0)->Arg(10)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
