// poise-scope's costs:
//   RelayLatency     lines one at a time (2,000 and 100,000 a second), vehicle to console and
//                    console to vehicle, each written at the same moment through the relay and
//                    over a direct connection: the trips' median and 99th percentile, and per
//                    line what the relay added (its arrival after the direct copy's). The relay
//                    records to a file and feeds a plot model meanwhile, as the program does;
//                    the share of a core the relay's thread takes.
//   RelayPerLineWrites  a vehicle that sends each line with a send() of its own, as fast as it
//                    can, with TCP_NODELAY (a segment a line) and without (its kernel may merge
//                    them): lines a second through the relay and over a direct connection,
//                    and the share of a core the relay's thread takes (the reader's thread's,
//                    for the direct connection).
//   RelayThroughput  200,000 lines a second for a few seconds through the relay, recording and
//                    plotting: lines lost or changed, the rate reached, the rows written, lines
//                    the plot could not keep up with.
//   WindowCpu        the real window on the offscreen platform at 30 frames a second with every
//                    channel on, fed through the relay by poise-sim reporting every 10 ms: the
//                    process's CPU time as a share of one core (the console stand-in's own thread
//                    not counted), the window's thread alone, the relay's, and the frames drawn.
//                    Without and with 1,000 console commands a second (markers).
//   OpenLargeRecording  a 1 GB recording with one console command in five rows: from the start
//                    to the first paint of the whole of it.
//   PanResponses     1 and 3 recordings opened together, ten minutes each with 300 A1 commands,
//                    their responses shown: a pan of the paused 10 s view, which measures again
//                    the responses in view.
//   QtChartsCpu      the same feed drawn by Qt Charts (one chart per group, a line series per
//                    channel), built where Debian's qt6-charts-dev is installed: the alternative
//                    the window's QPainter strips were measured against.
// Run: build/bench/bench_scope --benchmark_counters_tabular=true
#include "BenchSupport.h"
#include "Channels.h"
#include "Inbox.h"
#include "LoopbackPeer.h"
#include "PlotModel.h"
#include "Recorder.h"
#include "Relay.h"
#include "SimProcess.h"
#include "link/Frame.h"
#include "qt/ScopeWindow.h"
#include "qt/StripChart.h"

#include <QApplication>
#include <QComboBox>
#include <QTimer>
#ifdef POISE_BENCH_QT_CHARTS
#include <QChart>
#include <QChartView>
#include <QLineSeries>
#include <QVBoxLayout>
#include <QValueAxis>
#endif

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using poise::bench::App;
using poise::bench::CpuSeconds;
using poise::bench::Percentile;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
using namespace poise::scope;

namespace net = poise::net;
using net::SocketHandle;

constexpr std::uint32_t kLoopback = 0x7F000001;

double Seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

// The time on a processor so far of this process's thread named "poise-relay" (the relay's),
// in seconds; 0 when there is none.
double RelayThreadSeconds() {
    namespace fs = std::filesystem;
    std::error_code ec;
    for (const auto& task : fs::directory_iterator("/proc/self/task", ec)) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        std::getline(comm, name);
        if (name != "poise-relay") continue;
        std::ifstream stat(task.path() / "schedstat");
        double ns = 0;
        stat >> ns;
        return ns / 1e9;
    }
    return 0;
}

SocketHandle ConnectTo(int port) {
    const SocketHandle s = net::OpenStream();
    try {
        net::Connect(s, kLoopback, static_cast<std::uint16_t>(port), 5000);
        net::SetNoDelay(s);
    } catch (const std::exception&) {
        net::Close(s);
        return net::kNoSocket;
    }
    return s;
}

// The next connection on `listener`, each send going out at once unless `nagle`.
SocketHandle AcceptOn(SocketHandle listener, bool nagle = false) {
    const auto deadline = Clock::now() + 5s;
    while (Clock::now() < deadline) {
        if (!net::WaitReadable(listener, 100)) continue;
        const SocketHandle s = net::Accept(listener);
        if (s == net::kNoSocket) continue;
        if (!nagle) net::SetNoDelay(s);
        return s;
    }
    return net::kNoSocket;
}

