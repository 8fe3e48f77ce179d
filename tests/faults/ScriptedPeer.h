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
    // `awaitConnect` returns once the console's connect for this connection has returned.
    PeerConnection(net::SocketHandle s, const std::atomic<bool>& stop,
                   std::function<void()> awaitConnect)
        : s_(s), stop_(stop), awaitConnect_(std::move(awaitConnect)) {}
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
    // Closes with RST (linger on, zero time), but not before the console's connect has
    // returned: a reset that comes first fails the connect itself instead of the link.
    void Reset();

  private:
    net::SocketHandle s_;
    const std::atomic<bool>& stop_;
    std::function<void()> awaitConnect_;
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
    // The test tells that the console's connect has returned; a reset waits for it (at most
    // 10 s), as the system may complete the connection long before the console looks.
    void ConsoleConnected();
    // True once every script has run to its end.
    bool WaitDone(std::chrono::milliseconds limit = 10s);
    int Accepted() const { return accepted_; }

  private:
    void Run();
    void AwaitConsoleConnects(int count);

    Script script_;
    int connections_;
    net::SocketHandle listener_ = net::kNoSocket;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<int> accepted_{0};
    std::mutex mutex_;
    std::condition_variable doneChanged_;
    bool done_ = false;
    std::condition_variable connectsChanged_;
    int consoleConnects_ = 0;
    std::thread thread_;
};

} // namespace poise::faults
