/*
 * Gives a test a real TCP endpoint without a second thread: the constructor listens, Accept takes
 * the pending connection, and Take and TakeUntil both collect bytes through Fill and then empty
 * the shared buffer. Accept must succeed before a read, since Fill gives up at once without a
 * connection.
 */
#include "LoopbackPeer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <utility>

namespace poise::drivetest {

namespace {
using Clock = std::chrono::steady_clock;

// Polls `fd` until it is readable or the deadline passes.
bool WaitReadable(int fd, Clock::time_point deadline) {
    for (;;) {
        // Recomputed on each round, so an interrupted poll cannot extend the wait. The check below
        // also keeps a negative timeout, which means forever, from reaching poll.
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) return false;
        pollfd p{fd, POLLIN, 0};
        const int r = ::poll(&p, 1, static_cast<int>(left.count()));
        if (r > 0) return true;
        if (r < 0 && errno != EINTR) return false;
    }
}
} // namespace

LoopbackPeer::LoopbackPeer() {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener_ < 0) throw std::runtime_error("socket");
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    socklen_t len = sizeof addr;
    // The backlog lets the kernel complete a client's connect before Accept runs, so one thread
    // can do both in turn.
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) < 0 ||
        ::listen(listener_, 1) < 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len) < 0) {
        ::close(listener_);
        // A throwing constructor gets no destructor call, hence the explicit close above.
        throw std::runtime_error("bind/listen");
    }
    port_ = ntohs(addr.sin_port);
}

LoopbackPeer::~LoopbackPeer() {
    if (conn_ >= 0) ::close(conn_);
    if (listener_ >= 0) ::close(listener_);
}

bool LoopbackPeer::Accept(Ms wait) {
    if (!WaitReadable(listener_, Clock::now() + wait)) return false;
    conn_ = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    return conn_ >= 0;
}

bool LoopbackPeer::Fill(Ms wait, const auto& done) {
    const auto deadline = Clock::now() + wait;
    while (!done()) {
        if (conn_ < 0 || !WaitReadable(conn_, deadline)) return false;
        char buf[4096];
        const ssize_t n = ::recv(conn_, buf, sizeof buf, 0);
        if (n < 0 && errno == EINTR) continue;
        // Zero means the other end closed; bytes read earlier stay in the buffer.
        if (n <= 0) return false;
        received_.append(buf, static_cast<std::size_t>(n));
    }
    return true;
}

std::string LoopbackPeer::Take(std::size_t n, Ms wait) {
    Fill(wait, [&] { return received_.size() >= n; });
    return std::exchange(received_, {});
}

std::optional<std::string> LoopbackPeer::TakeUntil(std::string_view marker, Ms wait) {
    // The marker must be the very end of the buffer; bytes arriving behind it in the same read
    // would keep this waiting.
    const bool found = Fill(wait, [&] { return std::string_view(received_).ends_with(marker); });
    std::string all = std::exchange(received_, {});
    if (!found) return std::nullopt;
    all.resize(all.size() - marker.size());
    return all;
}

} // namespace poise::drivetest
