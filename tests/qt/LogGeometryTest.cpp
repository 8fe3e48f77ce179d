// The log's one map between viewport points and line coordinates: each way, above the view,
// at row and margin edges, far down a long log; and the scroll offsets that bring a place into
// view, moving no further than needed.
#include "qt/LogGeometry.h"

#include <QTest>

#include <cmath>

using poise::qt::LogGeometry;

// Checks the arithmetic that turns viewport pixels into log lines and text x positions and back,
// using plain numbers and no widget. Qt Test pairs each slot with the _data slot of the same name
// and runs it once per row, so a row's values must be streamed in the order its columns were
// added. The scrolling tests first compare the new offset with the expected one, then build a
// second geometry from that offset to confirm that the line or caret really is in view.
class LogGeometryTest : public QObject {
    Q_OBJECT

  private slots:
    void pointsAndLinePlaces_data() {
        QTest::addColumn<int>("lineHeight");
        QTest::addColumn<qsizetype>("top");
        QTest::addColumn<int>("left");
        QTest::addColumn<int>("y");
        QTest::addColumn<int>("x");
        QTest::addColumn<qsizetype>("line");
        QTest::addColumn<qreal>("lineX");
        const int m = LogGeometry::kMargin;
        QTest::newRow("the margin")
            << 15 << qsizetype(0) << 0 << 0 << 0 << qsizetype(0) << qreal(-m);
        QTest::newRow("the text's left edge")
            << 15 << qsizetype(0) << 0 << 14 << m << qsizetype(0) << qreal(0);
        QTest::newRow("the next row")
            << 15 << qsizetype(0) << 0 << 15 << 30 << qsizetype(1) << qreal(30 - m);
        QTest::newRow("scrolled both ways")
            << 15 << qsizetype(100) << 250 << 31 << 10 << qsizetype(102) << qreal(256);
        QTest::newRow("just above the view")
            << 15 << qsizetype(100) << 0 << -1 << 0 << qsizetype(99) << qreal(-m);
        QTest::newRow("a row above")
            << 15 << qsizetype(100) << 0 << -15 << 0 << qsizetype(99) << qreal(-m);
        // Row -1 covers y from -15 to -1, so -16 is the first pixel of row -2.
        QTest::newRow("beyond a row above")
            << 15 << qsizetype(100) << 0 << -16 << 0 << qsizetype(98) << qreal(-m);
        // This line number does not fit a signed 32-bit int, so the row, 40 / 17 = 2, has to be
        // added to the top in the wider type.
        QTest::newRow("past the first four billion lines")
            << 17 << qsizetype(4'000'000'000) << 7 << 40 << 3 << qsizetype(4'000'000'002)
            << qreal(6);
    }
    void pointsAndLinePlaces() {
        QFETCH(int, lineHeight);
        QFETCH(qsizetype, top);
        QFETCH(int, left);
        QFETCH(int, y);
        QFETCH(int, x);
        QFETCH(qsizetype, line);
        QFETCH(qreal, lineX);
        const LogGeometry g(lineHeight, top, left);
        QCOMPARE(g.lineAt(y), line);
        QCOMPARE(g.xAt(x), lineX);
        // And back: the point lies in the row drawn for the line, at the same x.
        QVERIFY(g.yOf(line) <= y && y < g.yOf(line) + lineHeight);
        QCOMPARE(g.viewX(lineX), qreal(x));
    }

    void scrollingToShowALine_data() {
        QTest::addColumn<qsizetype>("top");
        QTest::addColumn<qsizetype>("line");
        QTest::addColumn<qsizetype>("newTop");
        QTest::newRow("in view") << qsizetype(10) << qsizetype(15) << qsizetype(10);
        QTest::newRow("the first row") << qsizetype(10) << qsizetype(10) << qsizetype(10);
        QTest::newRow("the last row") << qsizetype(10) << qsizetype(29) << qsizetype(10);
        QTest::newRow("one below") << qsizetype(10) << qsizetype(30) << qsizetype(11);
        // The line becomes the last of the 20 rows: 1000 - 20 + 1 = 981.
        QTest::newRow("far below") << qsizetype(10) << qsizetype(1000) << qsizetype(981);
        QTest::newRow("one above") << qsizetype(10) << qsizetype(9) << qsizetype(9);
        QTest::newRow("the start") << qsizetype(10) << qsizetype(0) << qsizetype(0);
    }
    void scrollingToShowALine() {
        QFETCH(qsizetype, top);
        QFETCH(qsizetype, line);
        QFETCH(qsizetype, newTop);
        const int rows = 20;
        QCOMPARE(LogGeometry(15, top, 0).topShowing(line, rows), newTop);
        const LogGeometry after(15, newTop, 0);
        // The upper bound is exclusive, as y = 300 is the first pixel below 20 rows of 15.
        QVERIFY(after.lineAt(0) <= line && line < after.lineAt(rows * 15));
    }

    void scrollingToShowTheCaret_data() {
        QTest::addColumn<int>("left");
        QTest::addColumn<qreal>("x");
        QTest::addColumn<int>("newLeft");
        // A view 100 wide has 91 pixels for the caret between the margins.
        QTest::newRow("in view") << 0 << qreal(50) << 0;
        QTest::newRow("at the view's right edge") << 0 << qreal(91.5) << 0;
        // The caret's x is rounded down to a whole pixel first, so 91.5 still fits at 91, while 92
        // needs a scroll of 92 - 91 = 1.
        QTest::newRow("just beyond it") << 0 << qreal(92) << 1;
        QTest::newRow("far beyond it") << 40 << qreal(5000.25) << 4909;
        QTest::newRow("at the left edge") << 300 << qreal(300) << 300;
        QTest::newRow("left of the view") << 300 << qreal(299.5) << 299;
        QTest::newRow("back at the start") << 300 << qreal(0) << 0;
    }
    void scrollingToShowTheCaret() {
        QFETCH(int, left);
        QFETCH(qreal, x);
        QFETCH(int, newLeft);
        const int width = 100;
        QCOMPARE(LogGeometry(15, 0, left).leftShowing(x, width), newLeft);
        // The caret's pixel, and the margin beside it, are then in view.
        const qreal at = LogGeometry(15, 0, newLeft).viewX(std::floor(x));
        // Scrolling right ends exactly on the upper bound: for 5000.25 the caret is drawn at 5000
        // - 4909 + 4 = 95, which is 100 - 4 - 1.
        QVERIFY(at >= LogGeometry::kMargin && at <= width - LogGeometry::kMargin - 1);
    }

    void rowsAndWidth() {
        const LogGeometry g(15, 0, 0);
        // Even a view with no height counts as one row; otherwise only whole rows count, so 44
        // pixels hold 2.
        QCOMPARE(g.rowsIn(0), 1);
        QCOMPARE(g.rowsIn(44), 2);
        QCOMPARE(g.rowsIn(45), 3);
        QCOMPARE(g.rowsToReach(1), 1);
        // Here a partly covered row counts too, and pixel 15 already belongs to the second row.
        QCOMPARE(g.rowsToReach(15), 2);
        // A fractional text width is rounded up, so the last character is not cut off.
        QCOMPARE(LogGeometry::contentWidth(100.2), 101 + 2 * LogGeometry::kMargin + 1);
    }
};

QTEST_MAIN(LogGeometryTest)
#include "LogGeometryTest.moc"
