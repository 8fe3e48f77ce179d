#pragma once
// The few socket calls the TCP client, the simulated vehicle, the scope's relay and the test peers
// need. What reads the same on every system is in Socket.cpp; the calls into the system are in
// one file per system (SocketPosix.cpp, SocketWin.cpp), chosen by CMake. Every socket is
// non-blocking: the calls that wait (Connect, Receive, Wait) wait for it themselves. Errors come
// under the same numbers and texts on every system.
#include "platform/Text.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>

namespace poise::net {

// Whole milliseconds until `deadline`, rounded up; 0 once it has passed.
int MsLeft(std::chrono::steady_clock::time_point deadline);

using SocketHandle = std::intptr_t;
inline constexpr SocketHandle kNoSocket = -1;

// How the link notices a vehicle that has gone without a word.
inline constexpr int kKeepAliveIdleMs = 2000;
inline constexpr int kKeepAliveIntervalMs = 1000;
inline constexpr int kKeepAliveProbes = 3;
// Sent data the vehicle has not acknowledged for this long ends the connection.
inline constexpr int kUnacknowledgedLimitMs = 5000;
// Bytes handed to the system cannot be reordered any more, so it gets only a few at a time.
inline constexpr int kSendBufferBytes = 4096;

struct Endpoint {
    std::uint32_t Address = 0; // host order
    std::uint16_t Port = 0;
};

// The error numbers a caller tells apart.
inline constexpr int kInterrupted = 10004;
inline constexpr int kAddressInUse = 10048;
inline constexpr int kConnectionReset = 10054;
inline constexpr int kTimedOut = 10060;
// The text EIdSocketError gives an error number.
Text ErrorText(int number);

// Each failing call raises EIdSocketError with the platform's error number and text.
SocketHandle OpenStream();
void Close(SocketHandle s) noexcept;
void ShutdownSend(SocketHandle s) noexcept;
// Called between the short waits of a connect that has not ended yet, so that the window can
// answer meanwhile; false gives the attempt up at once ("Interrupted system call.", 10004).
using WaitingHook = std::function<bool()>;
inline constexpr int kConnectSliceMs = 20;
// One attempt, given up after `timeoutMs` ("Connection timed out."), however often a signal
// interrupts the wait. The address is in host order.
void Connect(SocketHandle s, std::uint32_t ipv4, std::uint16_t port, int timeoutMs,
             const WaitingHook& waiting = {});
// A connect that does not wait: true when it completed at once. Otherwise Wait finds the socket
// writable (or failed) once the attempt has ended, and PendingError tells how; the caller keeps
// the deadline.
bool BeginConnect(SocketHandle s, const Endpoint& to);
// The error a pending connect ended with, or a connection lost meanwhile; 0 for none.
int PendingError(SocketHandle s);
// After a connect: keepalive and the unacknowledged-data bound above, the small send buffer, each
// send going out at once where Backlog tells what the system holds, and sends that never block.
void ConfigureLink(SocketHandle s);
// The local and the remote end are one and the same: a connect that met itself.
bool ConnectedToItself(SocketHandle s);

struct Readiness {
    bool Readable = false; // data, the peer's close or an error is waiting
    bool Writable = false; // the system takes more bytes (only when asked for)
    bool Incoming = false; // a connection waits on the listener (only when one is given)
};
Readiness Wait(SocketHandle s, int ms, bool forWrite);
// The same, watching `listener` for a waiting connection as well.
Readiness Wait(SocketHandle s, int ms, bool forWrite, SocketHandle listener);
inline bool WaitReadable(SocketHandle s, int ms) {
    return Wait(s, ms, false).Readable;
}
// One socket of a wait on several; kNoSocket entries are passed over.
struct Watch {
    enum : unsigned {
        Read = 1,       // data or the peer's close is waiting
        Write = 2,      // the system takes more bytes, or a pending connect has ended
        PeerClosed = 4, // the peer closed its sending side, shown while the bytes before it
                        // wait unread (only where the system tells; elsewhere Failed shows
                        // the hang-up)
        Failed = 8,     // an error or a hang-up, told by the next read (always watched)
    };
    SocketHandle Socket = kNoSocket;
    unsigned Events = 0; // of Read, Write, PeerClosed
    unsigned Found = 0;  // what Wait found
};
// Waits until one of them is ready or `ms` pass (-1: no end), a signal's interruption left out;
// the number of sockets ready.
int Wait(Watch* watches, std::size_t count, int ms);
// At least one byte, blocking until one comes; 0 is the peer's orderly close.
std::size_t Receive(SocketHandle s, char* buffer, std::size_t capacity);
// The same without waiting: nothing when no byte is waiting.
std::optional<std::size_t> TryReceive(SocketHandle s, char* buffer, std::size_t capacity);
// The bytes the system took at once, 0 when it has no room; never blocks, and never a signal
// for a connection the peer has reset.
std::size_t TrySend(SocketHandle s, const char* data, std::size_t size);
// Bytes handed to the system that the peer has not acknowledged yet; nothing where the system
// does not tell.
std::optional<std::size_t> Unacknowledged(SocketHandle s);
// What the system holds of the bytes handed to it, while the connection is open.
struct SendBacklog {
    std::size_t Unacknowledged = 0; // handed over and not acknowledged yet, sent or not
    bool PeerWindowClosed = false;  // they wait unsent: the peer has no room for them
};
// Nothing where the system does not tell.
std::optional<SendBacklog> Backlog(SocketHandle s);

// The first IPv4 address of `host`, in host order: a dotted quad as written, any other name from
// the system resolver.
bool ResolveIPv4(const Text& host, std::uint32_t& address);

// The listening side, for the simulated vehicle, the scope's relay and the test peers.

// Listens on `ipv4`:`port` (0: a port the system picks); a port another socket listens on is
// "Address already in use." (10048).
SocketHandle Listen(std::uint32_t ipv4, std::uint16_t port, int backlog);
// A socket bound to `at` that holds the port without listening: it binds beside the connections
// that still linger on the port, and no other socket can bind there meanwhile.
SocketHandle Bind(const Endpoint& at);
// Starts listening on a socket from Bind; closing it is the one way to stop.
void StartListening(SocketHandle bound, int backlog);
// A waiting connection, or kNoSocket when none is waiting; never blocks. Its sends never block.
SocketHandle Accept(SocketHandle listener);
Endpoint LocalEndpoint(SocketHandle s);
Endpoint RemoteEndpoint(SocketHandle s);
// "127.0.0.1:8091"
std::string Describe(const Endpoint& e);
// The most the system holds of received bytes not yet read; a listener hands it on to the
// connections it accepts.
void SetReceiveBuffer(SocketHandle s, int bytes);
// Each send goes out at once instead of waiting for earlier data to be acknowledged.
void SetNoDelay(SocketHandle s);
// Closes with a reset instead of an orderly close.
void Abort(SocketHandle s) noexcept;

// Two connected loopback sockets: a thread that waits on `Reader` (with other sockets) is woken
// by a byte sent on `Writer` from another.
struct WakePair {
    SocketHandle Reader = kNoSocket, Writer = kNoSocket;
};
WakePair OpenWakePair();

} // namespace poise::net
