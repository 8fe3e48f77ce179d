#pragma once
// An address written as four dot-separated whole numbers 0 to 255, or as "localhost", read
// without a name lookup.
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

} // namespace poise
