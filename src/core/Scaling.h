#pragma once
// The layout is stored for 96 pixels per inch and a text height of 12. On another density the
// font is scaled first; if the font then measures another height, the whole layout follows.
// Both windows scale their layout through this one rule.

namespace poise {

class LayoutScale {
  public:
    // The font's pixel height for the stored height at the screen's logical density.
    static int FontPixels(int storedFontHeight, double logicalDpi, int designPixelsPerInch);

    LayoutScale() = default;
    LayoutScale(int measuredTextHeight, int designTextHeight);

    bool IsIdentity() const { return num_ == den_; }
    // A stored position or size at this scale, rounded to the nearest pixel.
    int operator()(int v) const;

  private:
    int num_ = 1;
    int den_ = 1;
};

} // namespace poise
