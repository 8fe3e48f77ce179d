#include "platform/Socket.h"

#include "platform/Exceptions.h"
#include "platform/SocketErrors.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <fcntl.h>
#include <linux/sockios.h>
#include <linux/tcp.h> // tcp_info as the running kernel fills it
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace poise::net {

namespace {

struct WinsockNumber {
    int errnoValue;
    int number;
};

// The console reports socket errors under the numbers and texts operators know from the
// platform it was designed for; anything else keeps the local number and text.
constexpr WinsockNumber kErrors[] = {
    {EINTR, 10004},      {EBADF, 10009},        {EACCES, 10013},      {EINVAL, 10022},
    {EMFILE, 10024},     {EWOULDBLOCK, 10035},  {EINPROGRESS, 10036}, {EALREADY, 10037},
    {ENOTSOCK, 10038},   {EMSGSIZE, 10040},     {EADDRINUSE, 10048},  {EADDRNOTAVAIL, 10049},
    {ENETDOWN, 10050},   {ENETUNREACH, 10051},  {ENETRESET, 10052},   {ECONNABORTED, 10053},
    {ECONNRESET, 10054}, {EPIPE, 10054},        {ENOBUFS, 10055},     {EISCONN, 10056},
    {ENOTCONN, 10057},   {ESHUTDOWN, 10058},    {ETIMEDOUT, 10060},   {ECONNREFUSED, 10061},
    {EHOSTDOWN, 10064},  {EHOSTUNREACH, 10065},
};

[[noreturn]] void Raise(int err) {
    for (const auto& e : kErrors)
        if (e.errnoValue == err) throw EIdSocketError(e.number, WinsockErrorText(e.number));
    throw EIdSocketError(err, Text(std::strerror(err)) + ".");
}

[[noreturn]] void RaiseLast() {
    Raise(errno);
}

int Fd(SocketHandle s) {
    return static_cast<int>(s);
}

} // namespace

SocketHandle OpenStream() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
    if (fd < 0) RaiseLast();
    return fd;
}

void Close(SocketHandle s) noexcept {
    if (s != kNoSocket) ::close(Fd(s));
}

void ShutdownSend(SocketHandle s) noexcept {
    if (s != kNoSocket) ::shutdown(Fd(s), SHUT_WR);
}

void Connect(SocketHandle s, std::uint32_t ipv4, std::uint16_t port, int timeoutMs,
             const WaitingHook& waiting) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(ipv4);
    const int fd = Fd(s);
    const int flags = ::fcntl(fd, F_GETFL);
    // Non-blocking only for the attempt, so that it can be bounded; the caller still waits.
    ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    int rc = ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
    if (rc < 0 && errno != EINPROGRESS) RaiseLast();
    if (rc < 0) {
        using Clock = std::chrono::steady_clock;
        const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            const auto left =
                std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (left <= 0) Raise(ETIMEDOUT);
            const int slice = waiting ? static_cast<int>(std::min<long long>(left, kConnectSliceMs))
                                      : static_cast<int>(left);
            pollfd p{fd, POLLOUT, 0};
            rc = ::poll(&p, 1, slice);
            // A signal ends the wait early; the next one waits only for what is left.
            if (rc < 0 && errno == EINTR) continue;
            if (rc < 0) RaiseLast();
            if (rc > 0) break;
            if (waiting && !waiting()) Raise(EINTR);
        }
        int err = 0;
        socklen_t len = sizeof err;
        ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len);
        if (err != 0) Raise(err);
    }
    ::fcntl(fd, F_SETFL, flags);
}

void ConfigureLink(SocketHandle s) {
    const int fd = Fd(s);
    auto set = [fd](int level, int name, int value) {
        if (::setsockopt(fd, level, name, &value, sizeof value) < 0) RaiseLast();
    };
    set(SOL_SOCKET, SO_KEEPALIVE, 1);
    set(IPPROTO_TCP, TCP_KEEPIDLE, kKeepAliveIdleMs / 1000);
    set(IPPROTO_TCP, TCP_KEEPINTVL, kKeepAliveIntervalMs / 1000);
    set(IPPROTO_TCP, TCP_KEEPCNT, kKeepAliveProbes);
    set(IPPROTO_TCP, TCP_USER_TIMEOUT, kUnacknowledgedLimitMs);
    set(SOL_SOCKET, SO_SNDBUF, kSendBufferBytes);
    // Where the system tells what it holds, the link hands over a few bytes at a time, once the
    // vehicle has acknowledged the last (a stop at once): nothing is gained by holding a small
    // send back, and a stop must not wait. Elsewhere the system's own wait for an
    // acknowledgement is the better pacing.
    if (Backlog(s)) set(IPPROTO_TCP, TCP_NODELAY, 1);
}

Readiness Wait(SocketHandle s, int ms, bool forWrite) {
    return Wait(s, ms, forWrite, kNoSocket);
}

