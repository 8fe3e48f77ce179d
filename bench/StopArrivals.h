#pragma once
// The vehicle's side of the stop benchmarks: reads what the console sends and tells when each
// "A0/0" arrived, until `done` or the end of the stream. Toolkit-free, for both windows' runs.
#include "link/Frame.h"
#include "platform/Socket.h"

#include <atomic>
#include <chrono>
#include <exception>
#include <string>

namespace poise::bench {

template <class Arrived>
void WatchStops(net::SocketHandle s, const std::atomic<bool>& done, Arrived arrived) {
    const std::string stop = EncodeFrame("A0/0");
    std::string pending;
    char buf[4096];
    while (!done) {
        if (!net::WaitReadable(s, 20)) continue;
        std::size_t n = 0;
        try {
            n = net::Receive(s, buf, sizeof buf);
        } catch (const std::exception&) {
            break;
        }
        if (n == 0) break;
        const auto now = std::chrono::steady_clock::now();
        pending.append(buf, n);
        for (std::size_t at; (at = pending.find(stop)) != std::string::npos;) {
            pending.erase(0, at + stop.size());
            arrived(now);
        }
        // Only the last few bytes can be the start of a stop still on its way.
        if (pending.size() > stop.size()) pending.erase(0, pending.size() - stop.size());
    }
}

// How many stops `bytes` holds.
inline std::size_t CountStops(const std::string& bytes) {
    const std::string stop = EncodeFrame("A0/0");
    std::size_t n = 0;
    for (std::size_t at = 0; (at = bytes.find(stop, at)) != std::string::npos; ++at)
        ++n;
    return n;
}

} // namespace poise::bench
