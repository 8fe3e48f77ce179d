#pragma once
// The halves of a UTF-16 surrogate pair, for every place that must not cut a pair in two.

namespace poise {

constexpr bool IsHighSurrogate(char32_t c) {
    return c >= 0xD800 && c <= 0xDBFF;
}
constexpr bool IsLowSurrogate(char32_t c) {
    return c >= 0xDC00 && c <= 0xDFFF;
}

} // namespace poise
