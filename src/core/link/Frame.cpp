#include "link/Frame.h"

namespace poise {

std::uint8_t Checksum(std::string_view bytes) {
    unsigned sum = 0;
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

bool IsAcceptedLine(std::string_view line) {
    return line.size() >= 3 && line[2] == '/' &&
           Checksum(line.substr(0, line.size() - 1)) == static_cast<std::uint8_t>(line.back());
}

Text CodeAndValue(std::string_view line) {
    // With three bytes the "/" is the checksum too, and the value is empty.
    const std::size_t valueLen = line.size() > 3 ? line.size() - 4 : 0;
    Text item;
    item.reserve(2 + valueLen);
    item.append(line.data(), 2).append(line.data() + 3, valueLen);
    return item;
}

std::optional<Text> DecodeLine(std::string_view line) {
    if (!IsAcceptedLine(line)) return std::nullopt;
    return CodeAndValue(line);
}

} // namespace poise
