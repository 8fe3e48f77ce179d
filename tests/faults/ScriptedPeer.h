#pragma once
// A stand-in vehicle on loopback for the fault tests. It listens on 127.0.0.1 at a port the
// system picks and, on a thread of its own, accepts the console's connections one after the
// other and plays a script on each: writes in chosen pieces with chosen gaps, an orderly close
// or a reset. Every wait in it is bounded, and destroying it ends the thread.
#include "LoopbackPeer.h"
#include "platform/Socket.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

namespace poise::faults {

using test::UnusedPort; // a loopback port on which nothing listens

using namespace std::chrono_literals;

// One accepted connection, used from the script on the peer's thread. Every wait in it ends
// within 50 ms of a stop.
class PeerConnection {
  public:
    PeerConnection(net::SocketHandle s, const std::atomic<bool>& stop) : s_(s), stop_(stop) {}
    ~PeerConnection();
    PeerConnection(const PeerConnection&) = delete;
    PeerConnection& operator=(const PeerConnection&) = delete;

    // Every byte, in pieces of `piece` bytes (0: all in one), sleeping `gap` between pieces.
    // False once the console has closed or reset the connection, or the peer is stopping.
    bool Write(std::string_view bytes, std::size_t piece = 0, std::chrono::milliseconds gap = 0ms);
    // Sends each write at once instead of holding small ones back.
    void NoDelay();
    // Waits until the console's system has acknowledged every byte written, so that a reset
    // that follows cannot take back what was sent before it. False where the system cannot
    // tell.
    bool WaitSent(std::chrono::milliseconds limit = 10s);
    // Reads and discards until the console closes its side in order; false after a reset or
    // when it did not close in time.
    bool WaitConsoleClose(std::chrono::milliseconds limit = 10s);
    void CloseOrderly();
    // Closes with RST (linger on, zero time).
    void Reset();

  private:
    net::SocketHandle s_;
    const std::atomic<bool>& stop_;
};

class ScriptedPeer {
  public:
    // The script runs once for each of `connections` connections, given the connection and its
    // number from 0. A connection the script leaves open is closed in order after it.
    using Script = std::function<void(PeerConnection&, int)>;

    explicit ScriptedPeer(Script script, int connections = 1);
    ~ScriptedPeer();
    ScriptedPeer(const ScriptedPeer&) = delete;
    ScriptedPeer& operator=(const ScriptedPeer&) = delete;

    int Port() const { return port_; }
    // True once every script has run to its end.
    bool WaitDone(std::chrono::milliseconds limit = 10s);
    int Accepted() const { return accepted_; }

  private:
    void Run();

    Script script_;
    int connections_;
    net::SocketHandle listener_ = net::kNoSocket;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<int> accepted_{0};
    std::mutex mutex_;
    std::condition_variable doneChanged_;
    bool done_ = false;
    std::thread thread_;
};

} // namespace poise::faults
