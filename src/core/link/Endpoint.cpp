#include "link/Endpoint.h"

#include <charconv>

namespace poise {

namespace {

bool SameLetters(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 32);
        if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 32);
        if (x != y) return false;
    }
    return true;
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

} // namespace

std::optional<std::uint32_t> ParseIPv4(std::string_view host, LocalhostName localhost) {
    constexpr std::uint32_t kLoopback = 0x7F000001u;
    if (localhost == LocalhostName::AnyCase && SameLetters(host, "localhost")) return kLoopback;
    if (localhost == LocalhostName::Exact && host == "localhost") return kLoopback;
    std::uint32_t address = 0;
    for (int part = 0; part < 4; ++part) {
        if (part > 0) {
            if (host.empty() || host.front() != '.') return std::nullopt;
            host.remove_prefix(1);
        }
        if (host.empty() || !IsDigit(host.front())) return std::nullopt;
        unsigned value = 0;
        const auto [end, ec] = std::from_chars(host.data(), host.data() + host.size(), value);
        if (ec != std::errc() || value > 255) return std::nullopt;
        host.remove_prefix(static_cast<std::size_t>(end - host.data()));
        address = (address << 8) | value;
    }
    if (!host.empty()) return std::nullopt;
    return address;
}

std::optional<net::Endpoint> ParseEndpoint(std::string_view text, int minPort,
                                           LocalhostName localhost) {
    const std::size_t colon = text.rfind(':');
    if (colon == std::string_view::npos) return std::nullopt;
    const auto address = ParseIPv4(text.substr(0, colon), localhost);
    const std::string_view digits = text.substr(colon + 1);
    if (!address || digits.find_first_not_of("0123456789") != std::string_view::npos)
        return std::nullopt;
    int port = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), port);
    if (digits.empty() || ec != std::errc() || port < minPort || port > 65535) return std::nullopt;
    return net::Endpoint{*address, static_cast<std::uint16_t>(port)};
}

} // namespace poise
