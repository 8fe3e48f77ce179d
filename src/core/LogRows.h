#pragma once
// The log's rows and scroll range, the same in both windows: which line a viewport row shows,
// how many whole rows a view holds, the top line that brings a line into view, and how wide the
// text is to scroll across.
#include <algorithm>
#include <cmath>
#include <cstddef>

namespace poise {

// The row a viewport y falls in, counted from the view's top; above it (negative y) rows count
// back from -1.
constexpr std::ptrdiff_t RowAt(int y, int lineHeight) {
    return y < 0 ? -1 - (-static_cast<std::ptrdiff_t>(y) - 1) / lineHeight : y / lineHeight;
}

// Whole rows in a height, at least one.
constexpr int RowsIn(int height, int lineHeight) {
    return std::max(1, height / lineHeight);
}

// The top line nearest `top` that shows `line` in a view of `rows` rows.
constexpr std::ptrdiff_t TopShowing(std::ptrdiff_t top, std::ptrdiff_t line, int rows) {
    if (line < top) return line;
    if (line >= top + rows) return line - rows + 1;
    return top;
}

// What there is to scroll across for text `widest` wide: the margins on both sides and the
// caret's pixel.
inline int ContentWidth(double widest, int margin) {
    return static_cast<int>(std::ceil(widest)) + 2 * margin + 1;
}

} // namespace poise
