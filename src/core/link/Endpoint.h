#pragma once
// The address texts the programs take without a name lookup: "localhost" or four
// dot-separated whole numbers 0 to 255, and with a port after a colon.
#include "platform/Socket.h"

#include <cstdint>
#include <optional>
#include <string_view>

namespace poise {

// How a program takes the name "localhost" (127.0.0.1).
enum class LocalhostName : std::uint8_t {
    AnyCase, // the console: "LOCALHOST" in any letter case
    Exact,   // the scope: "localhost" as written
    Refused, // the simulator listens on an address, never on a name
};

// The address in host byte order; nothing for any other text (spaces, a sign, a fifth part,
// a number above 255). A part may have any number of digits.
std::optional<std::uint32_t> ParseIPv4(std::string_view host, LocalhostName localhost);

// "HOST:PORT", the port from `minPort` to 65535 in decimal digits only.
std::optional<net::Endpoint> ParseEndpoint(std::string_view text, int minPort,
                                           LocalhostName localhost);

} // namespace poise
