// The receive path over lines already waiting: ReadFrame against a plain memchr split of the
// same bytes, at 10^4 to 10^6 waiting lines (the cost per line must not grow with them), and
// TimerTimer's routing into the in-memory window against the same drain without routing.
#include "MemorySource.h"

#include "MemoryWindow.h"
#include "Unit1.h"
#include "link/Frame.h"
#include "platform/Exceptions.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

namespace poise::bench {
namespace {

// Telemetry as the vehicle sends it: the codes of the numbered boxes with short signed values.
std::shared_ptr<const std::string> Telemetry(std::int64_t lines) {
    static const char* const kCodes[] = {"00", "01", "02", "03", "04", "05", "06", "07",
                                         "08", "09", "10", "11", "12", "13", "14", "15",
                                         "16", "17", "81", "21", "22", "23", "31", "41"};
    auto bytes = std::make_shared<std::string>();
    for (std::int64_t n = 0; n < lines; ++n) {
        const char* code = kCodes[n % std::size(kCodes)];
        bytes->append(EncodeFrame(std::string(code) + "/" + std::to_string(n % 2000 - 1000) + "." +
                                  std::to_string(n % 100)));
    }
    return bytes;
}

void ReadFrameBuffered(benchmark::State& state) {
    const std::int64_t lines = state.range(0);
    const auto bytes = Telemetry(lines);
    MemoryWindow window;
    TForm1 form(window);
    for (auto _ : state) {
        form.TCPClient.ConnectTo(std::make_unique<MemorySource>(bytes));
        for (std::int64_t n = 0; n < lines; ++n) {
            Text item = form.ReadFrame();
            if (item.empty()) state.SkipWithError("a line was lost");
            benchmark::DoNotOptimize(item);
        }
    }
    state.SetItemsProcessed(state.iterations() * lines);
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes->size()));
}

void LineReaderDecode(benchmark::State& state) {
    const std::int64_t lines = state.range(0);
    const auto bytes = Telemetry(lines);
    LineReader reader;
    for (auto _ : state) {
        reader.Clear();
        MemorySource source(bytes);
        Text line;
        for (std::int64_t n = 0; n < lines; ++n) {
            reader.ReadLn(source, '\n', 5, line);
            auto item = DecodeLine(line);
            if (!item) state.SkipWithError("a line was rejected");
            benchmark::DoNotOptimize(item);
        }
    }
    state.SetItemsProcessed(state.iterations() * lines);
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes->size()));
}

// The floor: find each LF with memchr and look at the line once.
void MemchrSplit(benchmark::State& state) {
    const std::int64_t lines = state.range(0);
    const auto bytes = Telemetry(lines);
    for (auto _ : state) {
        const char* p = bytes->data();
        const char* end = p + bytes->size();
        std::int64_t found = 0;
        while (p < end) {
            const auto* lf = static_cast<const char*>(std::memchr(p, '\n', end - p));
            if (!lf) break;
            std::string_view line(p, lf - p);
            benchmark::DoNotOptimize(line);
            ++found;
            p = lf + 1;
        }
        if (found != lines) state.SkipWithError("miscounted");
    }
    state.SetItemsProcessed(state.iterations() * lines);
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes->size()));
}

// The same split, each line copied into a text of its own, as any reader that hands out texts
// must do at least once.
void MemchrSplitToText(benchmark::State& state) {
    const std::int64_t lines = state.range(0);
    const auto bytes = Telemetry(lines);
    for (auto _ : state) {
        const char* p = bytes->data();
        const char* end = p + bytes->size();
        while (p < end) {
            const auto* lf = static_cast<const char*>(std::memchr(p, '\n', end - p));
            if (!lf) break;
            Text line(p, lf - p);
            benchmark::DoNotOptimize(line);
            p = lf + 1;
        }
    }
    state.SetItemsProcessed(state.iterations() * lines);
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes->size()));
}

constexpr std::int64_t kRouted = 100000;

// Ticks until the source ends: every item goes to its box.
void TimerTimerRouting(benchmark::State& state) {
    const auto bytes = Telemetry(kRouted);
    MemoryWindow window;
    TForm1 form(window);
    std::int64_t ticks = 0;
    for (auto _ : state) {
        form.TCPClient.ConnectTo(std::make_unique<MemorySource>(bytes));
        while (form.IsLinkUp()) {
            try {
                form.TimerTimer(Cid::Timer);
            } catch (const EIdConnClosedGracefully&) {
            }
            ++ticks;
        }
    }
    if (window.GetText(Cid::Edit01).empty()) state.SkipWithError("nothing routed");
    state.SetItemsProcessed(state.iterations() * kRouted);
    state.counters["items_per_tick"] =
        benchmark::Counter(static_cast<double>(state.iterations() * kRouted) / ticks);
}

// The same drain, the items dropped.
void DrainWithoutRouting(benchmark::State& state) {
    const auto bytes = Telemetry(kRouted);
    MemoryWindow window;
    TForm1 form(window);
    for (auto _ : state) {
        form.TCPClient.ConnectTo(std::make_unique<MemorySource>(bytes));
        try {
            while (form.IsLinkUp())
                benchmark::DoNotOptimize(form.ReadFrame());
        } catch (const EIdConnClosedGracefully&) {
        }
    }
    state.SetItemsProcessed(state.iterations() * kRouted);
}

BENCHMARK(ReadFrameBuffered)->RangeMultiplier(10)->Range(10000, 1000000);
BENCHMARK(LineReaderDecode)->RangeMultiplier(10)->Range(10000, 1000000);
BENCHMARK(MemchrSplit)->RangeMultiplier(10)->Range(10000, 1000000);
BENCHMARK(MemchrSplitToText)->RangeMultiplier(10)->Range(10000, 1000000);
BENCHMARK(TimerTimerRouting);
BENCHMARK(DrainWithoutRouting);

} // namespace
} // namespace poise::bench
