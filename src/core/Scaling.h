#pragma once
// The layout is stored for 96 pixels per inch and a text height of 12. On another density the
// font is scaled first; if the font then measures another height, the whole layout follows.
// Both windows scale their layout through this one rule.
#include "Layout.h"

#include <optional>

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

// A rectangle of screen pixels; right and bottom lie just outside it.
struct ScreenRect {
    int Left = 0, Top = 0, Right = 0, Bottom = 0;
    int Width() const { return Right - Left; }
    int Height() const { return Bottom - Top; }
    bool operator==(const ScreenRect&) const = default;
};

// Where a window stored at `window` opens on a screen whose work area is `work`: where it is
// stored if it fits, else moved (never resized) as little as brings it inside, as the system
// moves a dialog; a window larger than the work area keeps its top left corner in it, so that
// its caption and system menu stay reachable.
ScreenRect FitInWorkArea(const ScreenRect& window, const ScreenRect& work);

// Where a message box at `box` goes so that the operator still sees `control` (停止): where it
// is when they do not overlap, else moved up to end 8 pixels above the control, or, where the
// work area (its top `workTop`, if known) has no room above, to start 8 pixels below it.
ScreenRect KeepClearOf(const ScreenRect& box, const ScreenRect& control,
                       std::optional<int> workTop);

// Where a label stored at `stored` (already scaled) stands once it has sized itself to its
// caption, `textWidth` by `textHeight`: at the stored top, keeping the edge its justification
// names (the stored right edge, so that a right-justified label's text ends at its box), or
// centred on the stored width.
ScreenRect PlaceLabel(const ScreenRect& stored, int textWidth, int textHeight, Justify align);

} // namespace poise
