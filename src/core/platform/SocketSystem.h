#pragma once
// What each system's socket file gives the shared part in Socket.cpp: only the calls that differ.
// Errors are numbered as EIdSocketError numbers them (the Winsock number where there is one).
#include "platform/Socket.h"

#include <cstddef>
#include <cstdint>

namespace poise::net {

// Raise EIdSocketError for an error number, or for the last failed call's.
[[noreturn]] void Raise(int number);
[[noreturn]] void RaiseLast();

namespace sys {

// The last failed call's error.
int LastError();
// The system's text for a number the shared table does not hold.
Text ErrorText(int number);
// 0: connected at once; otherwise the error (the system's "in progress" for a pending attempt).
int StartConnect(SocketHandle s, const Endpoint& to);
// Bind with the system's rule for a port that connections still linger on; 0 or the error.
int BindTo(SocketHandle s, const Endpoint& at);
int ListenOn(SocketHandle s, int backlog);
// A connection taken from `listener`, non-blocking; kNoSocket and the error otherwise.
SocketHandle AcceptOne(SocketHandle listener, int& error);
// The local or the remote end; false (and LastError) when the system cannot tell.
bool NameOf(SocketHandle s, bool remote, Endpoint& e);
// The system resolver.
bool LookUpIPv4(const char* host, std::uint32_t& address);
// One wait; -1 (and LastError) on failure, kInterrupted when a signal ended it.
int Poll(Watch* watches, std::size_t count, int ms);

} // namespace sys
} // namespace poise::net
