/*
 * Scales the font by screen density and the layout by measured over designed text height.
 */
#include "qt/Scaling.h"

#include <cmath>
#include <cstdlib>

namespace poise::qt {

int LayoutScale::fontPixels(int storedFontHeight, double logicalDpi, int designPixelsPerInch) {
    const int pixels = std::abs(storedFontHeight);
    if (designPixelsPerInch <= 0 || logicalDpi <= 0) return pixels;
    return static_cast<int>(std::lround(pixels * logicalDpi / designPixelsPerInch));
}

// A height of zero or less leaves both members equal: 15 over 12 turns 100 into 125, 15 over 0
// leaves 100.
LayoutScale::LayoutScale(int measuredTextHeight, int designTextHeight)
    : m_num(measuredTextHeight > 0 ? measuredTextHeight : 1),
      m_den(measuredTextHeight > 0 && designTextHeight > 0 ? designTextHeight : m_num) {}

int LayoutScale::operator()(int v) const {
    if (m_num == m_den) return v;
    return static_cast<int>(std::lround(static_cast<double>(v) * m_num / m_den));
}

} // namespace poise::qt
