#include "LoopbackPeer.h"

#include "link/Frame.h"

#include <algorithm>

namespace poise::test {

namespace {
using Clock = std::chrono::steady_clock;

int Left(Clock::time_point deadline) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    return static_cast<int>(std::max<long long>(0, left.count()));
}

// The next bytes within the wait; empty when none came or the stream ended or failed.
std::string ReceiveSome(net::SocketHandle s, Clock::time_point deadline, std::size_t most) {
    const int left = Left(deadline);
    if (left <= 0 || !net::WaitReadable(s, left)) return {};
    char buf[65536];
    try {
        return std::string(buf, net::Receive(s, buf, std::min(sizeof buf, most)));
    } catch (const std::exception&) {
        return {};
    }
}
} // namespace

net::SocketHandle ListenLoopback(int backlog, int& port) {
    const net::SocketHandle s = net::Listen(0x7F000001u, 0, backlog);
    port = net::LocalEndpoint(s).Port;
    return s;
}

void SendAll(net::SocketHandle s, std::string_view bytes) {
    while (!bytes.empty()) {
        const std::size_t n = net::TrySend(s, bytes.data(), bytes.size());
        if (n == 0) net::Wait(s, -1, true);
        bytes.remove_prefix(n);
    }
}

LoopbackPeer::LoopbackPeer(int backlog, int receiveBuffer) {
    listener_ = ListenLoopback(backlog, port_);
    // Set on the listener, so the accepted connection has it from its first segment on.
    if (receiveBuffer > 0) net::SetReceiveBuffer(listener_, receiveBuffer);
}

LoopbackPeer::~LoopbackPeer() {
    net::Close(conn_);
    net::Close(filler_);
    StopListening();
}

void LoopbackPeer::FillBacklog() {
    filler_ = net::OpenStream();
    net::Connect(filler_, 0x7F000001u, static_cast<std::uint16_t>(port_), 5000);
}

void LoopbackPeer::StopListening() {
    net::Close(listener_);
    listener_ = net::kNoSocket;
}

bool LoopbackPeer::Accept(std::chrono::milliseconds wait) {
    const auto deadline = Clock::now() + wait;
    do {
        if (!net::WaitReadable(listener_, Left(deadline))) return false;
        if (const net::SocketHandle s = net::Accept(listener_); s != net::kNoSocket) {
            net::Close(conn_);
            conn_ = s;
            return true;
        }
    } while (Clock::now() < deadline);
    return false;
}

void LoopbackPeer::Send(const std::string& bytes) {
    SendAll(conn_, bytes);
}

void LoopbackPeer::SendFrame(const std::string& text) {
    Send(EncodeFrame(text));
}

std::string LoopbackPeer::Read(std::size_t count, std::chrono::milliseconds wait) {
    std::string got = pending_.substr(0, count);
    pending_.erase(0, got.size());
    const auto deadline = Clock::now() + wait;
    while (got.size() < count) {
        const std::string some = ReceiveSome(conn_, deadline, count - got.size());
        if (some.empty()) break;
        got += some;
    }
    return got;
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
        const std::string some = ReceiveSome(conn_, deadline, 65536);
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
    const auto deadline = Clock::now() + wait;
    char buf[65536];
    for (;;) {
        const int left = Left(deadline);
        if (left <= 0 || !net::WaitReadable(conn_, left)) return out;
        std::size_t n = 0;
        try {
            n = net::Receive(conn_, buf, sizeof buf);
        } catch (const std::exception&) {
            return out;
        }
        if (n == 0) {
            out.orderly = true;
            return out;
        }
        out.bytes.append(buf, n);
    }
}

bool LoopbackPeer::Quiet(std::chrono::milliseconds wait) {
    return !net::WaitReadable(conn_, static_cast<int>(wait.count()));
}

void LoopbackPeer::CloseOrderly() {
    net::ShutdownSend(conn_);
    net::Close(conn_);
    conn_ = net::kNoSocket;
}

void LoopbackPeer::Reset() {
    net::Abort(conn_);
    conn_ = net::kNoSocket;
}

int UnusedPort() {
    int port = 0;
    net::Close(ListenLoopback(1, port));
    return port;
}

} // namespace poise::test
