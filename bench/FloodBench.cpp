// A gigabyte of valid telemetry through the real TCP path: a loopback peer writes as fast as it
// can while ticks of TimerTimer route everything into the in-memory window, back to back (the
// worst case for a tick). Reports the growth of resident memory over the flood and the longest
// tick.
#include "ScriptedPeer.h"

#include "MemoryWindow.h"
#include "Unit1.h"
#include "link/Frame.h"
#include "platform/Exceptions.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <unistd.h>

namespace poise::bench {
namespace {

double ResidentMiB() {
    long pages = 0, resident = 0;
    if (std::FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(f);
    }
    return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) /
           (1024.0 * 1024.0);
}

void FloodIntoWindow(benchmark::State& state) {
    const std::size_t total = static_cast<std::size_t>(state.range(0)) << 20;
    // One mebibyte of box telemetry, written over and over.
    std::string block;
    for (int n = 0; block.size() < (1u << 20); ++n) {
        static const char* const kCodes[] = {"01", "02", "03", "04", "05", "06", "13", "14",
                                             "15", "16", "17", "00", "10", "11", "12", "81"};
        block += EncodeFrame(std::string(kCodes[n % 16]) + "/" + std::to_string(n % 4000 - 2000));
    }
    for (auto _ : state) {
        state.PauseTiming();
        MemoryWindow window;
        TForm1 form(window);
        std::size_t written = 0;
        faults::ScriptedPeer peer([&](faults::PeerConnection& conn, int) {
            while (written < total && conn.Write(block))
                written += block.size();
        });
        window.SetText(Cid::EditIP, "127.0.0.1");
        window.SetText(Cid::EditPort, std::to_string(peer.Port()));
        form.TryConnect();
        if (!form.IsLinkUp()) {
            state.SkipWithError("no connection");
            break;
        }
        // Warm up the buffers and the window's texts before taking the baseline.
        for (int i = 0; i < 50; ++i)
            form.TimerTimer(Cid::Timer);
        const double baseline = ResidentMiB();
        double peak = baseline;
        double longest = 0;
        std::int64_t ticks = 0;
        state.ResumeTiming();
        while (form.IsLinkUp()) {
            const auto start = std::chrono::steady_clock::now();
            try {
                form.TimerTimer(Cid::Timer);
            } catch (const EIdConnClosedGracefully&) {
            }
            const std::chrono::duration<double, std::milli> took =
                std::chrono::steady_clock::now() - start;
            longest = std::max(longest, took.count());
            if (++ticks % 64 == 0) peak = std::max(peak, ResidentMiB());
        }
        state.PauseTiming();
        peak = std::max(peak, ResidentMiB());
        peer.WaitDone();
        if (written < total) state.SkipWithError("the flood ended early");
        state.counters["rss_growth_MiB"] = peak - baseline;
        state.counters["longest_tick_ms"] = longest;
        state.counters["ticks"] = static_cast<double>(ticks);
        state.SetBytesProcessed(static_cast<std::int64_t>(written));
        state.ResumeTiming();
    }
}

BENCHMARK(FloodIntoWindow)->Arg(1024)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace
} // namespace poise::bench