void SendAll(SocketHandle s, const std::string& bytes) {
    try {
        poise::test::SendAll(s, bytes);
    } catch (const std::exception&) {
    }
}

// What came within `ms`; 0 when nothing did or the stream ended.
std::size_t ReceiveSome(SocketHandle s, char* buffer, std::size_t capacity, int ms) {
    if (!net::WaitReadable(s, ms)) return 0;
    try {
        return net::Receive(s, buffer, capacity);
    } catch (const std::exception&) {
        return 0;
    }
}

// The relay as the program runs it: recording to a file and feeding a plot model on a thread
// that stands for the window's frames.
class Scope {
  public:
    explicit Scope(int vehiclePort)
        : relay_({kLoopback, static_cast<std::uint16_t>(vehiclePort)}, {kLoopback, 0}, Clock::now(),
                 [this](std::vector<Record>& batch) {
                     recorder_.Add(batch);
                     inbox_.Put(batch);
                 }),
          model_(Retention{600, 1 << 18}) {
        file_ = "/tmp/bench_scope_" + std::to_string(::getpid()) + ".csv";
        recorder_.Open(file_);
        bool inUse = false;
        relay_.Listen(inUse);
        relay_.Start();
        plotter_ = std::thread([this] {
            std::vector<Record> taken;
            while (!stop_) {
                dropped_ += inbox_.Take(taken);
                for (const Record& r : taken)
                    model_.Add(r);
                std::this_thread::sleep_for(33ms); // the window's frame
            }
        });
    }
    ~Scope() {
        relay_.Stop();
        stop_ = true;
        plotter_.join();
        recorder_.Close();
        ::unlink(file_.c_str());
    }
    int Port() const { return relay_.Listening().Port; }
    std::uint64_t RowsWritten() { return recorder_.Rows(); }
    std::uint64_t DroppedForDisplay() const { return dropped_; }

  private:
    Recorder recorder_;
    Inbox inbox_;
    Relay relay_;
    PlotModel model_;
    std::string file_;
    std::thread plotter_;
    std::atomic<bool> stop_{false};
    std::atomic<std::uint64_t> dropped_{0};
};

// Where each line "01/<n>" arrives on `to`.
void Arrivals(SocketHandle to, std::vector<Clock::time_point>& got) {
    std::string buffer;
    char buf[65536];
    for (std::size_t seen = 0; seen < got.size();) {
        const std::size_t n = ReceiveSome(to, buf, sizeof buf, 5000);
        if (n == 0) break;
        const auto now = Clock::now();
        buffer.append(buf, n);
        for (std::size_t lf; (lf = buffer.find('\n')) != std::string::npos; ++seen) {
            std::size_t seq = got.size();
            std::from_chars(buffer.data() + 3, buffer.data() + lf - 1, seq);
            if (seq < got.size()) got[seq] = now;
            buffer.erase(0, lf + 1);
        }
    }
}

// Each line "01/<n>" written at the same moment over a direct connection and through the
// relay, one line at a time: both trips in microseconds, so that a stall of the machine that
// hits both is not counted against the relay.
struct Paired {
    std::vector<double> direct, relayed, added;
};
Paired Trips(SocketHandle directFrom, SocketHandle directTo, SocketHandle from, SocketHandle to,
             int lines, std::chrono::microseconds gap) {
    std::vector<Clock::time_point> sent(lines), gotDirect(lines), gotRelayed(lines);
    std::thread directReader([&] { Arrivals(directTo, gotDirect); });
    std::thread relayedReader([&] { Arrivals(to, gotRelayed); });
    auto next = Clock::now() + 50ms;
    for (int i = 0; i < lines; ++i) {
        // A sleep is not that exact: short gaps are waited out on the processor.
        if (gap >= 200us) std::this_thread::sleep_until(next);
        while (Clock::now() < next) {
        }
        const std::string frame = poise::EncodeFrame("01/" + std::to_string(i));
        sent[i] = Clock::now();
        // Each path goes first every other line, so neither gains the other's write.
        SendAll(i % 2 ? directFrom : from, frame);
        SendAll(i % 2 ? from : directFrom, frame);
        next += gap;
    }
    directReader.join();
    relayedReader.join();
    Paired p;
    const auto us = [](Clock::duration d) {
        return std::chrono::duration<double, std::micro>(d).count();
    };
    for (int i = 0; i < lines; ++i) {
        if (gotDirect[i] <= sent[i] || gotRelayed[i] <= sent[i]) continue;
        p.direct.push_back(us(gotDirect[i] - sent[i]));
        p.relayed.push_back(us(gotRelayed[i] - sent[i]));
        p.added.push_back(us(gotRelayed[i] - gotDirect[i]));
    }
    return p;
}

