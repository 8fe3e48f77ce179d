#pragma once
// The markers' dashed lines, one per pixel column. A dense stretch of markers fills whole runs
// of neighbouring columns; dashing each line there took most of a frame, so a run is one tiled
// copy of a single line drawn once, pixel for pixel what the lines would be.
#include <QColor>
#include <QPainter>
#include <QPixmap>

#include <vector>

namespace poise::scope {

class MarkerColumns {
  public:
    // A dashed line in `colour` from `top` down `height` pixels at each of `columns` (ascending,
    // each once).
    void Draw(QPainter& p, const std::vector<int>& columns, int top, int height,
              const QColor& colour);

  private:
    const QPixmap& Line(int height, const QColor& colour, qreal ratio);

    QPixmap line_;
    QColor colour_;
};

// The same as separate dashed lines, for painters that keep shapes (SVG) and for comparison.
void DrawMarkerLines(QPainter& p, const std::vector<int>& columns, int top, int height,
                     const QColor& colour);

} // namespace poise::scope
