#include "platform/Socket.h"

#include "platform/Exceptions.h"
#include "platform/SocketErrors.h"

// winsock2.h first: the others build on it.
#include <winsock2.h>

#include <mstcpip.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <string>

namespace poise::net {

namespace {

// Options of Windows 10's TCP that MinGW's headers do not name yet.
constexpr int kTcpMaxRetransmitTime = 5; // TCP_MAXRT, in seconds
constexpr int kTcpKeepAliveCount = 16;   // TCP_KEEPCNT (Windows 10 1703 and later)

// Every socket here is non-blocking: a send must never block, and Windows has no per-call flag
// for that. Receive and Connect wait for the socket themselves.
void Startup() {
    static const int result = [] {
        WSADATA data;
        return ::WSAStartup(MAKEWORD(2, 2), &data);
    }();
    // A failed start-up shows as the error of the first call that needs it.
    (void)result;
}

Text SystemText(int err) {
    char* buffer = nullptr;
    const DWORD n = ::FormatMessageA(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, static_cast<DWORD>(err), 0, reinterpret_cast<char*>(&buffer), 0, nullptr);
    Text text = n > 0 && buffer ? Text(buffer, n) : "Unknown error " + std::to_string(err) + ".";
    ::LocalFree(buffer);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
        text.pop_back();
    return text;
}

[[noreturn]] void Raise(int err) {
    if (const char* text = WinsockErrorText(err)) throw EIdSocketError(err, text);
    throw EIdSocketError(err, SystemText(err));
}

[[noreturn]] void RaiseLast() {
    Raise(::WSAGetLastError());
}

SOCKET Sock(SocketHandle s) {
    return static_cast<SOCKET>(s);
}

void MakeNonBlocking(SOCKET s) {
    u_long on = 1;
    if (::ioctlsocket(s, FIONBIO, &on) != 0) RaiseLast();
}

SOCKET NewSocket() {
    Startup();
    const SOCKET s = ::WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0,
                                  WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
    if (s == INVALID_SOCKET) RaiseLast();
    try {
        MakeNonBlocking(s);
    } catch (...) {
        ::closesocket(s);
        throw;
    }
    return s;
}

// One socket, one entry: select() would list a socket once for each set it is in, and Wine's
// server fails an assertion (and stops, with every program in the prefix) over such a request.
// `revents`, or 0 when the time ran out.
SHORT Poll(SOCKET s, int ms, SHORT events) {
    WSAPOLLFD p{s, events, 0};
    const int rc = ::WSAPoll(&p, 1, ms);
    if (rc == SOCKET_ERROR) RaiseLast();
    return rc == 0 ? 0 : p.revents;
}

int Chunk(std::size_t size) {
    return static_cast<int>(std::min<std::size_t>(size, INT_MAX));
}

sockaddr_in ToAddress(std::uint32_t ipv4, std::uint16_t port) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = ::htons(port);
    addr.sin_addr.s_addr = ::htonl(ipv4);
    return addr;
}

Endpoint ToEndpoint(const sockaddr_in& a) {
    return Endpoint{::ntohl(a.sin_addr.s_addr), ::ntohs(a.sin_port)};
}

template <class T> void SetOption(SOCKET s, int level, int name, T value) {
    if (::setsockopt(s, level, name, reinterpret_cast<const char*>(&value), sizeof value) != 0)
        RaiseLast();
}

} // namespace

SocketHandle OpenStream() {
    return static_cast<SocketHandle>(NewSocket());
}

void Close(SocketHandle s) noexcept {
    if (s != kNoSocket) ::closesocket(Sock(s));
}

void ShutdownSend(SocketHandle s) noexcept {
    if (s != kNoSocket) ::shutdown(Sock(s), SD_SEND);
}

void Connect(SocketHandle s, std::uint32_t ipv4, std::uint16_t port, int timeoutMs,
             const WaitingHook& waiting) {
    const sockaddr_in addr = ToAddress(ipv4, port);
    if (::connect(Sock(s), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0) return;
    if (::WSAGetLastError() != WSAEWOULDBLOCK) RaiseLast();
    // Pending. Windows answers a refused attempt only after its own retries, within the bound.
    // Its poll did not report a failed connect before Windows 10 2004, so the socket's error is
    // looked at between short waits as well.
    const int kSliceMs = waiting ? kConnectSliceMs : 50;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        const SHORT r =
            Poll(Sock(s), static_cast<int>(std::clamp<long long>(left.count(), 0, kSliceMs)),
                 POLLWRNORM);
        int err = 0;
        int len = sizeof err;
        ::getsockopt(Sock(s), SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&err), &len);
        if (err != 0) Raise(err);
        if (r & (POLLERR | POLLHUP)) Raise(WSAECONNREFUSED);
        if (r & POLLWRNORM) return;
        if (left.count() <= 0) Raise(WSAETIMEDOUT);
        if (waiting && !waiting()) Raise(WSAEINTR);
    }
}