void RelayLatency(benchmark::State& state) {
    const int lines = static_cast<int>(state.range(0));
    const auto gap = std::chrono::microseconds(state.range(1));
    Paired down, up;
    double relayCores = 0;
    for (auto _ : state) {
        int directPort = 0, port = 0;
        const SocketHandle directListener = poise::test::ListenLoopback(1, directPort);
        const SocketHandle a = ConnectTo(directPort), b = AcceptOn(directListener);
        const SocketHandle listener = poise::test::ListenLoopback(1, port);
        Scope scope(port);
        const SocketHandle console = ConnectTo(scope.Port());
        const SocketHandle vehicle = AcceptOn(listener);
        const double cpu0 = RelayThreadSeconds();
        const auto start = Clock::now();
        down = Trips(a, b, vehicle, console, lines, gap);
        up = Trips(a, b, console, vehicle, lines, gap);
        relayCores = (RelayThreadSeconds() - cpu0) / Seconds(Clock::now() - start);
        for (const SocketHandle s : {a, b, directListener, console, vehicle, listener})
            net::Close(s);
    }
    state.counters["lines"] = lines;
    state.counters["arrived"] = static_cast<double>(std::min(down.added.size(), up.added.size()));
    state.counters["direct_median_us"] = Percentile(down.direct, 0.5);
    state.counters["direct_p99_us"] = Percentile(down.direct, 0.99);
    state.counters["down_median_us"] = Percentile(down.relayed, 0.5);
    state.counters["down_p99_us"] = Percentile(down.relayed, 0.99);
    state.counters["up_median_us"] = Percentile(up.relayed, 0.5);
    state.counters["up_p99_us"] = Percentile(up.relayed, 0.99);
    state.counters["added_median_us"] =
        std::max(Percentile(down.added, 0.5), Percentile(up.added, 0.5));
    state.counters["added_p99_us"] =
        std::max(Percentile(down.added, 0.99), Percentile(up.added, 0.99));
    state.counters["relay_thread_cores"] = relayCores;
}
// 2,000 and 100,000 lines a second.
BENCHMARK(RelayLatency)
    ->Args({4000, 500})
    ->Args({200000, 10})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

void RelayThroughput(benchmark::State& state) {
    const int rate = static_cast<int>(state.range(0));
    const auto span = std::chrono::seconds(state.range(1));
    std::uint64_t sentLines = 0, received = 0, wrong = 0, rows = 0, dropped = 0;
    double seconds = 0;
    for (auto _ : state) {
        int port = 0;
        const SocketHandle listener = poise::test::ListenLoopback(1, port);
        auto scope = std::make_unique<Scope>(port);
        const SocketHandle console = ConnectTo(scope->Port());
        const SocketHandle vehicle = AcceptOn(listener);
        std::atomic<bool> done{false};
        std::thread reader([&] {
            std::string buffer;
            char buf[65536];
            std::uint64_t expect = 0;
            for (;;) {
                const std::size_t n = ReceiveSome(console, buf, sizeof buf, done ? 500 : 5000);
                if (n == 0) break;
                buffer.append(buf, n);
                std::size_t at = 0;
                for (std::size_t lf; (lf = buffer.find('\n', at)) != std::string::npos;
                     at = lf + 1) {
                    const std::string_view line(buffer.data() + at, lf - at);
                    if (poise::EncodeFrame("01/" + std::to_string(expect)) !=
                        std::string(line) + '\n')
                        ++wrong;
                    ++expect;
                    ++received;
                }
                buffer.erase(0, at);
            }
        });
        // In batches of a millisecond's worth, at the rate's pace.
        const int perMs = rate / 1000;
        const auto start = Clock::now();
        auto next = start;
        std::string batch;
        for (auto now = start; now - start < span; now = Clock::now()) {
            std::this_thread::sleep_until(next);
            batch.clear();
            for (int i = 0; i < perMs; ++i)
                batch += poise::EncodeFrame("01/" + std::to_string(sentLines++));
            SendAll(vehicle, batch);
            next += 1ms;
        }
        seconds = Seconds(Clock::now() - start);
        done = true;
        reader.join();
        net::Close(vehicle);
        net::Close(console);
        std::this_thread::sleep_for(300ms); // the recorder's last rows
        rows = scope->RowsWritten();
        dropped = scope->DroppedForDisplay();
        scope.reset();
        net::Close(listener);
    }
    state.counters["lines_sent"] = static_cast<double>(sentLines);
    state.counters["lines_lost"] = static_cast<double>(sentLines - received);
    state.counters["lines_changed"] = static_cast<double>(wrong);
    state.counters["lines_per_s"] = static_cast<double>(received) / seconds;
    state.counters["rows_recorded"] = static_cast<double>(rows);
    state.counters["not_plotted"] = static_cast<double>(dropped);
}
BENCHMARK(RelayThroughput)->Args({200000, 3})->Iterations(1)->Unit(benchmark::kMillisecond);

