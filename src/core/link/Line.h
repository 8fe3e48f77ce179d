#pragma once
// A received line as the console judges it, and its bytes as a log or a file shows them.
#include "link/Frame.h"
#include "platform/Text.h"

#include <string>
#include <string_view>

namespace poise {

enum class LineVerdict { Ok, BadChecksum, Malformed };

// A line without its LF: malformed when shorter than three bytes or without "/" as its third;
// ok when its last byte is the checksum of the bytes before it. Inline: every line read goes
// through it.
inline LineVerdict JudgeLine(std::string_view line) {
    if (line.size() < 3 || line[2] != '/') return LineVerdict::Malformed;
    return Checksum(line.substr(0, line.size() - 1)) == static_cast<std::uint8_t>(line.back())
               ? LineVerdict::Ok
               : LineVerdict::BadChecksum;
}

// "ok", "bad-checksum" or "malformed": the word the simulator's log and the scope's recordings
// write for the verdict.
std::string_view VerdictWord(LineVerdict verdict);

// Printable ASCII as it is; every other byte, the backslash and each byte of `alsoEscaped`
// as \xNN (upper-case hex).
std::string EscapeLineBytes(std::string_view bytes, std::string_view alsoEscaped = {});

// EscapeLineBytes' inverse, whatever it escaped; false when a backslash starts no \xNN.
bool UnescapeLineBytes(std::string_view text, Text& bytes);

} // namespace poise