void ConfigureLink(SocketHandle s) {
    const SOCKET sock = Sock(s);
    SetOption<BOOL>(sock, SOL_SOCKET, SO_KEEPALIVE, TRUE);
    tcp_keepalive keepAlive{1, kKeepAliveIdleMs, kKeepAliveIntervalMs};
    DWORD returned = 0;
    if (::WSAIoctl(sock, SIO_KEEPALIVE_VALS, &keepAlive, sizeof keepAlive, nullptr, 0, &returned,
                   nullptr, nullptr) != 0)
        RaiseLast();
    // Older systems keep their own probe count (10) and retransmission time; the link still
    // notices a vanished vehicle, later.
    const DWORD probes = kKeepAliveProbes;
    ::setsockopt(sock, IPPROTO_TCP, kTcpKeepAliveCount, reinterpret_cast<const char*>(&probes),
                 sizeof probes);
    const DWORD maxRt = kUnacknowledgedLimitMs / 1000;
    ::setsockopt(sock, IPPROTO_TCP, kTcpMaxRetransmitTime, reinterpret_cast<const char*>(&maxRt),
                 sizeof maxRt);
    SetOption<int>(sock, SOL_SOCKET, SO_SNDBUF, kSendBufferBytes);
    // Where the system tells what it holds, the link hands over a few bytes at a time, once the
    // vehicle has acknowledged the last (a stop at once): nothing is gained by holding a small
    // send back, and a stop must not wait. Elsewhere (Wine) the system's own wait for an
    // acknowledgement is the better pacing.
    if (Backlog(s)) SetOption<BOOL>(sock, IPPROTO_TCP, TCP_NODELAY, TRUE);
}

Readiness Wait(SocketHandle s, int ms, bool forWrite) {
    const SHORT r = Poll(Sock(s), ms, static_cast<SHORT>(POLLRDNORM | (forWrite ? POLLWRNORM : 0)));
    Readiness result;
    // An error or a hang-up is reported by the read that follows.
    result.Readable = (r & (POLLRDNORM | POLLERR | POLLHUP | POLLNVAL)) != 0;
    result.Writable = forWrite && (r & POLLWRNORM) != 0;
    return result;
}

Readiness Wait(SocketHandle s, int ms, bool forWrite, SocketHandle listener) {
    if (listener == kNoSocket) return Wait(s, ms, forWrite);
    // Two sockets, one entry each.
    WSAPOLLFD p[2] = {{Sock(s), static_cast<SHORT>(POLLRDNORM | (forWrite ? POLLWRNORM : 0)), 0},
                      {Sock(listener), POLLRDNORM, 0}};
    if (::WSAPoll(p, 2, ms) == SOCKET_ERROR) RaiseLast();
    Readiness result;
    result.Readable = (p[0].revents & (POLLRDNORM | POLLERR | POLLHUP | POLLNVAL)) != 0;
    result.Writable = forWrite && (p[0].revents & POLLWRNORM) != 0;
    result.Incoming = (p[1].revents & POLLRDNORM) != 0;
    return result;
}

std::size_t Receive(SocketHandle s, char* buffer, std::size_t capacity) {
    for (;;) {
        const int n = ::recv(Sock(s), buffer, Chunk(capacity), 0);
        if (n >= 0) return static_cast<std::size_t>(n);
        if (::WSAGetLastError() != WSAEWOULDBLOCK) RaiseLast();
        Poll(Sock(s), -1, POLLRDNORM);
    }
}

std::size_t TrySend(SocketHandle s, const char* data, std::size_t size) {
    const int n = ::send(Sock(s), data, Chunk(size), 0);
    if (n >= 0) return static_cast<std::size_t>(n);
    if (::WSAGetLastError() == WSAEWOULDBLOCK) return 0;
    RaiseLast();
}

