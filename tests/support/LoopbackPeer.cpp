#include "LoopbackPeer.h"

#include "link/Frame.h"

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace poise::test {

namespace {
int WaitFor(int fd, short events, std::chrono::milliseconds wait) {
    pollfd p{fd, events, 0};
    const int rc = ::poll(&p, 1, static_cast<int>(wait.count()));
    return rc;
}

} // namespace

int ListenLoopback(int backlog, int& port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) throw std::runtime_error("socket");
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) < 0 ||
        ::listen(fd, backlog) < 0) {
        ::close(fd);
        throw std::runtime_error("bind/listen");
    }
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    port = ntohs(addr.sin_port);
    return fd;
}

LoopbackPeer::LoopbackPeer(int backlog, int receiveBuffer) {
    listener_ = ListenLoopback(backlog, port_);
    // Set on the listener, so the accepted connection has it from its first segment on.
    if (receiveBuffer > 0)
        ::setsockopt(listener_, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
}

LoopbackPeer::~LoopbackPeer() {
    if (conn_ >= 0) ::close(conn_);
    StopListening();
}

void LoopbackPeer::StopListening() {
    if (listener_ >= 0) ::close(listener_);
    listener_ = -1;
}

bool LoopbackPeer::Accept(std::chrono::milliseconds wait) {
    if (WaitFor(listener_, POLLIN, wait) <= 0) return false;
    const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) return false;
    if (conn_ >= 0) ::close(conn_);
    conn_ = fd;
    return true;
}

void LoopbackPeer::Send(const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::send(conn_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR) continue;
            throw std::runtime_error("peer send failed");
        }
        done += static_cast<std::size_t>(n);
    }
}

void LoopbackPeer::SendFrame(const std::string& text) {
    Send(EncodeFrame(text));
}

std::string LoopbackPeer::Read(std::size_t count, std::chrono::milliseconds wait) {
    std::string got = pending_.substr(0, count);
    pending_.erase(0, got.size());
    const auto deadline = std::chrono::steady_clock::now() + wait;
    char buf[65536];
    while (got.size() < count) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || WaitFor(conn_, POLLIN, left) <= 0) break;
        const ssize_t n = ::recv(conn_, buf, std::min(sizeof buf, count - got.size()), 0);
        if (n <= 0) break;
        got.append(buf, static_cast<std::size_t>(n));
    }
    return got;
}

std::optional<std::string> LoopbackPeer::TakeUntil(std::string_view marker,
                                                   std::chrono::milliseconds wait) {
    const auto deadline = std::chrono::steady_clock::now() + wait;
    char buf[65536];
    for (;;) {
        if (const auto at = pending_.find(marker); at != std::string::npos) {
            std::string before = pending_.substr(0, at);
            pending_.erase(0, at + marker.size());
            return before;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || WaitFor(conn_, POLLIN, left) <= 0) return std::nullopt;
        const ssize_t n = ::recv(conn_, buf, sizeof buf, 0);
        if (n <= 0) return std::nullopt;
        pending_.append(buf, static_cast<std::size_t>(n));
    }
}

bool LoopbackPeer::SeesOrderlyClose(std::chrono::milliseconds wait) {
    const auto deadline = std::chrono::steady_clock::now() + wait;
    char buf[4096];
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || WaitFor(conn_, POLLIN, left) <= 0) return false;
        const ssize_t n = ::recv(conn_, buf, sizeof buf, 0);
        if (n == 0) return true;
        if (n < 0) return false;
    }
}

LoopbackPeer::Stream LoopbackPeer::ReadToEnd(std::chrono::milliseconds wait) {
    Stream out;
    out.bytes.swap(pending_);
    const auto deadline = std::chrono::steady_clock::now() + wait;
    char buf[65536];
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || WaitFor(conn_, POLLIN, left) <= 0) return out;
        const ssize_t n = ::recv(conn_, buf, sizeof buf, 0);
        if (n == 0) out.orderly = true;
        if (n <= 0) return out;
        out.bytes.append(buf, static_cast<std::size_t>(n));
    }
}

bool LoopbackPeer::Quiet(std::chrono::milliseconds wait) {
    return WaitFor(conn_, POLLIN, wait) == 0;
}

void LoopbackPeer::CloseOrderly() {
    ::shutdown(conn_, SHUT_WR);
    ::close(conn_);
    conn_ = -1;
}

void LoopbackPeer::Reset() {
    linger l{1, 0};
    ::setsockopt(conn_, SOL_SOCKET, SO_LINGER, &l, sizeof l);
    ::close(conn_);
    conn_ = -1;
}

int UnusedPort() {
    int port = 0;
    const int fd = ListenLoopback(1, port);
    ::close(fd);
    return port;
}

} // namespace poise::test
