#include "platform/Socket.h"

#include "platform/Exceptions.h"
#include "platform/SocketSystem.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstddef>
#include <cstring>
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

int Number(int err) {
    for (const auto& e : kErrors)
        if (e.errnoValue == err) return e.number;
    return err;
}

int Fd(SocketHandle s) {
    return static_cast<int>(s);
}

sockaddr_in ToAddress(const Endpoint& e) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(e.Port);
    a.sin_addr.s_addr = htonl(e.Address);
    return a;
}

void SetInt(int fd, int level, int name, int value) {
    if (::setsockopt(fd, level, name, &value, sizeof value) < 0) RaiseLast();
}

} // namespace

int sys::LastError() {
    return Number(errno);
}

Text sys::ErrorText(int number) {
    return Text(std::strerror(number)) + ".";
}

SocketHandle OpenStream() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, IPPROTO_TCP);
    if (fd < 0) RaiseLast();
    return fd;
}

// Accepts kNoSocket, but cannot reset the caller's handle. Closing the same handle twice could hit
// an unrelated descriptor that has since been given the same number.
void Close(SocketHandle s) noexcept {
    if (s != kNoSocket) ::close(Fd(s));
}

// Ends the sending direction alone; data from the peer can still be received.
void ShutdownSend(SocketHandle s) noexcept {
    if (s != kNoSocket) ::shutdown(Fd(s), SHUT_WR);
}

int sys::StartConnect(SocketHandle s, const Endpoint& to) {
    const sockaddr_in addr = ToAddress(to);
    return ::connect(Fd(s), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0
               ? 0
               : LastError();
}

int PendingError(SocketHandle s) {
    int err = 0;
    socklen_t len = sizeof err;
    if (::getsockopt(Fd(s), SOL_SOCKET, SO_ERROR, &err, &len) < 0) return sys::LastError();
    return err == 0 ? 0 : Number(err);
}

void ConfigureLink(SocketHandle s) {
    const int fd = Fd(s);
    auto set = [fd](int level, int name, int value) { SetInt(fd, level, name, value); };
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

int sys::Poll(Watch* watches, std::size_t count, int ms) {
    constexpr std::size_t kMost = 8;
    if (count > kMost) {
        errno = EINVAL;
        return -1;
    }
    pollfd p[kMost];
    for (std::size_t i = 0; i < count; ++i) {
        const unsigned e = watches[i].Events;
        p[i] = pollfd{watches[i].Socket == kNoSocket ? -1 : Fd(watches[i].Socket),
                      static_cast<short>(((e & Watch::Read) ? POLLIN : 0) |
                                         ((e & Watch::Write) ? POLLOUT : 0) |
                                         ((e & Watch::PeerClosed) ? POLLRDHUP : 0)),
                      0};
    }
    const int rc = ::poll(p, static_cast<nfds_t>(count), ms);
    for (std::size_t i = 0; i < count; ++i) {
        const short r = rc > 0 ? p[i].revents : 0;
        watches[i].Found = ((r & POLLIN) ? Watch::Read : 0u) | ((r & POLLOUT) ? Watch::Write : 0u) |
                           ((r & POLLRDHUP) ? Watch::PeerClosed : 0u) |
                           ((r & (POLLERR | POLLHUP)) ? Watch::Failed : 0u);
    }
    return rc;
}

std::optional<std::size_t> TryReceive(SocketHandle s, char* buffer, std::size_t capacity) {
    for (;;) {
        const ssize_t n = ::recv(Fd(s), buffer, capacity, 0);
        if (n >= 0) return static_cast<std::size_t>(n);
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) return std::nullopt;
        RaiseLast();
    }
}

// The system may take fewer bytes than offered, so the caller must advance by the returned count
// and offer the rest again later.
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
    // SIOCOUTQ counts bytes still waiting to be sent as well as those sent but not acknowledged.
    if (::ioctl(Fd(s), SIOCOUTQ, &queued) < 0) return std::nullopt;
    return static_cast<std::size_t>(queued);
}

std::optional<SendBacklog> Backlog(SocketHandle s) {
    // Asked once for each flush: each further question only where the last answer leaves one
    // (nothing queued is nothing unsent, and a window matters only to bytes that wait unsent).
    int queued = 0, unsent = 0;
    if (::ioctl(Fd(s), SIOCOUTQ, &queued) < 0) return std::nullopt;
    if (queued == 0) return SendBacklog{};
    if (::ioctl(Fd(s), SIOCOUTQNSD, &unsent) < 0) return std::nullopt;
    SendBacklog backlog{static_cast<std::size_t>(queued), false};
    if (unsent <= 0) return backlog;
    tcp_info info{};
    socklen_t len = sizeof info;
    if (::getsockopt(Fd(s), IPPROTO_TCP, TCP_INFO, &info, &len) < 0) return std::nullopt;
    if (len >= offsetof(tcp_info, tcpi_snd_wnd) + sizeof info.tcpi_snd_wnd)
        backlog.PeerWindowClosed = info.tcpi_snd_wnd == 0;
    else // an older kernel: bytes waiting unsent with no segment out (lost ones count as out)
        backlog.PeerWindowClosed = info.tcpi_unacked == 0;
    return backlog;
}

bool sys::LookUpIPv4(const char* host, std::uint32_t& address) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* result = nullptr;
    if (::getaddrinfo(host, nullptr, &hints, &result) != 0 || !result) return false;
    address = ntohl(reinterpret_cast<const sockaddr_in*>(result->ai_addr)->sin_addr.s_addr);
    ::freeaddrinfo(result);
    return true;
}

int sys::BindTo(SocketHandle s, const Endpoint& at) {
    const int fd = Fd(s);
    // Beside the connections that linger on the port in TIME_WAIT; then no other socket may
    // bind there.
    int reuse = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
    const sockaddr_in addr = ToAddress(at);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) < 0) return LastError();
    reuse = 0;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
    return 0;
}

int sys::ListenOn(SocketHandle s, int backlog) {
    // The port is checked again here, against the lingering connections as well.
    const int reuse = 1;
    ::setsockopt(Fd(s), SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
    return ::listen(Fd(s), backlog) < 0 ? LastError() : 0;
}

SocketHandle sys::AcceptOne(SocketHandle listener, int& error) {
    const int fd = ::accept4(Fd(listener), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) error = LastError();
    return fd < 0 ? kNoSocket : fd;
}

bool sys::NameOf(SocketHandle s, bool remote, Endpoint& e) {
    sockaddr_in a{};
    socklen_t len = sizeof a;
    const int rc = remote ? ::getpeername(Fd(s), reinterpret_cast<sockaddr*>(&a), &len)
                          : ::getsockname(Fd(s), reinterpret_cast<sockaddr*>(&a), &len);
    if (rc < 0) return false;
    e = Endpoint{ntohl(a.sin_addr.s_addr), ntohs(a.sin_port)};
    return true;
}

void SetReceiveBuffer(SocketHandle s, int bytes) {
    SetInt(Fd(s), SOL_SOCKET, SO_RCVBUF, bytes);
}

void SetNoDelay(SocketHandle s) {
    SetInt(Fd(s), IPPROTO_TCP, TCP_NODELAY, 1);
}

void Abort(SocketHandle s) noexcept {
    if (s == kNoSocket) return;
    // Lingering switched on with a time of zero makes close discard unsent data and send a reset.
    const linger hard{1, 0};
    ::setsockopt(Fd(s), SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    ::close(Fd(s));
}

} // namespace poise::net