Readiness Wait(SocketHandle s, int ms, bool forWrite, SocketHandle listener) {
    pollfd p[2] = {{Fd(s), static_cast<short>(POLLIN | (forWrite ? POLLOUT : 0)), 0},
                   {Fd(listener), POLLIN, 0}};
    const nfds_t count = listener == kNoSocket ? 1 : 2;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    int rc;
    for (int wait = ms;;) {
        rc = ::poll(p, count, wait);
        if (rc >= 0 || errno != EINTR) break;
        // Interrupted by a signal: only what is left of the time (a wait without end stays one).
        if (ms >= 0)
            wait = static_cast<int>(
                std::max<long long>(0, std::chrono::ceil<std::chrono::milliseconds>(
                                           deadline - std::chrono::steady_clock::now())
                                           .count()));
    }
    if (rc < 0) RaiseLast();
    Readiness r;
    // An error or a hang-up is reported by the read that follows.
    r.Readable = (p[0].revents & (POLLIN | POLLERR | POLLHUP)) != 0;
    r.Writable = forWrite && (p[0].revents & POLLOUT) != 0;
    r.Incoming = count == 2 && (p[1].revents & POLLIN) != 0;
    return r;
}

std::size_t Receive(SocketHandle s, char* buffer, std::size_t capacity) {
    for (;;) {
        const ssize_t n = ::recv(Fd(s), buffer, capacity, 0);
        if (n >= 0) return static_cast<std::size_t>(n);
        if (errno != EINTR) RaiseLast();
    }
}

std::size_t TrySend(SocketHandle s, const char* data, std::size_t size) {
    for (;;) {
        const ssize_t n = ::send(Fd(s), data, size, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n >= 0) return static_cast<std::size_t>(n);
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
        RaiseLast();
    }
}

std::optional<std::size_t> Unacknowledged(SocketHandle s) {
    int queued = 0;
    if (::ioctl(Fd(s), SIOCOUTQ, &queued) < 0) return std::nullopt;
    return static_cast<std::size_t>(queued);
}

std::optional<SendBacklog> Backlog(SocketHandle s) {
    int queued = 0, unsent = 0;
    tcp_info info{};
    socklen_t len = sizeof info;
    if (::ioctl(Fd(s), SIOCOUTQ, &queued) < 0 || ::ioctl(Fd(s), SIOCOUTQNSD, &unsent) < 0 ||
        ::getsockopt(Fd(s), IPPROTO_TCP, TCP_INFO, &info, &len) < 0)
        return std::nullopt;
    bool closed = false;
    if (len >= offsetof(tcp_info, tcpi_snd_wnd) + sizeof info.tcpi_snd_wnd)
        closed = unsent > 0 && info.tcpi_snd_wnd == 0;
    else // an older kernel: bytes waiting unsent with no segment out (lost ones count as out)
        closed = unsent > 0 && info.tcpi_unacked == 0;
    return SendBacklog{static_cast<std::size_t>(queued), closed};
}

bool ResolveIPv4(const Text& host, std::uint32_t& address) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* result = nullptr;
    // An embedded NUL ends the name here; such a name cannot be looked up as typed.
    if (host.find('\0') != Text::npos) return false;
    if (::getaddrinfo(host.c_str(), nullptr, &hints, &result) != 0 || !result) return false;
    address = ntohl(reinterpret_cast<const sockaddr_in*>(result->ai_addr)->sin_addr.s_addr);
    ::freeaddrinfo(result);
    return true;
}

SocketHandle Listen(std::uint32_t ipv4, std::uint16_t port, int backlog) {
    // Non-blocking, so that Accept can tell that nothing is waiting.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, IPPROTO_TCP);
    if (fd < 0) RaiseLast();
    // A port whose last connections linger in TIME_WAIT can be listened on again at once.
    const int yes = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(ipv4);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) < 0 ||
        ::listen(fd, backlog) < 0) {
        const int err = errno;
        ::close(fd);
        Raise(err);
    }
    return fd;
}

SocketHandle Accept(SocketHandle listener) {
    // Blocking: Receive waits, and TrySend's MSG_DONTWAIT keeps sends from blocking.
    const int fd = ::accept4(Fd(listener), nullptr, nullptr, SOCK_CLOEXEC);
    if (fd >= 0) return fd;
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR || errno == ECONNABORTED)
        return kNoSocket;
    RaiseLast();
}

namespace {
Endpoint ToEndpoint(const sockaddr_in& a) {
    return Endpoint{ntohl(a.sin_addr.s_addr), ntohs(a.sin_port)};
}
} // namespace

Endpoint LocalEndpoint(SocketHandle s) {
    sockaddr_in a{};
    socklen_t len = sizeof a;
    if (::getsockname(Fd(s), reinterpret_cast<sockaddr*>(&a), &len) < 0) RaiseLast();
    return ToEndpoint(a);
}

Endpoint RemoteEndpoint(SocketHandle s) {
    sockaddr_in a{};
    socklen_t len = sizeof a;
    if (::getpeername(Fd(s), reinterpret_cast<sockaddr*>(&a), &len) < 0) RaiseLast();
    return ToEndpoint(a);
}

void SetReceiveBuffer(SocketHandle s, int bytes) {
    if (::setsockopt(Fd(s), SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes) < 0) RaiseLast();
}

void SetNoDelay(SocketHandle s) {
    const int yes = 1;
    if (::setsockopt(Fd(s), IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes) < 0) RaiseLast();
}

void Abort(SocketHandle s) noexcept {
    if (s == kNoSocket) return;
    const linger hard{1, 0};
    ::setsockopt(Fd(s), SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    ::close(Fd(s));
}

} // namespace poise::net
