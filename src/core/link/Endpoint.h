#pragma once
// The address texts the programs take without a name lookup: "localhost" or four
// dot-separated whole numbers 0 to 255, and with a port after a colon.
#include "platform/Address.h"
#include "platform/Socket.h"

#include <cstdint>
#include <optional>
#include <string_view>

namespace poise {

// "HOST:PORT", the port from `minPort` to 65535 in decimal digits only.
std::optional<net::Endpoint> ParseEndpoint(std::string_view text, int minPort,
                                           LocalhostName localhost);

} // namespace poise
