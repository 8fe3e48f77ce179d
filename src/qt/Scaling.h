#pragma once
// The layout is stored for 96 pixels per inch and a text height of 12. On another density the
// font is scaled first; if the font then measures another height, the whole layout follows.

namespace poise::qt {

class LayoutScale {
  public:
    // The font's pixel height for the stored height at the screen's logical density.
    static int fontPixels(int storedFontHeight, double logicalDpi, int designPixelsPerInch);

    LayoutScale() = default;
    LayoutScale(int measuredTextHeight, int designTextHeight);

    bool isIdentity() const { return m_num == m_den; }
    // A stored position or size at this scale, rounded to the nearest pixel.
    int operator()(int v) const;

  private:
    int m_num = 1;
    int m_den = 1;
};

} // namespace poise::qt
