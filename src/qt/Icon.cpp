/*
 * Renders one list of coloured rectangles in two ways: as pixels at a requested size, and as SVG
 * text in the picture's own units.
 */
#include "qt/Icon.h"

#include "Application.h"

#include <QPainter>
#include <QPixmap>

namespace poise::qt {

QImage applicationIconImage(int size) {
    QImage image(size, size, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter p(&image);
    // No antialiasing: every pixel is one of the 16 colours or transparent.
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(Qt::NoPen);
    for (const IconRect& r : ApplicationIconPicture()) {
        // Width and height are differences of scaled edges, not scaled themselves, so blocks that
        // share an edge meet without a gap or an overlap.
        const int left = IconEdge(r.Left, size), top = IconEdge(r.Top, size);
        // The OR sets alpha to 255, which makes the block opaque.
        p.setBrush(QColor(QRgb(0xFF000000u | r.Rgb)));
        p.drawRect(left, top, IconEdge(r.Left + r.Width, size) - left,
                   IconEdge(r.Top + r.Height, size) - top);
    }
    // The painter must let go of the image before it is returned.
    p.end();
    return image;
}

QIcon applicationIcon() {
    return QIcon(QPixmap::fromImage(applicationIconImage(kIconSize)));
}

QByteArray applicationIconSvg() {
    // One arg() fills each %1, so width, height and viewBox agree.
    QByteArray svg = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                    "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%1\" "
                                    "height=\"%1\" viewBox=\"0 0 %1 %1\" "
                                    "shape-rendering=\"crispEdges\">\n")
                         .arg(kIconSize)
                         .toUtf8();
    // Colours are padded to six hexadecimal digits: 0x80 becomes #000080.
    for (const IconRect& r : ApplicationIconPicture())
        svg +=
            QStringLiteral("  <rect x=\"%1\" y=\"%2\" width=\"%3\" height=\"%4\" fill=\"#%5\"/>\n")
                .arg(r.Left)
                .arg(r.Top)
                .arg(r.Width)
                .arg(r.Height)
                .arg(r.Rgb, 6, 16, QLatin1Char('0'))
                .toUtf8();
    svg += "</svg>\n";
    return svg;
}

} // namespace poise::qt
