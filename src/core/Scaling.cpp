/*
 * Integer pixel geometry for scaling a stored layout and placing windows, message boxes and
 * labels. LayoutScale holds a ratio of measured to design text height and applies it to one
 * coordinate at a time. The placement functions keep no state and return new rectangles, moving a
 * window or message box without resizing it.
 */
#include "Scaling.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace poise {

int LayoutScale::FontPixels(int storedFontHeight, double logicalDpi, int designPixelsPerInch) {
    // The sign is dropped, so -12 and 12 both give 18 pixels at 144 dpi over a design of 96.
    const int pixels = std::abs(storedFontHeight);
    if (designPixelsPerInch <= 0 || logicalDpi <= 0) return pixels;
    return static_cast<int>(std::lround(pixels * logicalDpi / designPixelsPerInch));
}

// A missing height must yield the identity, never a zero divisor: 15 over 0 becomes 15/15. den_
// may read num_ because num_ is declared, and so initialised, first.
LayoutScale::LayoutScale(int measuredTextHeight, int designTextHeight)
    : num_(measuredTextHeight > 0 ? measuredTextHeight : 1),
      den_(measuredTextHeight > 0 && designTextHeight > 0 ? designTextHeight : num_) {}

int LayoutScale::operator()(int v) const {
    if (num_ == den_) return v;
    return static_cast<int>(std::lround(static_cast<double>(v) * num_ / den_));
}

ScreenRect FitInWorkArea(const ScreenRect& window, const ScreenRect& work) {
    const auto place = [](int start, int size, int from, int to) {
        // The far edge is handled first so the near edge wins: in 0 to 1000, size 1200 at 100 goes
        // to -200, then back to 0.
        if (start + size > to) start = to - size;
        return std::max(start, from);
    };
    const int left = place(window.Left, window.Width(), work.Left, work.Right);
    const int top = place(window.Top, window.Height(), work.Top, work.Bottom);
    return ScreenRect{left, top, left + window.Width(), top + window.Height()};
}

ScreenRect KeepClearOf(const ScreenRect& box, const ScreenRect& control,
                       std::optional<int> workTop) {
    constexpr int kClear = 8;
    // Strict comparisons: rectangles that merely touch do not overlap.
    const bool overlap = std::max(box.Left, control.Left) < std::min(box.Right, control.Right) &&
                         std::max(box.Top, control.Top) < std::min(box.Bottom, control.Bottom);
    if (!overlap) return box;
    int top = control.Top - kClear - box.Height();
    if (workTop && top < *workTop) top = control.Bottom + kClear;
    return ScreenRect{box.Left, top, box.Right, top + box.Height()};
}

ScreenRect PlaceLabel(const ScreenRect& stored, int textWidth, int textHeight, Justify align) {
    int left = stored.Left;
    if (align == Justify::Right)
        left = stored.Right - textWidth;
    else if (align == Justify::Center)
        left = (stored.Left + stored.Right - textWidth) / 2;
    return ScreenRect{left, stored.Top, left + textWidth, stored.Top + textHeight};
}

} // namespace poise