// Reads `lines` lines from `fd`; false when the connection ends first.
bool ReadLines(SocketHandle fd, std::uint64_t lines) {
    char buf[65536];
    for (std::uint64_t seen = 0; seen < lines;) {
        const std::size_t n = ReceiveSome(fd, buf, sizeof buf, 5000);
        if (n == 0) return false;
        seen += static_cast<std::uint64_t>(std::count(buf, buf + n, '\n'));
    }
    return true;
}

// The vehicle writes each line with a send() of its own, as fast as it can: lines a second
// through the relay (recording and plotting), and over a direct connection for comparison.
void RelayPerLineWrites(benchmark::State& state) {
    const auto lines = static_cast<std::uint64_t>(state.range(0));
    const bool direct = state.range(1) != 0;
    // With Nagle's algorithm on the vehicle's socket, its kernel may merge the small writes.
    const bool nagle = state.range(2) != 0;
    double rate = 0, relayCpu = 0, relayThread = 0, readerThread = 0;
    for (auto _ : state) {
        int port = 0;
        const SocketHandle listener = poise::test::ListenLoopback(1, port);
        std::unique_ptr<Scope> scope;
        if (!direct) scope = std::make_unique<Scope>(port);
        const SocketHandle console = ConnectTo(direct ? port : scope->Port());
        const SocketHandle vehicle = AcceptOn(listener, nagle);
        std::vector<std::string> frames;
        for (int i = 0; i < 1000; ++i)
            frames.push_back(poise::EncodeFrame("01/" + std::to_string(i)));
        const double cpu0 = CpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
        const double thread0 = RelayThreadSeconds();
        const double reader0 = CpuSeconds(CLOCK_THREAD_CPUTIME_ID);
        const auto start = Clock::now();
        std::thread writer([&] {
            for (std::uint64_t i = 0; i < lines; ++i)
                SendAll(vehicle, frames[i % frames.size()]);
        });
        const bool all = ReadLines(console, lines);
        const double seconds = Seconds(Clock::now() - start);
        readerThread = (CpuSeconds(CLOCK_THREAD_CPUTIME_ID) - reader0) / seconds;
        writer.join();
        relayCpu = CpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - cpu0;
        relayThread = (RelayThreadSeconds() - thread0) / seconds;
        rate = all ? static_cast<double>(lines) / seconds : 0;
        net::Close(vehicle);
        net::Close(console);
        scope.reset();
        net::Close(listener);
        relayCpu /= seconds;
    }
    state.counters["lines_per_s"] = rate;
    state.counters["process_cores"] = relayCpu;
    // Beside the relay's thread, the share a plain reader of the same connection takes.
    state.counters[direct ? "reader_thread_cores" : "relay_thread_cores"] =
        direct ? readerThread : relayThread;
}
BENCHMARK(RelayPerLineWrites)
    ->Args({2000000, 0, 0})
    ->Args({2000000, 1, 0})
    ->Args({4000000, 0, 1})
    ->Args({4000000, 1, 1})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// A recording of `megabytes` MB in which one row in five is a console command (a marker): from
