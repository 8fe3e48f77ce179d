#pragma once
// What the application object derives before any window exists: its title, from the program
// file's name, and the picture of its icon. Both windows take them from here.
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

namespace poise {

// Text to lower case under the system's own rules.
using LowerCase = std::function<std::u16string(std::u16string_view)>;

// The part of the program file's full path after its last separator, cut before its first ".",
// with every character after the first in lower case: "C:\Tools\POISE.EXE" gives "Poise".
std::u16string ApplicationTitle(std::u16string_view programFilePath, std::u16string_view separators,
                                const LowerCase& lower);

// The application icon: one 32 x 32 picture in the 16 standard colours, of the vehicle seen from
// the front, painted as these filled rectangles in order over a transparent ground.
struct IconRect {
    int Left, Top, Width, Height;
    std::uint32_t Rgb; // 0xRRGGBB
};
inline constexpr int kIconSize = 32;
std::span<const IconRect> ApplicationIconPicture();
// Where a grid line of the picture falls at `size` pixels, to the nearest pixel. Halves round
// towards the middle, so that the picture stays mirror-symmetric at every even size, and every
// size keeps sharp edges and the 16 colours.
int IconEdge(int gridLine, int size);

} // namespace poise
