#pragma once
// The few socket calls the TCP client needs. One implementation per system (SocketPosix.cpp,
// SocketWin.cpp), chosen by CMake; each reports errors under the same numbers and texts.
#include "platform/Text.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>

namespace poise::net {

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
// At least one byte, blocking until one comes; 0 is the peer's orderly close.
std::size_t Receive(SocketHandle s, char* buffer, std::size_t capacity);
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

// The system resolver: the first IPv4 address of `host`, in host order.
bool ResolveIPv4(const Text& host, std::uint32_t& address);

// The listening side, for the simulated vehicle and the test peers.

// Listens on `ipv4`:`port` (0: a port the system picks); a port another socket listens on is
// "Address already in use." (10048).
SocketHandle Listen(std::uint32_t ipv4, std::uint16_t port, int backlog);
// A waiting connection, or kNoSocket when none is waiting; never blocks. Its sends never block.
SocketHandle Accept(SocketHandle listener);
struct Endpoint {
    std::uint32_t Address = 0; // host order
    std::uint16_t Port = 0;
};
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

} // namespace poise::net
