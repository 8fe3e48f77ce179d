/*
 * Plays a test's script against the console, on a thread started by the constructor. Run takes the
 * connections in turn: each is accepted, wrapped in a PeerConnection, handed to the script and
 * closed before the next accept. The flag stop_ is shared with the connections, and their wait
 * loops look at it again after short waits. The mutex covers the finished flag and the count of
 * console connects, through which the test's thread and this one meet. A test that resets a
 * connection calls ConsoleConnected first, or Reset sits out its time limit.
 */
#include "ScriptedPeer.h"

#include "LoopbackPeer.h"
#include "platform/Exceptions.h"

#include <optional>

namespace poise::faults {

namespace {
constexpr int kStopCheckMs = 50;
} // namespace

PeerConnection::~PeerConnection() {
    CloseOrderly();
}

bool PeerConnection::Write(std::string_view bytes, std::size_t piece,
                           std::chrono::milliseconds gap) {
    // 250 bytes in pieces of 100 go out as 100, 100 and 50. Empty input skips the loop and counts
    // as written.
    if (piece == 0) piece = bytes.size();
    bool first = true;
    try {
        while (!bytes.empty()) {
            if (stop_) return false;
            if (!first && gap.count() > 0) std::this_thread::sleep_for(gap); // the scripted gap
            first = false;
            std::string_view part = bytes.substr(0, piece);
            bytes.remove_prefix(part.size());
            while (!part.empty()) {
                if (stop_) return false;
                const std::size_t n = net::TrySend(s_, part.data(), part.size());
                // Nothing was taken, so the wait is cut into short turns; a console that stops
                // reading cannot hide a stop from this loop.
                if (n == 0) net::Wait(s_, kStopCheckMs, true);
                part.remove_prefix(n);
            }
        }
    } catch (const EIdSocketError&) {
        return false;
    }
    return true;
}

void PeerConnection::NoDelay() {
    net::SetNoDelay(s_);
}

bool PeerConnection::WaitSent(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        const std::optional<std::size_t> unacknowledged = net::Unacknowledged(s_);
        if (!unacknowledged) return false;
        if (*unacknowledged == 0) return true;
        if (stop_ || std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(1ms); // polling a system counter; nothing to wait on
    }
}

bool PeerConnection::WaitConsoleClose(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    char buffer[4096];
    try {
        while (!stop_ && std::chrono::steady_clock::now() < deadline) {
            if (!net::WaitReadable(s_, kStopCheckMs)) continue;
            if (net::Receive(s_, buffer, sizeof buffer) == 0) return true;
        }
    } catch (const EIdSocketError&) {
        // A reset, not a close in order.
    }
    return false;
}

void PeerConnection::CloseOrderly() {
    net::Close(s_);
    // Forgetting the handle keeps the destructor, which closes again, from hitting a number since
    // given to another socket.
    s_ = net::kNoSocket;
}

void PeerConnection::Reset() {
    awaitConnect_();
    net::Abort(s_);
    s_ = net::kNoSocket;
}

ScriptedPeer::ScriptedPeer(Script script, int connections)
    : script_(std::move(script)), connections_(connections) {
    // The port is known before the thread starts, so Port() needs no lock.
    listener_ = test::ListenLoopback(64, port_);
    thread_ = std::thread([this] { Run(); });
}

ScriptedPeer::~ScriptedPeer() {
    stop_ = true;
    thread_.join();
    // Run still uses the listener until the join returns.
    net::Close(listener_);
}

void ScriptedPeer::Run() {
    for (int i = 0; i < connections_ && !stop_; ++i) {
        net::SocketHandle s = net::kNoSocket;
        try {
            while (!stop_ && s == net::kNoSocket)
                if (net::WaitReadable(listener_, kStopCheckMs)) s = net::Accept(listener_);
        } catch (const EIdSocketError&) {
            break;
        }
        if (stop_) {
            net::Close(s);
            break;
        }
        ++accepted_;
        // Connection 0 needs one console connect before its reset, connection 1 needs two.
        PeerConnection conn(s, stop_, [this, i] { AwaitConsoleConnects(i + 1); });
        script_(conn, i);
    }
    std::lock_guard lock(mutex_);
    done_ = true;
    doneChanged_.notify_all();
}

void ScriptedPeer::ConsoleConnected() {
    std::lock_guard lock(mutex_);
    ++consoleConnects_;
    connectsChanged_.notify_all();
}

void ScriptedPeer::AwaitConsoleConnects(int count) {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    std::unique_lock lock(mutex_);
    // Setting stop_ notifies nobody, hence the short slices.
    while (consoleConnects_ < count && !stop_ && std::chrono::steady_clock::now() < deadline)
        connectsChanged_.wait_for(lock, std::chrono::milliseconds(kStopCheckMs));
}

bool ScriptedPeer::WaitDone(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    return doneChanged_.wait_for(lock, limit, [this] { return done_; });
}

} // namespace poise::faults
