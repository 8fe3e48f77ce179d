/*
 * Draws vertical dashed marker lines in two ways: as tiles of a cached one-pixel-wide pixmap, one
 * tile call per run of neighbouring columns, or as plain line segments. The cached line is kept
 * between paints and redrawn when the height, colour or pixel ratio asked for differs.
 */
#include "qt/MarkerColumns.h"

#include <QLine>
#include <QPen>

namespace poise::scope {

namespace {

QPen MarkerPen(const QColor& colour) {
    return QPen(colour, 0, Qt::DashLine);
}

} // namespace

const QPixmap& MarkerColumns::Line(int height, const QColor& colour, qreal ratio) {
    if (line_.isNull() || line_.deviceIndependentSize().toSize() != QSize(1, height) ||
        line_.devicePixelRatio() != ratio || colour_ != colour) {
        line_ = QPixmap(QSize(1, height) * ratio);
        // Has to precede the painter, which then draws in logical pixels, 0 to height - 1.
        line_.setDevicePixelRatio(ratio);
        line_.fill(Qt::transparent);
        QPainter p(&line_);
        p.setPen(MarkerPen(colour));
        p.drawLine(0, 0, 0, height - 1);
        colour_ = colour;
    }
    return line_;
}

void MarkerColumns::Draw(QPainter& p, const std::vector<int>& columns, int top, int height,
                         const QColor& colour) {
    if (columns.empty() || height <= 0) return;
    const QPixmap& line = Line(height, colour, p.device()->devicePixelRatio());
    // Columns 4, 5, 6, 9 take two calls: 3 pixels wide at 4, then 1 wide at 9.
    for (std::size_t i = 0; i < columns.size();) {
        std::size_t end = i + 1;
        while (end < columns.size() && columns[end] == columns[end - 1] + 1)
            ++end;
        p.drawTiledPixmap(QRect(columns[i], top, static_cast<int>(end - i), height), line);
        i = end;
    }
}

void DrawMarkerLines(QPainter& p, const std::vector<int>& columns, int top, int height,
                     const QColor& colour) {
    if (columns.empty() || height <= 0) return;
    std::vector<QLine> lines;
    lines.reserve(columns.size());
    for (const int x : columns)
        lines.emplace_back(x, top, x, top + height - 1);
    p.save();
    p.setPen(MarkerPen(colour));
    p.drawLines(lines.data(), static_cast<int>(lines.size()));
    p.restore();
}

} // namespace poise::scope