std::optional<std::size_t> Unacknowledged(SocketHandle s) {
    DWORD version = 0, returned = 0;
    TCP_INFO_v0 info{};
    if (::WSAIoctl(Sock(s), SIO_TCP_INFO, &version, sizeof version, &info, sizeof info, &returned,
                   nullptr, nullptr) != 0)
        return std::nullopt;
    switch (info.State) {
    case TCPSTATE_FIN_WAIT_2:
    case TCPSTATE_TIME_WAIT:
    case TCPSTATE_CLOSED:
        // Our FIN, and with it everything sent before it, has been acknowledged.
        return 0;
    default:
        break;
    }
    if (info.BytesInFlight > 0) return info.BytesInFlight;
    // Bytes not yet sent do not count as in flight; nothing can wait unsent while the peer's
    // window is open and nothing is in flight, except our FIN.
    const bool finPending = info.State == TCPSTATE_FIN_WAIT_1 || info.State == TCPSTATE_CLOSING ||
                            info.State == TCPSTATE_LAST_ACK;
    if (finPending || info.SndWnd == 0) return std::nullopt;
    return 0;
}

std::optional<SendBacklog> Backlog(SocketHandle s) {
    DWORD version = 0, returned = 0;
    TCP_INFO_v0 info{};
    if (::WSAIoctl(Sock(s), SIO_TCP_INFO, &version, sizeof version, &info, sizeof info, &returned,
                   nullptr, nullptr) != 0)
        return std::nullopt;
    // Only an open connection has a backlog to tell of (and a reply of zeros tells nothing).
    if (info.State != TCPSTATE_ESTABLISHED && info.State != TCPSTATE_CLOSE_WAIT)
        return std::nullopt;
    // Bytes not sent yet are not in flight; they wait only when the peer's window is closed.
    return SendBacklog{info.BytesInFlight, info.SndWnd == 0};
}

bool ResolveIPv4(const Text& host, std::uint32_t& address) {
    Startup();
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* result = nullptr;
    // An embedded NUL ends the name here; such a name cannot be looked up as typed.
    if (host.find('\0') != Text::npos) return false;
    if (::getaddrinfo(host.c_str(), nullptr, &hints, &result) != 0 || !result) return false;
    address = ::ntohl(reinterpret_cast<const sockaddr_in*>(result->ai_addr)->sin_addr.s_addr);
    ::freeaddrinfo(result);
    return true;
}

SocketHandle Listen(std::uint32_t ipv4, std::uint16_t port, int backlog) {
    const SOCKET s = NewSocket();
    // Unlike SO_REUSEADDR on POSIX systems, Windows' would let a second listener take the port.
    const BOOL exclusive = TRUE;
    ::setsockopt(s, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&exclusive),
                 sizeof exclusive);
    const sockaddr_in addr = ToAddress(ipv4, port);
    if (::bind(s, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(s, backlog) != 0) {
        const int err = ::WSAGetLastError();
        ::closesocket(s);
        Raise(err);
    }
    return static_cast<SocketHandle>(s);
}

SocketHandle Accept(SocketHandle listener) {
    const SOCKET s = ::accept(Sock(listener), nullptr, nullptr);
    if (s == INVALID_SOCKET) {
        const int err = ::WSAGetLastError();
        if (err == WSAEWOULDBLOCK || err == WSAECONNRESET) return kNoSocket;
        Raise(err);
    }
    ::SetHandleInformation(reinterpret_cast<HANDLE>(s), HANDLE_FLAG_INHERIT, 0);
    try {
        MakeNonBlocking(s);
    } catch (...) {
        ::closesocket(s);
        throw;
    }
    return static_cast<SocketHandle>(s);
}

Endpoint LocalEndpoint(SocketHandle s) {
    sockaddr_in a{};
    int len = sizeof a;
    if (::getsockname(Sock(s), reinterpret_cast<sockaddr*>(&a), &len) != 0) RaiseLast();
    return ToEndpoint(a);
}

Endpoint RemoteEndpoint(SocketHandle s) {
    sockaddr_in a{};
    int len = sizeof a;
    if (::getpeername(Sock(s), reinterpret_cast<sockaddr*>(&a), &len) != 0) RaiseLast();
    return ToEndpoint(a);
}

void SetReceiveBuffer(SocketHandle s, int bytes) {
    SetOption<int>(Sock(s), SOL_SOCKET, SO_RCVBUF, bytes);
}

void SetNoDelay(SocketHandle s) {
    SetOption<BOOL>(Sock(s), IPPROTO_TCP, TCP_NODELAY, TRUE);
}

void Abort(SocketHandle s) noexcept {
    if (s == kNoSocket) return;
    const linger hard{1, 0};
    ::setsockopt(Sock(s), SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&hard), sizeof hard);
    ::closesocket(Sock(s));
}

} // namespace poise::net
