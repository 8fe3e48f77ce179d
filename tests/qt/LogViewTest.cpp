// The log box as the operator and the console use it: lines appended at the end and scrolled
// to, none ever lost; typing, deleting, selecting, copying and pasting; scrolling both ways;
// and a received line that holds a CR staying one line.
#include "QtConsole.h"
#include "link/Frame.h"

#include <QClipboard>
#include <QKeyEvent>
#include <QScrollBar>

using namespace poise;
using namespace poise::qttest;
using qt::LogPos;
using qt::LogView;

Q_DECLARE_METATYPE(poise::qt::LogPos)

namespace {

QStringList numbered(int from, int to) {
    QStringList lines;
    for (int n = from; n < to; ++n)
        lines.append(QStringLiteral("receive: 18/%1").arg(n, 11, 10, QLatin1Char('0')));
    return lines;
}

// One key, or several characters typed.
struct Key {
    int key = 0;
    Qt::KeyboardModifiers mods = Qt::NoModifier;
    QString typed;
};
Key key(int k, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    return Key{k, mods, {}};
}
Key typed(const char* text) {
    return Key{0, Qt::NoModifier, QString::fromUtf8(text)};
}

} // namespace

Q_DECLARE_METATYPE(Key)
Q_DECLARE_METATYPE(QList<Key>)

namespace poise {
char* toString(const LogPos& pos) {
    return QTest::toString(QStringLiteral("(%1, %2)").arg(pos.Line).arg(pos.Column));
}
} // namespace poise

class LogViewTest : public QObject {
    Q_OBJECT

    std::unique_ptr<LogView> log;

