#pragma once
// Text-to-number conversions as the operator's boxes use them.
#include "platform/Text.h"

#include <cstdint>

namespace poise {

// The user's number format; the window fills it from the system locale.
struct FormatSettings {
    char DecimalSeparator = '.';
};

// Leading blanks are skipped; then an optional sign and decimal digits, or "$", "x" or "0x" and
// hexadecimal digits. Anything else (a trailing blank too) or a value outside the signed 32-bit
// range raises EConvertError "'<text>' is not a valid integer value".
std::int32_t StrToInt(const Text& text);

// Optional spaces, an optional sign, decimal digits with at most one decimal separator, an
// optional exponent, optional spaces; anything else raises EConvertError
// "'<text>' is not a valid floating point value".
long double StrToFloat(const Text& text, const FormatSettings& fs);

// The general format with 15 significant digits.
Text FloatToStr(long double value, const FormatSettings& fs);

} // namespace poise
