#pragma once
// The vehicle's end of the link for tests: a listener on 127.0.0.1 at an ephemeral port that
// accepts one connection and reads what the console wrote, each wait bounded by a poll.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace poise::drivetest {

class LoopbackPeer {
  public:
    using Ms = std::chrono::milliseconds;
    static constexpr Ms kWait{5000};

    LoopbackPeer();
    ~LoopbackPeer();
    LoopbackPeer(const LoopbackPeer&) = delete;
    LoopbackPeer& operator=(const LoopbackPeer&) = delete;

    std::uint16_t Port() const { return port_; }
    // Takes the console's connection; false when none came in time.
    bool Accept(Ms wait = kWait);
    // Reads until `n` bytes have come since the last take, the console closed, or time ran out;
    // returns everything read so far and keeps nothing back.
    std::string Take(std::size_t n, Ms wait = kWait);
    // Reads until the received bytes end with `marker`; returns them without it, or nothing
    // when the marker did not come in time. A marker sent after an action shows that the action
    // itself sent nothing, without a timed wait.
    std::optional<std::string> TakeUntil(std::string_view marker, Ms wait = kWait);

  private:
    bool Fill(Ms wait, const auto& done);

    int listener_ = -1;
    int conn_ = -1;
    std::uint16_t port_ = 0;
    std::string received_;
};

} // namespace poise::drivetest
