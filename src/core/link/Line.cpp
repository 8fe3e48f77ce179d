/*
 * Turns the bytes of a line into printable text and back, and gives each verdict its word;
 * escaping always covers the backslash itself, so the way back needs no list of what else was
 * escaped.
 */
#include "link/Line.h"

namespace poise {

std::string_view VerdictWord(LineVerdict verdict) {
    switch (verdict) {
    case LineVerdict::Ok:
        return "ok";
    case LineVerdict::BadChecksum:
        return "bad-checksum";
    case LineVerdict::Malformed:
        break;
    }
    return "malformed";
}

namespace {

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

} // namespace

std::string EscapeLineBytes(std::string_view bytes, std::string_view alsoEscaped) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(bytes.size() + 8);
    for (const char c : bytes) {
        // Unsigned, so that 0xE9 gives the digit indexes 14 and 9 even where char is signed.
        const auto b = static_cast<unsigned char>(c);
        if (b >= 0x20 && b < 0x7F && c != '\\' && alsoEscaped.find(c) == std::string_view::npos) {
            out.push_back(c);
        } else {
            out.append("\\x");
            out.push_back(kHex[b >> 4]);
            out.push_back(kHex[b & 0xF]);
        }
    }
    return out;
}

bool UnescapeLineBytes(std::string_view text, Text& bytes) {
    bytes.clear();
    bytes.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            bytes.push_back(text[i]);
            continue;
        }
        // The second hex digit sits at i + 3: "\x41" just fits, "\x4" is refused, and `bytes` then
        // keeps what was decoded before it.
        if (i + 3 >= text.size() || text[i + 1] != 'x') return false;
        const int hi = HexDigit(text[i + 2]), lo = HexDigit(text[i + 3]);
        if (hi < 0 || lo < 0) return false;
        bytes.push_back(static_cast<char>(hi * 16 + lo));
        // The loop's own step passes the fourth character.
        i += 3;
    }
    return true;
}

} // namespace poise
