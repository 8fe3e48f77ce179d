#include "platform/Socket.h"

#include "platform/Exceptions.h"
#include "platform/SocketSystem.h"

// winsock2.h first: the others build on it.
#include <winsock2.h>

#include <mstcpip.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <climits>
#include <string>

namespace poise::net {

namespace {

// Options of Windows 10's TCP that MinGW's headers do not name yet.
constexpr int kTcpMaxRetransmitTime = 5; // TCP_MAXRT, in seconds
constexpr int kTcpKeepAliveCount = 16;   // TCP_KEEPCNT (Windows 10 1703 and later)

void Startup() {
    static const int result = [] {
        WSADATA data;
        return ::WSAStartup(MAKEWORD(2, 2), &data);
    }();
    // A failed start-up shows as the error of the first call that needs it.
    (void)result;
}

} // namespace

int sys::LastError() {
    return ::WSAGetLastError();
}

Text sys::ErrorText(int err) {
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

namespace {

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

int Chunk(std::size_t size) {
    return static_cast<int>(std::min<std::size_t>(size, INT_MAX));
}

sockaddr_in ToAddress(const Endpoint& e) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = ::htons(e.Port);
    addr.sin_addr.s_addr = ::htonl(e.Address);
    return addr;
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

int sys::StartConnect(SocketHandle s, const Endpoint& to) {
    const sockaddr_in addr = ToAddress(to);
    return ::connect(Sock(s), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0
               ? 0
               : ::WSAGetLastError();
}

int PendingError(SocketHandle s) {
    int err = 0;
    int len = sizeof err;
    if (::getsockopt(Sock(s), SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&err), &len) != 0)
        return ::WSAGetLastError();
    return err;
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

// One socket, one entry: select() would list a socket once for each set it is in, and Wine's
// server fails an assertion (and stops, with every program in the prefix) over such a request.
int sys::Poll(Watch* watches, std::size_t count, int ms) {
    constexpr std::size_t kMost = 8;
    if (count > kMost) {
        ::WSASetLastError(WSAEINVAL);
        return -1;
    }
    WSAPOLLFD p[kMost];
    std::size_t used = 0, at[kMost];
    for (std::size_t i = 0; i < count; ++i) {
        watches[i].Found = 0;
        if (watches[i].Socket == kNoSocket) continue;
        const unsigned e = watches[i].Events;
        p[used] = WSAPOLLFD{Sock(watches[i].Socket),
                            static_cast<SHORT>(((e & Watch::Read) ? POLLRDNORM : 0) |
                                               ((e & Watch::Write) ? POLLWRNORM : 0)),
                            0};
        at[used++] = i;
    }
    const int rc = ::WSAPoll(p, static_cast<ULONG>(used), ms);
    if (rc == SOCKET_ERROR) return -1;
    for (std::size_t k = 0; k < used && rc > 0; ++k) {
        const SHORT r = p[k].revents;
        watches[at[k]].Found = ((r & POLLRDNORM) ? Watch::Read : 0u) |
                               ((r & POLLWRNORM) ? Watch::Write : 0u) |
                               ((r & (POLLERR | POLLHUP | POLLNVAL)) ? Watch::Failed : 0u);
    }
    return rc;
}

std::optional<std::size_t> TryReceive(SocketHandle s, char* buffer, std::size_t capacity) {
    const int n = ::recv(Sock(s), buffer, Chunk(capacity), 0);
    if (n >= 0) return static_cast<std::size_t>(n);
    if (::WSAGetLastError() == WSAEWOULDBLOCK) return std::nullopt;
    RaiseLast();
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

bool sys::LookUpIPv4(const char* host, std::uint32_t& address) {
    Startup();
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* result = nullptr;
    if (::getaddrinfo(host, nullptr, &hints, &result) != 0 || !result) return false;
    address = ::ntohl(reinterpret_cast<const sockaddr_in*>(result->ai_addr)->sin_addr.s_addr);
    ::freeaddrinfo(result);
    return true;
}

int sys::BindTo(SocketHandle s, const Endpoint& at) {
    // Unlike SO_REUSEADDR on POSIX systems, Windows' would let a second listener take the port.
    const BOOL exclusive = TRUE;
    ::setsockopt(Sock(s), SOL_SOCKET, SO_EXCLUSIVEADDRUSE,
                 reinterpret_cast<const char*>(&exclusive), sizeof exclusive);
    const sockaddr_in addr = ToAddress(at);
    return ::bind(Sock(s), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0
               ? ::WSAGetLastError()
               : 0;
}

int sys::ListenOn(SocketHandle s, int backlog) {
    return ::listen(Sock(s), backlog) != 0 ? ::WSAGetLastError() : 0;
}

SocketHandle sys::AcceptOne(SocketHandle listener, int& error) {
    const SOCKET s = ::accept(Sock(listener), nullptr, nullptr);
    if (s == INVALID_SOCKET) {
        error = ::WSAGetLastError();
        return kNoSocket;
    }
    ::SetHandleInformation(reinterpret_cast<HANDLE>(s), HANDLE_FLAG_INHERIT, 0);
    u_long on = 1;
    if (::ioctlsocket(s, FIONBIO, &on) != 0) {
        error = ::WSAGetLastError();
        ::closesocket(s);
        return kNoSocket;
    }
    return static_cast<SocketHandle>(s);
}

bool sys::NameOf(SocketHandle s, bool remote, Endpoint& e) {
    sockaddr_in a{};
    int len = sizeof a;
    const int rc = remote ? ::getpeername(Sock(s), reinterpret_cast<sockaddr*>(&a), &len)
                          : ::getsockname(Sock(s), reinterpret_cast<sockaddr*>(&a), &len);
    if (rc != 0) return false;
    e = Endpoint{::ntohl(a.sin_addr.s_addr), ::ntohs(a.sin_port)};
    return true;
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
