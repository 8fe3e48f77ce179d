#pragma once
// Byte strings of the core become display text through the system's code page and back.
#include "platform/Text.h"

#include <QString>

namespace poise::qt {

// Bytes the code page cannot show become replacement characters; NUL stays a character.
QString toDisplay(const Text& bytes);
Text fromDisplay(const QString& text);

} // namespace poise::qt
