/*
 * Builds outgoing frames and checks incoming lines with the same additive checksum.
 */
#include "link/Frame.h"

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

// Both the "/" and the checksum are left out of the item: "A1/5" followed by byte 214
// (65+49+47+53) becomes "A15". The checksum covers the "/" too.
bool DecodeLineInto(std::string_view line, Text& item) {
    const std::size_t n = line.size();
    if (n < 3 || line[2] != '/') return false;
    if (Checksum(line.substr(0, n - 1)) != static_cast<std::uint8_t>(line.back())) return false;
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
