#include "qt/Icon.h"

#include <QImage>
#include <QPainter>
#include <QPixmap>

namespace poise::qt {

QIcon applicationIcon() {
    QImage image(32, 32, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter p(&image);
    // No antialiasing: every pixel is one of the 16 colours or transparent.
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(Qt::NoPen);
    const QColor black(0x00, 0x00, 0x00), navy(0x00, 0x00, 0x80), silver(0xC0, 0xC0, 0xC0),
        gray(0x80, 0x80, 0x80), red(0xFF, 0x00, 0x00), yellow(0xFF, 0xFF, 0x00);
    p.setBrush(black); // the two wheels
    p.drawRect(2, 12, 7, 18);
    p.drawRect(23, 12, 7, 18);
    p.setBrush(gray);
    p.drawRect(4, 19, 3, 4);
    p.drawRect(25, 19, 3, 4);
    p.setBrush(navy); // the upright body between them
    p.drawRect(10, 4, 12, 24);
    p.setBrush(silver);
    p.drawRect(12, 8, 8, 6);
    p.setBrush(yellow);
    p.drawRect(12, 18, 8, 2);
    p.setBrush(red); // the emergency-stop light
    p.drawRect(14, 1, 4, 3);
    p.end();
    return QIcon(QPixmap::fromImage(image));
}

} // namespace poise::qt
