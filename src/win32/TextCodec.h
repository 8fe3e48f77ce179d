#pragma once
// Byte strings of the core are text in the system's ANSI code page, which is the controls' own
// encoding here; the layout's captions are UTF-8. Both become UTF-16 for the wide API.
#include "platform/Text.h"

#include <string>
#include <string_view>

namespace poise::win32 {

std::wstring Widen(std::string_view utf8);
std::string Narrow(std::wstring_view text); // to UTF-8

// Bytes the code page cannot show become its default character; NUL, which no control can hold,
// shows as U+FFFD.
std::wstring ToDisplay(std::string_view bytes);
// Characters the code page lacks become its default character.
Text FromDisplay(std::wstring_view text);

} // namespace poise::win32
