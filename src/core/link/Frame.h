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

// Why a text cannot go out as the one line it is.
enum class FrameFault {
    None,
    LineBreak,        // a CR or LF inside it would end the line early on the vehicle's side
    LineFeedChecksum, // its checksum byte is LF, which ends the line one byte early
};

// Makes `text` safe to frame. A text whose checksum byte would be LF is respelled when it is a
// code, "/" and a number: the same number, one "0" more (in the exponent, else at the end of
// the fraction, else after `decimalSeparator`), so that every ordinary number reader takes it
// as equal and its checksum is not LF. Anything else with that checksum, or with a CR or LF in
// it, is left as it is and the fault returned.
FrameFault PrepareFrameText(Text& text, char decimalSeparator = '.');

// A received line without its LF: code and value when byte 3 is "/" and the last byte is the
// checksum of the bytes before it; nothing otherwise.
std::optional<Text> DecodeLine(std::string_view line);

// DecodeLine into a text the caller holds, for the receive path that reads lines in place.
// `item` is unspecified when the line is rejected.
bool DecodeLineInto(std::string_view line, Text& item);

// A line the reader saw end at its own checksum byte: a code, "/" and bytes that sum to LF, so
// with the LF that follows it, it is one frame whose checksum is LF.
inline bool EndsAtItsChecksum(std::string_view line) {
    return line.size() >= 3 && line[2] == '/' && Checksum(line) == '\n';
}

} // namespace poise
