/*
 * Derives a title from a program path and supplies an icon as rectangles on a 32-unit grid, with
 * the integer rounding that places its grid lines at a given pixel size.
 */
#include "Application.h"

#include <array>

namespace poise {

std::u16string ApplicationTitle(std::u16string_view path, std::u16string_view separators,
                                const LowerCase& lower) {
    const auto cut = path.find_last_of(separators);
    std::u16string_view name = cut == std::u16string_view::npos ? path : path.substr(cut + 1);
    name = name.substr(0, name.find(u'.'));
    if (name.empty()) return {};
    // A high surrogate and the unit after it form one character, so both are kept out of the
    // lower-casing.
    const bool pair = name.size() > 1 && name[0] >= 0xD800 && name[0] <= 0xDBFF;
    const std::size_t first = pair ? 2 : 1;
    return std::u16string(name.substr(0, first)) + lower(name.substr(first));
}

namespace {
constexpr std::uint32_t kBlack = 0x000000, kNavy = 0x000080, kSilver = 0xC0C0C0, kGray = 0x808080,
                        kRed = 0xFF0000, kYellow = 0xFFFF00;
constexpr std::array<IconRect, 8> kPicture = {{
    {2, 12, 7, 18, kBlack}, // the two wheels
    {23, 12, 7, 18, kBlack},
    {4, 19, 3, 4, kGray},
    {25, 19, 3, 4, kGray},
    {10, 4, 12, 24, kNavy}, // the upright body between them
    {12, 8, 8, 6, kSilver},
    {12, 18, 8, 2, kYellow},
    {14, 1, 4, 3, kRed}, // the emergency-stop light
}};
} // namespace

std::span<const IconRect> ApplicationIconPicture() {
    return kPicture;
}

int IconEdge(int gridLine, int size) {
    const int twice = 2 * gridLine * size; // twice the exact position, in 1/32 pixels
    return gridLine <= kIconSize / 2 ? (twice + kIconSize) / (2 * kIconSize)
                                     : (twice - kIconSize + 2 * kIconSize - 1) / (2 * kIconSize);
}

} // namespace poise