// the program's start to the first paint of the opened recording, whole.
void OpenLargeRecording(benchmark::State& state) {
    const auto bytes = static_cast<std::uint64_t>(state.range(0)) << 20;
    const std::string file = "/tmp/bench_scope_open_" + std::to_string(::getpid()) + ".csv";
    std::uint64_t markers = 0, rows = 0;
    {
        std::FILE* out = std::fopen(file.c_str(), "wb");
        std::string chunk = std::string(RecordingHeader()) + "\n";
        std::uint64_t written = 0;
        std::vector<Channel> channels;
        for (const Channel& c : Channels())
            if (c.Kind == ChannelKind::Telemetry) channels.push_back(c);
        for (std::uint64_t i = 0; written < bytes; ++i) {
            Record r;
            r.Time = static_cast<double>(i) * 0.0002;
            const bool command = i % 5 == 4;
            const std::string text = command
                                         ? "A2/" + std::to_string(static_cast<int>(i % 200) - 100)
                                         : std::string(channels[i % channels.size()].Code) + "/" +
                                               std::to_string(static_cast<int>(i % 1000) - 500);
            const std::string f = poise::EncodeFrame(text);
            r.From = command ? Side::Console : Side::Vehicle;
            r.Bytes = f.substr(0, f.size() - 1);
            chunk += FormatRecord(r);
            markers += command;
            ++rows;
            if (chunk.size() > (1 << 20)) {
                std::fwrite(chunk.data(), 1, chunk.size(), out);
                written += chunk.size();
                chunk.clear();
            }
        }
        std::fwrite(chunk.data(), 1, chunk.size(), out);
        std::fclose(out);
    }
    double load = 0, paint = 0;
    for (auto _ : state) {
        App("bench_scope");
        const auto start = Clock::now();
        PlotModel model({}, 10);
        std::vector<std::string> problems;
        std::string error;
        if (!LoadRecording(file, model, problems, error)) state.SkipWithError(error.c_str());
        load = Seconds(Clock::now() - start);
        ScopeSource source;
        source.file = QString::fromStdString(file);
        ScopeWindow window(model, source);
        window.resize(1200, 700);
        window.show();
        window.chart()->repaint();
        paint = Seconds(Clock::now() - start) - load;
    }
    ::unlink(file.c_str());
    state.counters["rows"] = static_cast<double>(rows);
    state.counters["markers"] = static_cast<double>(markers);
    state.counters["load_s"] = load;
    state.counters["first_paint_s"] = load + paint;
}
BENCHMARK(OpenLargeRecording)->Arg(1024)->Iterations(1)->Unit(benchmark::kMillisecond);

void PanResponses(benchmark::State& state) {
    App("bench_scope");
    const auto recording = [] {
        auto m = std::make_unique<PlotModel>(Retention{}, 10);
        const auto add = [&](double t, Side from, const std::string& text) {
            const std::string f = poise::EncodeFrame(text);
            Record r;
            r.Time = t;
            r.From = from;
            r.Bytes = f.substr(0, f.size() - 1);
            m->Add(r);
        };
        double angle = 0, target = 0;
        for (int i = 0; i < 60000; ++i) {
            const double t = i * 0.01;
            if (i % 200 == 100) {
                target = (i / 200) % 2 ? 3 : -3;
                add(t, Side::Console, "A1/" + std::to_string(static_cast<int>(target)));
            }
            angle += (target - angle) * 0.05;
            add(t, Side::Vehicle, "01/" + std::to_string(angle));
        }
        return m;
    };
    std::vector<std::unique_ptr<PlotModel>> models;
    for (std::int64_t i = 0; i < state.range(0); ++i)
        models.push_back(recording());
    ScopeSource source;
    source.file = "0.csv";
    for (std::size_t i = 1; i < models.size(); ++i)
        source.others.emplace_back(QStringLiteral("%1.csv").arg(i), models[i].get());
    ScopeWindow window(*models[0], source);
    window.resize(1200, 700);
    window.show();
    window.responsesCode()->setCurrentIndex(window.responsesCode()->findData("A1"));
    models[0]->SetView(300, 310);
    double step = 1;
    for (auto _ : state) {
        models[0]->Pan(step);
        step = -step;
        window.measureResponses();
    }
}
BENCHMARK(PanResponses)->Arg(1)->Arg(3)->Unit(benchmark::kMicrosecond);

