#pragma once
// Where the log's lines are drawn in its viewport: the margin beside the text, the line height
// and the scroll offsets (the first line in view, the view's left edge in pixels), with the
// conversions between viewport points and line coordinates (a line number and an x from the
// text's left edge). Drawing, hit tests, the caret and scrolling all convert here, so they
// cannot disagree about where a line is.
#include "LogRows.h"

#include <QtGlobal>

#include <algorithm>
#include <cmath>

namespace poise::qt {

class LogGeometry {
  public:
    // Clear space left of the text, and right of its widest line.
    static constexpr int kMargin = 4;

    LogGeometry(int lineHeight, qsizetype top, int left)
        : m_lineHeight(std::max(1, lineHeight)), m_top(top), m_left(left) {}

    int lineHeight() const { return m_lineHeight; }
    qsizetype top() const { return m_top; }
    int left() const { return m_left; }

    // The line a viewport row shows; above the view (negative y) it is a line before the top.
    qsizetype lineAt(int y) const { return m_top + RowAt(y, m_lineHeight); }
    // A viewport x as an x in the line.
    qreal xAt(int x) const { return static_cast<qreal>(x + m_left - kMargin); }
    // The top of a line's row in the viewport.
    int yOf(qsizetype line) const { return static_cast<int>((line - m_top) * m_lineHeight); }
    // An x in the line as a viewport x.
    qreal viewX(qreal x) const { return x + kMargin - m_left; }

    // Whole rows in a height, at least one.
    int rowsIn(int height) const { return RowsIn(height, m_lineHeight); }
    // Rows to scroll so that a point `beyond` pixels past the view's edge comes in, at least one.
    int rowsToReach(int beyond) const { return std::max(1, beyond / m_lineHeight + 1); }
    // What there is to scroll across for text `widest` wide: the margins and the caret's pixel.
    static int contentWidth(qreal widest) { return ContentWidth(widest, kMargin); }

    // The top line nearest the present one that shows `line` in a view of `rows` rows.
    qsizetype topShowing(qsizetype line, int rows) const { return TopShowing(m_top, line, rows); }
    // The left edge nearest the present one that shows the caret at `x` in a view `width` wide,
    // the margin in view when the caret is at the start.
    int leftShowing(qreal x, int width) const {
        const int at = static_cast<int>(std::floor(x));
        const int room = width - 2 * kMargin - 1;
        if (at < m_left) return std::max(0, at);
        if (at > m_left + room) return at - room;
        return m_left;
    }

  private:
    int m_lineHeight;
    qsizetype m_top;
    int m_left;
};

} // namespace poise::qt