    void press(const QList<Key>& keys) {
        for (const Key& k : keys) {
            if (k.key) {
                QTest::keyClick(log.get(), static_cast<Qt::Key>(k.key), k.mods);
                continue;
            }
            for (QChar ch : k.typed) {
                QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(ch));
                QApplication::sendEvent(log.get(), &press);
            }
        }
    }

  private slots:
    void init() {
        log = std::make_unique<LogView>();
        log->resize(225, 377);
        log->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        log->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        log->show();
        log->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(log.get()));
        log->setFocus();
    }
    void cleanup() { log.reset(); }

    // Across the store's blocks, every line comes back as it went in, the first one taking the
    // place of the empty text; the caret follows the last and the view shows it.
    void appendedLinesAreKeptInOrderAndShown() {
        const int total = 120000; // about 2.6 million characters: several blocks
        for (int from = 0; from < total; from += 7000)
            log->appendLines(numbered(from, std::min(total, from + 7000)));
        QCOMPARE(log->lineCount(), total);
        const QStringList all = numbered(0, total);
        for (int n = 0; n < total; ++n)
            if (log->line(n) != all[n]) QFAIL(qPrintable(QStringLiteral("line %1").arg(n)));
        QCOMPARE(log->caret(), log->end());
        QCOMPARE(log->verticalScrollBar()->value(), log->verticalScrollBar()->maximum());
        QVERIFY(log->verticalScrollBar()->maximum() > total - 40);
        QCOMPARE(log->toPlainText(), all.join(u'\n'));
    }

    // Typing, deleting and line breaks, each from the text "abc\ndef" with the caret after "b".
    void editing_data() {
        QTest::addColumn<QList<Key>>("keys");
        QTest::addColumn<QString>("text");
        QTest::addColumn<LogPos>("caret");
        QTest::newRow("type") << QList<Key>{typed("x中")} << "abx中c\ndef" << LogPos{0, 4};
        QTest::newRow("backspace")
            << QList<Key>{key(Qt::Key_Backspace)} << "ac\ndef" << LogPos{0, 1};
        QTest::newRow("delete") << QList<Key>{key(Qt::Key_Delete)} << "ab\ndef" << LogPos{0, 2};
        QTest::newRow("enter splits")
            << QList<Key>{key(Qt::Key_Return)} << "ab\nc\ndef" << LogPos{1, 0};
        QTest::newRow("delete at the end joins")
            << QList<Key>{key(Qt::Key_End), key(Qt::Key_Delete)} << "abcdef" << LogPos{0, 3};
        QTest::newRow("backspace at the start joins")
            << QList<Key>{key(Qt::Key_Down), key(Qt::Key_Home), key(Qt::Key_Backspace)} << "abcdef"
            << LogPos{0, 3};
        QTest::newRow("typing replaces a selection across lines")
            << QList<Key>{key(Qt::Key_Down, Qt::ShiftModifier), typed("Z")} << "abZf"
            << LogPos{0, 3};
        QTest::newRow("select all and delete")
            << QList<Key>{key(Qt::Key_A, Qt::ControlModifier), key(Qt::Key_Delete)} << ""
            << LogPos{0, 0};
        QTest::newRow("left and right cross lines")
            << QList<Key>{key(Qt::Key_Right), key(Qt::Key_Right), typed("1"), key(Qt::Key_Left),
                          key(Qt::Key_Left),  key(Qt::Key_Left),  typed("2")}
            << "ab2c\n1def" << LogPos{0, 3};
        QTest::newRow("a word back") << QList<Key>{key(Qt::Key_End), typed(" xyz"),
                                                   key(Qt::Key_Backspace, Qt::ControlModifier)}
                                     << "abc \ndef" << LogPos{0, 4};
        QTest::newRow("ctrl and alt letters type nothing")
            << QList<Key>{key(Qt::Key_Q, Qt::ControlModifier), key(Qt::Key_X, Qt::AltModifier)}
            << "abc\ndef" << LogPos{0, 2};
    }
    void editing() {
        QFETCH(QList<Key>, keys);
        QFETCH(QString, text);
        QFETCH(LogPos, caret);
        log->appendLines({QStringLiteral("abc"), QStringLiteral("def")});
        log->setCaret({0, 2});
        press(keys);
        QCOMPARE(log->toPlainText(), text);
        QCOMPARE(log->caret(), caret);
    }

    // What was typed stays where it was typed; appended lines go behind everything.
    void appendingAfterAnEdit() {
        log->appendLines(numbered(0, 3));
        log->setCaret({1, 0});
        QTest::keyClicks(log.get(), "note ");
        log->appendLines(numbered(3, 4));
        QCOMPARE(log->line(1), "note " + numbered(1, 2).front());
        QCOMPARE(log->line(3), numbered(3, 4).front());
        QCOMPARE(log->caret(), log->end());
    }

    // Up and Down keep the column they aimed at across a shorter line.
    void upAndDownKeepTheirColumn() {
        log->appendLines(
            {QStringLiteral("0123456789"), QStringLiteral("01"), QStringLiteral("0123456789")});
        log->setCaret({0, 8});
        QTest::keyClick(log.get(), Qt::Key_Down);
        QCOMPARE(log->caret(), (LogPos{1, 2}));
        QTest::keyClick(log.get(), Qt::Key_Down);
        QCOMPARE(log->caret(), (LogPos{2, 8}));
        QTest::keyClick(log.get(), Qt::Key_Home, Qt::ControlModifier);
        QCOMPARE(log->caret(), (LogPos{0, 0}));
        QTest::keyClick(log.get(), Qt::Key_End, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(log->selectedText(), QStringLiteral("0123456789\n01\n0123456789"));
    }

    // Keys, the mouse and the clipboard: what is selected is what is copied, and a paste with
    // CR LF line ends makes lines of it.
    void selectingCopyingAndPasting() {
        QClipboard* clipboard = QGuiApplication::clipboard();
        log->appendLines({QStringLiteral("first line"), QStringLiteral("second line")});
        log->setCaret({0, 6});
        QTest::keyClick(log.get(), Qt::Key_Down, Qt::ShiftModifier);
        QTest::keyClick(log.get(), Qt::Key_Home, Qt::ShiftModifier);
        QTest::keyClick(log.get(), Qt::Key_Right, Qt::ShiftModifier | Qt::ControlModifier);
        QTest::keyClick(log.get(), Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(clipboard->text(), QStringLiteral("line\nsecond "));

        QWidget* view = log->viewport();
        const QPoint first(8, 2), secondEnd(200, log->lineHeight() + 2);
        QTest::mouseDClick(view, Qt::LeftButton, {}, first);
        QCOMPARE(log->selectedText(), QStringLiteral("first"));
        QTest::mousePress(view, Qt::LeftButton, {}, QPoint(1, 2));
        QTest::mouseMove(view, secondEnd);
        QTest::mouseRelease(view, Qt::LeftButton, {}, secondEnd);
        QCOMPARE(log->selectedText(), QStringLiteral("first line\nsecond line"));

        QTest::keyClick(log.get(), Qt::Key_X, Qt::ControlModifier);
        QCOMPARE(log->toPlainText(), QString());
        clipboard->setText(QStringLiteral("a\r\nb\nc"));
        QTest::keyClick(log.get(), Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(log->lineCount(), 3);
        QCOMPARE(log->toPlainText(), QStringLiteral("a\nb\nc"));
        QTest::keyClick(log.get(), Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(log.get(), Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(clipboard->text(), QStringLiteral("a\nb\nc"));
    }

    // A line far wider than the box: the horizontal bar reaches its end, the caret can be seen
    // there and typed at, and Home comes back. The vertical bar and the keys page through.
    void scrollingBothWays() {
        const QString wide = QString(10000, u'w') + QStringLiteral("END");
        log->appendLines(numbered(0, 100));
        log->appendLines({wide});
        QScrollBar* h = log->horizontalScrollBar();
        QScrollBar* v = log->verticalScrollBar();
        QVERIFY(h->maximum() > log->fontMetrics().horizontalAdvance(wide) - 2 * log->width());
        QVERIFY(h->value() > 0); // the caret, at the end of the wide line, is in view
        QTest::keyClicks(log.get(), "!");
        QVERIFY(log->line(100).endsWith(QStringLiteral("END!")));
        QTest::keyClick(log.get(), Qt::Key_Home);
        QCOMPARE(h->value(), 0);
        QTest::keyClick(log.get(), Qt::Key_End);
        QVERIFY(h->value() > 0);
        const int bottom = v->value();
        QTest::keyClick(log.get(), Qt::Key_PageUp);
        QVERIFY(v->value() < bottom);
        QVERIFY(log->caret().Line < 100);
        v->setValue(0);
        QCOMPARE(log->firstVisibleLine(), 0);
        h->setValue(h->maximum());
        QCOMPARE(log->horizontalOffset(), h->maximum());
        QWheelEvent wheel(QPointF(20, 20), log->viewport()->mapToGlobal(QPointF(20, 20)), QPoint(),
                          QPoint(0, -120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(log->viewport(), &wheel);
        QVERIFY(v->value() > 0);
        // The mouse hits the text where it is drawn, also far to the right.
        v->setValue(v->maximum());
        h->setValue(h->maximum());
        const int row = static_cast<int>(100 - log->firstVisibleLine());
        QTest::mouseClick(log->viewport(), Qt::LeftButton, {},
                          QPoint(log->viewport()->width() - 2, row * log->lineHeight() + 3));
        QCOMPARE(log->caret(), (LogPos{100, wide.size() + 1}));
    }

    // Characters that would break or hide a line are shown, and stay in it.
    void controlCharactersStayInTheirLine() {
        log->appendLines(
            {QStringLiteral("a\rb"), QStringLiteral("c\u2028d"), QStringLiteral("e\0f")});
        QCOMPARE(log->lineCount(), 3);
        QCOMPARE(log->line(0), QStringLiteral("a\rb"));
        log->grab(); // drawn without losing anything
        log->setCaret({0, 0});
        QTest::keyClick(log.get(), Qt::Key_End);
        QCOMPARE(log->caret(), (LogPos{0, 3}));
    }

    // The whole road: a received value with a CR is one log line in the real window, and the
    // log reads back as the lines it holds.
    void aReceivedCarriageReturnIsOneLogLine() {
        QtConsole c;
        test::LoopbackPeer peer;
        QVERIFY(c.connectTo(peer));
        peer.SendFrame("18/a\rb");
        peer.SendFrame("99/x\r");
        QTRY_COMPARE(c.window.log()->lineCount(), 3);
        QCOMPARE(c.window.log()->line(1), QStringLiteral("receive: 18a\rb"));
        QCOMPARE(c.window.log()->line(2), QStringLiteral("receive: 99x\r"));
        QCOMPARE(c.window.GetText(Cid::MemoReceive),
                 Text("connect success\r\nreceive: 18a\rb\r\nreceive: 99x\r"));
    }
};

QTEST_MAIN(LogViewTest)
#include "LogViewTest.moc"
