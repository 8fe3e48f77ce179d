#include "link/Frame.h"
#include "link/Line.h"

#include <string>

namespace poise {

std::uint8_t Checksum(std::string_view bytes) {
    unsigned sum = 0;
    // Plain char may be signed; the cast keeps bytes above 127 from being subtracted.
    for (char c : bytes)
        sum += static_cast<unsigned char>(c);
    return static_cast<std::uint8_t>(sum);
}

Text EncodeFrame(std::string_view text) {
    Text frame;
    frame.reserve(text.size() + 2);
    frame.append(text);
    frame.push_back(static_cast<char>(Checksum(text)));
    frame.push_back('\n');
    return frame;
}

namespace {

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// Where a "0" goes so that a number keeps its value for every reader, or npos when `value` is
// no number: optional spaces, an optional sign, digits with at most one "." or ",", an optional
// exponent, optional spaces. `separator` is set when the "0" needs a separator before it.
std::size_t ZeroPlace(std::string_view value, bool& separator) {
    constexpr std::size_t npos = std::string_view::npos;
    std::size_t i = 0;
    const std::size_t n = value.size();
    while (i < n && value[i] == ' ')
        ++i;
    if (i < n && (value[i] == '+' || value[i] == '-')) ++i;
    std::size_t digits = 0;
    while (i < n && IsDigit(value[i]))
        ++i, ++digits;
    bool fraction = false;
    if (i < n && (value[i] == '.' || value[i] == ',')) {
        fraction = true;
        ++i;
        while (i < n && IsDigit(value[i]))
            ++i, ++digits;
    }
    if (digits == 0) return npos;
    // A zero at the end of the mantissa or at the head of the exponent's digits changes no
    // reader's value; a zero before the number's first digit would turn it octal for some.
    std::size_t place = i;
    separator = !fraction;
    if (i < n && (value[i] == 'e' || value[i] == 'E')) {
        ++i;
        if (i < n && (value[i] == '+' || value[i] == '-')) ++i;
        place = i;
        separator = false;
        std::size_t exponent = 0;
        while (i < n && IsDigit(value[i]))
            ++i, ++exponent;
        if (exponent == 0) return npos;
    }
    while (i < n && value[i] == ' ')
        ++i;
    return i == n ? place : npos;
}

} // namespace

FrameFault PrepareFrameText(Text& text, char decimalSeparator) {
    if (text.find_first_of("\r\n") != Text::npos) return FrameFault::LineBreak;
    if (Checksum(text) != '\n') return FrameFault::None;
    if (text.size() < 4 || text[2] != '/') return FrameFault::LineFeedChecksum;
    bool separator = false;
    const std::size_t place = ZeroPlace(std::string_view(text).substr(3), separator);
    if (place == std::string_view::npos) return FrameFault::LineFeedChecksum;
    // Either insertion adds a nonzero amount below 256 to the sum, so it is no longer LF.
    const char sep = decimalSeparator == ',' ? ',' : '.';
    text.insert(3 + place, separator ? std::string{sep, '0'} : std::string("0"));
    return FrameFault::None;
}

bool DecodeLineInto(std::string_view line, Text& item) {
    if (JudgeLine(line) != LineVerdict::Ok) return false;
    const std::size_t n = line.size();
    // With three bytes the "/" is the checksum too, and the value is empty.
    const std::size_t valueLen = n > 3 ? n - 4 : 0;
    item.assign(line.data(), 2).append(line.data() + 3, valueLen);
    return true;
}

std::optional<Text> DecodeLine(std::string_view line) {
    Text item;
    if (!DecodeLineInto(line, item)) return std::nullopt;
    return item;
}

} // namespace poise
