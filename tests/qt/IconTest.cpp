// The application icon: the window's 32 x 32 picture, the icon theme's sizes drawn from it and
// its SVG form.
#include "qt/Icon.h"

#include <QPainter>
#include <QPixmap>
#include <QSet>
#include <QTest>
#include <QXmlStreamReader>

namespace {

const QSet<QRgb> kStandard = {
    0xff000000, 0xff800000, 0xff008000, 0xff808000, 0xff000080, 0xff800080, 0xff008080, 0xffc0c0c0,
    0xff808080, 0xffff0000, 0xff00ff00, 0xffffff00, 0xff0000ff, 0xffff00ff, 0xff00ffff, 0xffffffff};

// The opaque colours of a picture; fails the test on a pixel outside the 16 or half-transparent.
QSet<QRgb> opaqueColours(const QImage& picture) {
    const QImage image = picture.convertToFormat(QImage::Format_ARGB32);
    QSet<QRgb> seen;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb px = image.pixel(x, y);
            if (qAlpha(px) == 0) continue;
            if (!kStandard.contains(px)) {
                qWarning("pixel %d,%d is %08x", x, y, px);
                return {};
            }
            seen.insert(px);
        }
    return seen;
}

} // namespace

class IconTest : public QObject {
    Q_OBJECT
  private slots:
    // One 32 x 32 picture in the 16 standard colours.
    void applicationIcon() {
        const QIcon icon = poise::qt::applicationIcon();
        QCOMPARE(icon.availableSizes(), QList<QSize>{QSize(32, 32)});
        QVERIFY(!opaqueColours(icon.pixmap(32, 32).toImage()).isEmpty());
    }

    void themeSizes_data() {
        QTest::addColumn<int>("size");
        for (int size : {16, 22, 24, 32, 48, 64, 128, 256})
            QTest::addRow("%dx%d", size, size) << size;
    }

    // Every size keeps the 16 colours and every block (none rounds away), stays mirror-
    // symmetric like the drawing, and at whole multiples is the 32 x 32 picture enlarged.
    void themeSizes() {
        QFETCH(int, size);
        const QImage base = poise::qt::applicationIconImage(32);
        const QImage image = poise::qt::applicationIconImage(size);
        QCOMPARE(image.size(), QSize(size, size));
        const QSet<QRgb> colours = opaqueColours(base);
        QVERIFY(colours.size() >= 6);
        QCOMPARE(opaqueColours(image), colours);
        QCOMPARE(image, image.mirrored(true, false));
        if (size % 32 == 0)
            QCOMPARE(image, base.scaled(size, size, Qt::IgnoreAspectRatio, Qt::FastTransformation));
    }

    // The SVG's rectangles, painted in order on the 32 x 32 grid, give the window's picture.
    void svgDrawsThePicture() {
        QXmlStreamReader svg(poise::qt::applicationIconSvg());
        QImage painted(32, 32, QImage::Format_ARGB32);
        painted.fill(Qt::transparent);
        QPainter p(&painted);
        p.setPen(Qt::NoPen);
        int rects = 0;
        while (svg.readNextStartElement()) {
            const auto a = svg.attributes();
            if (svg.name() == u"svg") {
                QCOMPARE(a.value("viewBox"), u"0 0 32 32");
                continue;
            }
            QCOMPARE(svg.name(), u"rect");
            p.setBrush(QColor(a.value("fill")));
            p.drawRect(a.value("x").toInt(), a.value("y").toInt(), a.value("width").toInt(),
                       a.value("height").toInt());
            ++rects;
            svg.skipCurrentElement();
        }
        p.end();
        QVERIFY2(!svg.hasError(), qPrintable(svg.errorString()));
        QVERIFY(rects > 0);
        QCOMPARE(painted, poise::qt::applicationIconImage(32));
    }
};

QTEST_MAIN(IconTest)
#include "IconTest.moc"
