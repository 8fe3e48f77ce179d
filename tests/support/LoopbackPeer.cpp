#include "LoopbackPeer.h"

#include "link/Frame.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace poise::test {

namespace {
using Clock = std::chrono::steady_clock;

// Rounds up, so 0.4 ms left still waits 1 ms instead of spinning. A deadline in the past gives 0
// and not a negative number, since SendAll uses -1 for a wait without limit.
int Left(Clock::time_point deadline) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    return static_cast<int>(std::max<long long>(0, left.count()));
}

} // namespace

net::SocketHandle ListenLoopback(int backlog, int& port) {
    // Port 0 lets the system choose, so the number is known only once it is read back from the
    // socket.
    const net::SocketHandle s = net::Listen(0x7F000001u, 0, backlog);
    port = net::LocalEndpoint(s).Port;
    return s;
}

void SendAll(net::SocketHandle s, std::string_view bytes) {
    while (!bytes.empty()) {
        const std::size_t n = net::TrySend(s, bytes.data(), bytes.size());
        // Zero bytes taken means there is no room; this waits without limit, and the loop then
        // tries the same bytes again.
        if (n == 0) net::Wait(s, -1, true);
        bytes.remove_prefix(n);
    }
}

Stream::Stream(Stream&& other) noexcept : s_(std::exchange(other.s_, net::kNoSocket)) {}

Stream& Stream::operator=(Stream&& other) noexcept {
    if (this != &other) {
        net::Close(s_);
        s_ = std::exchange(other.s_, net::kNoSocket);
    }
    return *this;
}

Stream Stream::Connect(int port) {
    Stream out(net::OpenStream());
    try {
        net::Connect(out.s_, 0x7F000001u, static_cast<std::uint16_t>(port), 5000);
    } catch (const std::exception& e) {
        throw std::runtime_error("cannot connect to 127.0.0.1:" + std::to_string(port) + ": " +
                                 e.what());
    }
    return out;
}

Stream Stream::Accept(net::SocketHandle listener, std::chrono::milliseconds wait) {
    const auto deadline = Clock::now() + wait;
    do {
        if (!net::WaitReadable(listener, Left(deadline))) break;
        if (const net::SocketHandle s = net::Accept(listener); s != net::kNoSocket)
            return Stream(s);
    } while (Clock::now() < deadline);
    return Stream();
}

void Stream::Send(std::string_view bytes) {
    SendAll(s_, bytes);
}

void Stream::ShutdownSend() {
    net::ShutdownSend(s_);
}

void Stream::Reset() {
    net::Abort(s_);
    s_ = net::kNoSocket;
}

std::string Stream::Some(std::size_t most, Clock::time_point deadline) {
    const int left = Left(deadline);
    if (left <= 0 || !net::WaitReadable(s_, left)) return {};
    char buf[65536];
    try {
        return std::string(buf, net::Receive(s_, buf, std::min(sizeof buf, most)));
    } catch (const std::exception&) {
        return {};
    }
}

std::string Stream::Read(std::size_t count, std::chrono::milliseconds wait) {
    const auto deadline = Clock::now() + wait;
    std::string got;
    while (got.size() < count) {
        const std::string some = Some(count - got.size(), deadline);
        if (some.empty()) break;
        got += some;
    }
    return got;
}

std::string Stream::ReadToEnd(Ending& how, std::chrono::milliseconds wait) {
    const auto deadline = Clock::now() + wait;
    std::string got;
    char buf[65536];
    how = Ending::Open;
    for (;;) {
        const int left = Left(deadline);
        if (left <= 0 || !net::WaitReadable(s_, left)) return got;
        std::size_t n = 0;
        try {
            n = net::Receive(s_, buf, sizeof buf);
        } catch (const std::exception&) {
            how = Ending::Reset;
            return got;
        }
        if (n == 0) {
            how = Ending::Closed;
            return got;
        }
        got.append(buf, n);
    }
}

bool Stream::Quiet(std::chrono::milliseconds wait) {
    return !net::WaitReadable(s_, static_cast<int>(wait.count()));
}

const char* ToString(Stream::Ending e) {
    switch (e) {
    case Stream::Ending::Open:
        return "still open";
    case Stream::Ending::Closed:
        return "closed in order";
    case Stream::Ending::Reset:
        return "reset";
    }
    return "?";
}

LoopbackPeer::LoopbackPeer(int backlog, int receiveBuffer) {
    listener_ = ListenLoopback(backlog, port_);
    // Set on the listener, so the accepted connection has it from its first segment on.
    if (receiveBuffer > 0) net::SetReceiveBuffer(listener_, receiveBuffer);
}

LoopbackPeer::~LoopbackPeer() {
    StopListening();
}

void LoopbackPeer::FillBacklog() {
    filler_ = test::Stream::Connect(port_);
}

void LoopbackPeer::StopListening() {
    net::Close(listener_);
    // Cleared so that the destructor does not close a handle whose number may by then belong to
    // another socket.
    listener_ = net::kNoSocket;
}

bool LoopbackPeer::Accept(std::chrono::milliseconds wait) {
    test::Stream s = test::Stream::Accept(listener_, wait);
    if (!s.Valid()) return false;
    conn_ = std::move(s);
    return true;
}

void LoopbackPeer::Send(const std::string& bytes) {
    conn_.Send(bytes);
}

void LoopbackPeer::SendFrame(const std::string& text) {
    Send(EncodeFrame(text));
}

std::string LoopbackPeer::Read(std::size_t count, std::chrono::milliseconds wait) {
    std::string got = pending_.substr(0, count);
    pending_.erase(0, got.size());
    return got + conn_.Read(count - got.size(), wait);
}

std::optional<std::string> LoopbackPeer::TakeUntil(std::string_view marker,
                                                   std::chrono::milliseconds wait) {
    const auto deadline = Clock::now() + wait;
    for (;;) {
        if (const auto at = pending_.find(marker); at != std::string::npos) {
            std::string before = pending_.substr(0, at);
            pending_.erase(0, at + marker.size());
            return before;
        }
        const std::string some = conn_.Some(65536, deadline);
        if (some.empty()) return std::nullopt;
        pending_ += some;
    }
}

bool LoopbackPeer::SeesOrderlyClose(std::chrono::milliseconds wait) {
    return ReadToEnd(wait).orderly;
}

LoopbackPeer::Stream LoopbackPeer::ReadToEnd(std::chrono::milliseconds wait) {
    Stream out;
    out.bytes.swap(pending_);
    test::Stream::Ending how{};
    out.bytes += conn_.ReadToEnd(how, wait);
    out.orderly = how == test::Stream::Ending::Closed;
    return out;
}

bool LoopbackPeer::Quiet(std::chrono::milliseconds wait) {
    return conn_.Quiet(wait);
}

void LoopbackPeer::CloseOrderly() {
    conn_.ShutdownSend();
    conn_ = test::Stream();
}

void LoopbackPeer::Reset() {
    conn_.Reset();
}

int UnusedPort() {
    int port = 0;
    // Nothing holds the port once this returns, so use it soon after.
    net::Close(ListenLoopback(1, port));
    return port;
}

} // namespace poise::test