// poise-sim reporting every 10 ms through an in-process relay, and a console stand-in that asks
// for that interval and then only reads. `draw` builds the window under test from the model and
// the inbox and gives its count of frames drawn.
template <typename Build> void MeasureWindow(benchmark::State& state, Build build) {
    const auto span = std::chrono::seconds(state.range(0));
    double cpu = 0, gui = 0, relayCpu = 0, frames = 0, lines = 0;
    for (auto _ : state) {
        App("bench_scope");
        poise::test::SimProcess sim;
        PlotModel model(Retention{600, 1 << 18}, 10);
        Inbox inbox;
        std::atomic<std::uint64_t> passed{0};
        const auto start = Clock::now();
        Relay relay({kLoopback, static_cast<std::uint16_t>(sim.Port())}, {kLoopback, 0}, start,
                    [&](std::vector<Record>& batch) {
                        passed += batch.size();
                        inbox.Put(batch);
                    });
        bool inUse = false;
        relay.Listen(inUse);
        relay.Start();
        std::atomic<bool> stop{false};
        std::atomic<double> standInCpu{0};
        const int commandsPerS = static_cast<int>(state.range(1));
        std::thread console([&] {
            const SocketHandle fd = ConnectTo(relay.Listening().Port);
            SendAll(fd, poise::EncodeFrame("F2/10"));
            char buf[65536];
            const double before = CpuSeconds(CLOCK_THREAD_CPUTIME_ID);
            // Commands in batches every 10 ms: each is a marker on the charts.
            const auto every = 10ms;
            const int perBatch = commandsPerS / 100;
            auto next = Clock::now();
            int n = 0;
            while (!stop) {
                if (perBatch > 0 && Clock::now() >= next) {
                    std::string batch;
                    for (int i = 0; i < perBatch; ++i, ++n)
                        batch += poise::EncodeFrame("A2/" + std::to_string(n % 200 - 100));
                    SendAll(fd, batch);
                    next += every;
                }
                if (net::WaitReadable(fd, perBatch > 0 ? 2 : 100) &&
                    ReceiveSome(fd, buf, sizeof buf, 0) == 0)
                    break;
            }
            standInCpu = CpuSeconds(CLOCK_THREAD_CPUTIME_ID) - before;
            net::Close(fd);
        });
        auto window = build(model, inbox, [start] { return Seconds(Clock::now() - start); });
        window.first->resize(1200, 760);
        window.first->show();
        double cpu0 = 0, gui0 = 0, relay0 = 0, frames0 = 0, lines0 = 0;
        QTimer::singleShot(2s, [&] { // settled: the charts hold a couple of seconds already
            cpu0 = CpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
            gui0 = CpuSeconds(CLOCK_THREAD_CPUTIME_ID);
            relay0 = RelayThreadSeconds();
            frames0 = static_cast<double>(window.second());
            lines0 = static_cast<double>(passed);
        });
        QTimer::singleShot(2s + span, [&] {
            cpu = CpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - cpu0;
            gui = CpuSeconds(CLOCK_THREAD_CPUTIME_ID) - gui0;
            relayCpu = RelayThreadSeconds() - relay0;
            frames = static_cast<double>(window.second()) - frames0;
            lines = static_cast<double>(passed) - lines0;
            QApplication::quit();
        });
        QApplication::exec();
        stop = true;
        console.join();
        relay.Stop();
        cpu -= standInCpu;
        delete window.first;
    }
    const double s = static_cast<double>(span.count());
    state.counters["cpu_percent_of_a_core"] = 100 * cpu / s;
    state.counters["window_thread_percent"] = 100 * gui / s;
    state.counters["relay_thread_percent"] = 100 * relayCpu / s;
    state.counters["frames_per_s"] = frames / s;
    state.counters["lines_per_s"] = lines / s;
    state.counters["markers_per_s"] = static_cast<double>(state.range(1));
}

