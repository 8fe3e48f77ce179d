/*
 * Parses an integer by stripping spaces, prefix and sign from a view and reading the rest as a
 * 64-bit magnitude; a failure at any step reports the text as it was passed in.
 */
#include "platform/SysUtils.h"

#include "platform/Exceptions.h"

#include <charconv>

namespace poise {

namespace {
[[noreturn]] void NotAnInteger(const Text& text) {
    throw EConvertError("'" + text + "' is not a valid integer value");
}

bool StartsHex(std::string_view s, std::size_t& prefix) {
    if (!s.empty() && (s[0] == '$' || s[0] == 'x' || s[0] == 'X')) {
        prefix = 1;
        return true;
    }
    if (s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        prefix = 2;
        return true;
    }
    return false;
}
} // namespace

std::int32_t StrToInt(const Text& text) {
    std::string_view s(text);
    while (!s.empty() && s.front() == ' ')
        s.remove_prefix(1);
    bool negative = false;
    int base = 10;
    std::size_t prefix = 0;
    // Hexadecimal is tested before the sign, so "-$10" is refused: after the "-", the "$" is no
    // decimal digit.
    if (StartsHex(s, prefix)) {
        base = 16;
        s.remove_prefix(prefix);
    } else if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
        negative = s.front() == '-';
        s.remove_prefix(1);
    }
    // from_chars takes a sign of its own; only the one read above is allowed.
    if (s.empty() || s.front() == '+' || s.front() == '-') NotAnInteger(text);
    std::uint64_t magnitude = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), magnitude, base);
    if (ec != std::errc() || end != s.data() + s.size()) NotAnInteger(text);
    // The negative side reaches one further: "-2147483648" passes, "2147483648" and "$80000000" do
    // not.
    const std::uint64_t limit = negative ? 2147483648ULL : 2147483647ULL;
    if (magnitude > limit) NotAnInteger(text);
    // Negating in 64 bits keeps a magnitude of 2147483648 from overflowing.
    return negative ? static_cast<std::int32_t>(-static_cast<std::int64_t>(magnitude))
                    : static_cast<std::int32_t>(magnitude);
}

} // namespace poise
