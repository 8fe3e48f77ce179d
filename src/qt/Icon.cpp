#include "qt/Icon.h"

#include "Application.h"

#include <QImage>
#include <QPainter>
#include <QPixmap>

namespace poise::qt {

QIcon applicationIcon() {
    QImage image(kIconSize, kIconSize, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter p(&image);
    // No antialiasing: every pixel is one of the 16 colours or transparent.
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(Qt::NoPen);
    for (const IconRect& r : ApplicationIconPicture()) {
        p.setBrush(QColor(QRgb(0xFF000000u | r.Rgb)));
        p.drawRect(r.Left, r.Top, r.Width, r.Height);
    }
    p.end();
    return QIcon(QPixmap::fromImage(image));
}

} // namespace poise::qt
