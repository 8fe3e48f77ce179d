#pragma once
// How the simulator writes and judges lines, apart from any socket: the log's wording for a
// received line, and the shape of a sent frame once the fault options have had their way.
#include "Options.h"
#include "platform/Text.h"

#include <string>
#include <string_view>
#include <vector>

namespace poise::sim {

// The log line for one received line (without its LF).
std::string DescribeLine(std::string_view line);

// The bytes of one sent frame, in the pieces they go out in: the text (a number whose checksum
// would be LF respelled, unless asked not to), its checksum (wrong when `corrupt`, but never an
// LF), CR when asked for, and LF.
std::vector<std::string> ShapeFrame(std::string_view text, bool corrupt, const Faults& faults);

// A valid text whose frame, without its LF, is `bytes` long: a code, "/" and digits.
Text LongText(long bytes);

} // namespace poise::sim
