#pragma once
// The line format shared by both directions: the text, one additive checksum byte, LF.
#include "platform/Text.h"

#include <cstdint>
#include <optional>
#include <string_view>

namespace poise {

// The sum of the bytes, each unsigned, modulo 256.
std::uint8_t Checksum(std::string_view bytes);

// The text, its checksum and LF: always two bytes more than the text.
Text EncodeFrame(std::string_view text);

// A received line without its LF: code and value when byte 3 is "/" and the last byte is the
// checksum of the bytes before it; nothing otherwise.
std::optional<Text> DecodeLine(std::string_view line);

// DecodeLine into a text the caller holds, for the receive path that reads lines in place.
// `item` is unspecified when the line is rejected.
bool DecodeLineInto(std::string_view line, Text& item);

} // namespace poise
