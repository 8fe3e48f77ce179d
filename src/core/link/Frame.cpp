#include "link/Frame.h"

namespace poise {

std::uint8_t Checksum(std::string_view bytes) {
    unsigned sum = 0;
    for (char c : bytes) sum += static_cast<unsigned char>(c);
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

std::optional<Text> DecodeLine(std::string_view line) {
    if (line.size() < 3 || line[2] != '/') return std::nullopt;
    const std::string_view covered = line.substr(0, line.size() - 1);
    if (Checksum(covered) != static_cast<std::uint8_t>(line.back())) return std::nullopt;
    // With three bytes the "/" is the checksum too, and the value is empty.
    Text result;
    const std::size_t valueLen = line.size() > 3 ? line.size() - 4 : 0;
    result.reserve(2 + valueLen);
    result.append(line.substr(0, 2));
    result.append(line.substr(3, valueLen));
    return result;
}

} // namespace poise