void WindowCpu(benchmark::State& state) {
    MeasureWindow(state, [](PlotModel& model, Inbox& inbox, std::function<double()> now) {
        ScopeSource source;
        source.inbox = &inbox;
        source.now = std::move(now);
        auto* w = new ScopeWindow(model, source);
        return std::make_pair(static_cast<QWidget*>(w), std::function<std::uint64_t()>([w] {
                                  return w->chart()->framesPainted();
                              }));
    });
}
// Telemetry alone, and with 1,000 console commands a second.
BENCHMARK(WindowCpu)->Args({10, 0})->Args({10, 1000})->Iterations(1)->Unit(benchmark::kMillisecond);

#ifdef POISE_BENCH_QT_CHARTS
// The same charts through Qt Charts: a chart per group, a series per channel, all of each
// series' samples in the window handed over every frame, axes set from the model.
class ChartsWindow : public QWidget {
  public:
    ChartsWindow(PlotModel& model, Inbox& inbox, std::function<double()> now)
        : m_model(model), m_inbox(inbox), m_now(std::move(now)) {
        auto* layout = new QVBoxLayout(this);
        const auto channels = Channels();
        for (std::size_t g = 0; g < Groups().size(); ++g) {
            auto* chart = new QChart;
            chart->legend()->setVisible(true);
            chart->setTitle(QString::fromUtf8(Groups()[g].Title.data()));
            auto* x = new QValueAxis;
            auto* y = new QValueAxis;
            chart->addAxis(x, Qt::AlignBottom);
            chart->addAxis(y, Qt::AlignLeft);
            for (std::size_t c = 0; c < channels.size(); ++c) {
                if (channels[c].Group != g) continue;
                auto* series = new QLineSeries;
                series->setName(QString::fromStdString(channels[c].Caption));
                // The same thin line as the strips, Qt Charts' cheapest.
                series->setPen(QPen(StripChart::seriesColour(m_model, c), 0));
                chart->addSeries(series);
                series->attachAxis(x);
                series->attachAxis(y);
                m_series.push_back({c, series});
            }
            m_axes.push_back({g, x, y});
            auto* view = new QChartView(chart);
            layout->addWidget(view);
        }
        connect(&m_timer, &QTimer::timeout, this, [this] { frame(); });
        m_timer.start(33);
    }
    std::uint64_t frames() const { return m_frames; }

  private:
    void frame() {
        m_inbox.Take(m_taken);
        for (const Record& r : m_taken)
            m_model.Add(r);
        const auto [t0, t1] = m_model.View(m_now());
        QList<QPointF> points;
        for (auto& [c, series] : m_series) {
            points.clear();
            for (const Sample& s : m_model.SamplesIn(c, t0, t1))
                points.append(QPointF(s.Time, s.Value));
            series->replace(points);
        }
        for (auto& a : m_axes) {
            a.x->setRange(t0, t1);
            if (const auto r = m_model.Range(a.group, t0, t1)) a.y->setRange(r->first, r->second);
        }
        ++m_frames;
    }

    struct Axes {
        std::size_t group;
        QValueAxis *x, *y;
    };
    PlotModel& m_model;
    Inbox& m_inbox;
    std::function<double()> m_now;
    QTimer m_timer;
    std::vector<Record> m_taken;
    std::vector<std::pair<std::size_t, QLineSeries*>> m_series;
    std::vector<Axes> m_axes;
    std::uint64_t m_frames = 0;
};

void QtChartsCpu(benchmark::State& state) {
    MeasureWindow(state, [](PlotModel& model, Inbox& inbox, std::function<double()> now) {
        auto* w = new ChartsWindow(model, inbox, std::move(now));
        return std::make_pair(static_cast<QWidget*>(w),
                              std::function<std::uint64_t()>([w] { return w->frames(); }));
    });
}
BENCHMARK(QtChartsCpu)->Args({10, 0})->Iterations(1)->Unit(benchmark::kMillisecond);
#endif

} // namespace
