#include "qt/Icon.h"

#include <QPainter>
#include <QPixmap>

namespace poise::qt {

namespace {

constexpr int kGrid = 32;

struct Block {
    int x, y, w, h;
    QRgb colour;
};

constexpr QRgb kBlack = 0xff000000, kNavy = 0xff000080, kSilver = 0xffc0c0c0, kGray = 0xff808080,
               kRed = 0xffff0000, kYellow = 0xffffff00;

// In painting order on the 32 x 32 grid; a later block covers an earlier one.
constexpr Block kBlocks[] = {
    {2, 12, 7, 18, kBlack}, // the two wheels
    {23, 12, 7, 18, kBlack}, {4, 19, 3, 4, kGray},
    {25, 19, 3, 4, kGray},   {10, 4, 12, 24, kNavy}, // the upright body between them
    {12, 8, 8, 6, kSilver},  {12, 18, 8, 2, kYellow},
    {14, 1, 4, 3, kRed}, // the emergency-stop light
};

// A grid line at `size` pixels, to the nearest pixel. Halves round towards the middle, so that
// the picture stays mirror-symmetric at every even size.
int scaled(int gridLine, int size) {
    const int twice = 2 * gridLine * size; // twice the exact position, in 1/32 pixels
    return gridLine <= kGrid / 2 ? (twice + kGrid) / (2 * kGrid)
                                 : (twice - kGrid + 2 * kGrid - 1) / (2 * kGrid);
}

} // namespace

QImage applicationIconImage(int size) {
    QImage image(size, size, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter p(&image);
    // No antialiasing: every pixel is one of the 16 colours or transparent.
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(Qt::NoPen);
    for (const Block& b : kBlocks) {
        const int left = scaled(b.x, size), top = scaled(b.y, size);
        p.setBrush(QColor::fromRgba(b.colour));
        p.drawRect(left, top, scaled(b.x + b.w, size) - left, scaled(b.y + b.h, size) - top);
    }
    p.end();
    return image;
}

QIcon applicationIcon() {
    return QIcon(QPixmap::fromImage(applicationIconImage(kGrid)));
}

QByteArray applicationIconSvg() {
    QByteArray svg = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                     "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"32\" height=\"32\""
                     " viewBox=\"0 0 32 32\" shape-rendering=\"crispEdges\">\n";
    for (const Block& b : kBlocks)
        svg +=
            QStringLiteral("  <rect x=\"%1\" y=\"%2\" width=\"%3\" height=\"%4\" fill=\"#%5\"/>\n")
                .arg(b.x)
                .arg(b.y)
                .arg(b.w)
                .arg(b.h)
                .arg(b.colour & 0xffffff, 6, 16, QLatin1Char('0'))
                .toUtf8();
    svg += "</svg>\n";
    return svg;
}

} // namespace poise::qt
