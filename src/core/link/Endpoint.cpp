/*
 * Splits an address text at its last colon and accepts it only when both halves parse and the port
 * is in range.
 */
#include "link/Endpoint.h"

#include <charconv>

namespace poise {

std::optional<net::Endpoint> ParseEndpoint(std::string_view text, int minPort,
                                           LocalhostName localhost) {
    const std::size_t colon = text.rfind(':');
    if (colon == std::string_view::npos) return std::nullopt;
    const auto address = ParseIPv4(text.substr(0, colon), localhost);
    const std::string_view digits = text.substr(colon + 1);
    // from_chars alone would accept a minus sign and stop quietly at trailing text, as in "80x".
    if (!address || digits.find_first_not_of("0123456789") != std::string_view::npos)
        return std::nullopt;
    int port = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), port);
    // An overlong number sets ec and leaves port at 0.
    if (digits.empty() || ec != std::errc() || port < minPort || port > 65535) return std::nullopt;
    return net::Endpoint{*address, static_cast<std::uint16_t>(port)};
}

} // namespace poise
