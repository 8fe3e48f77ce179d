#pragma once
// A text as the window and the wire see it: counted bytes in the system's code page.
// Any byte value, NUL included, is an ordinary byte.
#include <string>
#include <string_view>

namespace poise {
using Text = std::string;
}
