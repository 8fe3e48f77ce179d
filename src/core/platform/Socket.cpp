// The parts of the socket layer that read the same on every system; the calls into the system
// are in SocketPosix.cpp and SocketWin.cpp.
#include "platform/Socket.h"

#include "platform/Address.h"
#include "platform/Exceptions.h"
#include "platform/SocketErrors.h"
#include "platform/SocketSystem.h"

#include <algorithm>
#include <chrono>

namespace poise::net {

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kWouldBlock = 10035;
constexpr int kInProgress = 10036;
constexpr int kConnectionAborted = 10053;
constexpr int kConnectionRefused = 10061;
constexpr std::uint32_t kLoopback = 0x7F000001u;

} // namespace

int MsLeft(std::chrono::steady_clock::time_point deadline) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    return static_cast<int>(std::max<long long>(0, left.count()));
}

void Raise(int number) {
    throw EIdSocketError(number, ErrorText(number));
}

void RaiseLast() {
    Raise(sys::LastError());
}

Text ErrorText(int number) {
    if (const char* text = WinsockErrorText(number)) return text;
    return sys::ErrorText(number);
}

bool BeginConnect(SocketHandle s, const Endpoint& to) {
    const int err = sys::StartConnect(s, to);
    if (err == 0) return true;
    if (err == kInProgress || err == kWouldBlock) return false;
    Raise(err);
}

void Connect(SocketHandle s, std::uint32_t ipv4, std::uint16_t port, int timeoutMs,
             const WaitingHook& waiting) {
    if (BeginConnect(s, Endpoint{ipv4, port})) return;
    // Pending. Windows answers a refused attempt only after its own retries, within the bound;
    // its poll did not report a failed connect before Windows 10 2004, so the socket's error is
    // looked at between short waits as well.
    const int slice = waiting ? kConnectSliceMs : 50;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        const int left = MsLeft(deadline);
        Watch w{s, Watch::Write};
        Wait(&w, 1, std::min(left, slice));
        if (const int err = PendingError(s); err != 0) Raise(err);
        if (w.Found & Watch::Failed) Raise(kConnectionRefused);
        if (w.Found & Watch::Write) return;
        if (left <= 0) Raise(kTimedOut);
        if (waiting && !waiting()) Raise(kInterrupted);
    }
}

bool ConnectedToItself(SocketHandle s) {
    try {
        const Endpoint local = LocalEndpoint(s), remote = RemoteEndpoint(s);
        return local.Address == remote.Address && local.Port == remote.Port;
    } catch (const EIdSocketError&) {
        return false;
    }
}

int Wait(Watch* watches, std::size_t count, int ms) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
    for (int wait = ms;;) {
        const int ready = sys::Poll(watches, count, wait);
        if (ready >= 0) return ready;
        const int err = sys::LastError();
        if (err != kInterrupted) Raise(err);
        // Interrupted by a signal: only what is left of the time (a wait without end stays one).
        if (ms >= 0) wait = MsLeft(deadline);
    }
}

Readiness Wait(SocketHandle s, int ms, bool forWrite) {
    return Wait(s, ms, forWrite, kNoSocket);
}

Readiness Wait(SocketHandle s, int ms, bool forWrite, SocketHandle listener) {
    Watch w[2] = {{s, Watch::Read | (forWrite ? Watch::Write : 0u)}, {listener, Watch::Read}};
    Wait(w, listener == kNoSocket ? 1 : 2, ms);
    Readiness r;
    // An error or a hang-up is reported by the read that follows.
    r.Readable = (w[0].Found & (Watch::Read | Watch::Failed)) != 0;
    r.Writable = forWrite && (w[0].Found & Watch::Write) != 0;
    r.Incoming = listener != kNoSocket && (w[1].Found & Watch::Read) != 0;
    return r;
}

std::size_t Receive(SocketHandle s, char* buffer, std::size_t capacity) {
    for (;;) {
        if (const auto n = TryReceive(s, buffer, capacity)) return *n;
        Wait(s, -1, false);
    }
}

bool ResolveIPv4(const Text& host, std::uint32_t& address) {
    // An embedded NUL ends the name here; such a name cannot be looked up as typed.
    if (host.find('\0') != Text::npos) return false;
    if (const auto quad = ParseIPv4(host, LocalhostName::Refused)) {
        address = *quad;
        return true;
    }
    return sys::LookUpIPv4(host.c_str(), address);
}

SocketHandle Bind(const Endpoint& at) {
    const SocketHandle s = OpenStream();
    if (const int err = sys::BindTo(s, at); err != 0) {
        Close(s);
        Raise(err);
    }
    return s;
}

void StartListening(SocketHandle bound, int backlog) {
    if (const int err = sys::ListenOn(bound, backlog); err != 0) Raise(err);
}

SocketHandle Listen(std::uint32_t ipv4, std::uint16_t port, int backlog) {
    const SocketHandle s = Bind(Endpoint{ipv4, port});
    if (const int err = sys::ListenOn(s, backlog); err != 0) {
        Close(s);
        Raise(err);
    }
    return s;
}

SocketHandle Accept(SocketHandle listener) {
    int err = 0;
    const SocketHandle s = sys::AcceptOne(listener, err);
    if (s != kNoSocket) return s;
    // None waiting, or one that went again before it was taken.
    if (err == kWouldBlock || err == kInterrupted || err == kConnectionAborted ||
        err == kConnectionReset)
        return kNoSocket;
    Raise(err);
}

Endpoint LocalEndpoint(SocketHandle s) {
    Endpoint e;
    if (!sys::NameOf(s, false, e)) RaiseLast();
    return e;
}

Endpoint RemoteEndpoint(SocketHandle s) {
    Endpoint e;
    if (!sys::NameOf(s, true, e)) RaiseLast();
    return e;
}

std::string Describe(const Endpoint& e) {
    std::string text;
    for (int shift = 24; shift >= 0; shift -= 8)
        text += std::to_string((e.Address >> shift) & 0xFF) + (shift > 0 ? "." : ":");
    return text + std::to_string(e.Port);
}

WakePair OpenWakePair() {
    const SocketHandle listener = Listen(kLoopback, 0, 1);
    WakePair p;
    try {
        const Endpoint at = LocalEndpoint(listener);
        p.Writer = OpenStream();
        Connect(p.Writer, at.Address, at.Port, 5000);
        const Endpoint from = LocalEndpoint(p.Writer);
        const auto deadline = Clock::now() + std::chrono::seconds(5);
        while (p.Reader == kNoSocket) {
            if (!Wait(listener, MsLeft(deadline), false).Readable) Raise(kTimedOut);
            const SocketHandle s = Accept(listener);
            if (s == kNoSocket) continue;
            // Another program on loopback may have come first.
            const Endpoint peer = RemoteEndpoint(s);
            if (peer.Address == from.Address && peer.Port == from.Port)
                p.Reader = s;
            else
                Close(s);
        }
    } catch (...) {
        Close(p.Writer);
        Close(listener);
        throw;
    }
    Close(listener);
    return p;
}

} // namespace poise::net
