#pragma once
// The few socket calls the TCP client needs. BSD sockets here; a Windows build replaces only
// Socket.cpp (Winsock's names, error numbers and start-up).
#include "platform/Text.h"

#include <cstddef>
#include <cstdint>

namespace poise::net {

using SocketHandle = std::intptr_t;
inline constexpr SocketHandle kNoSocket = -1;

// Each failing call raises EIdSocketError with the platform's error number and text.
SocketHandle OpenStream();
void Close(SocketHandle s) noexcept;
void ShutdownSend(SocketHandle s) noexcept;
// One attempt, given up after `timeoutMs` ("Connection timed out."). The address is in host order.
void Connect(SocketHandle s, std::uint32_t ipv4, std::uint16_t port, int timeoutMs);
// True when data, the peer's close or an error is waiting.
bool WaitReadable(SocketHandle s, int ms);
// 0 is the peer's orderly close.
std::size_t Receive(SocketHandle s, char* buffer, std::size_t capacity);
// Every byte, or an error; never a signal for a connection the peer has reset.
void SendAll(SocketHandle s, const char* data, std::size_t size);

// The system resolver: the first IPv4 address of `host`, in host order.
bool ResolveIPv4(const Text& host, std::uint32_t& address);

} // namespace poise::net
