#include "platform/Address.h"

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

} // namespace poise
