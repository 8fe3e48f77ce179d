// The log box as the operator and the console use it: lines appended at the end and scrolled
// to, none ever lost; typing, deleting, selecting, copying and pasting; scrolling both ways;
// and a received line that holds a CR staying one line.
#include "QtConsole.h"
#include "link/Frame.h"

#include <QAccessible>
#include <QClipboard>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMenu>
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

    // To the log under test, or to `target`; typed text goes one code point a key.
    void press(const QList<Key>& keys, QWidget* target = nullptr) {
        if (!target) target = log.get();
        for (const Key& k : keys) {
            if (k.key) {
                QTest::keyClick(target, static_cast<Qt::Key>(k.key), k.mods);
                continue;
            }
            for (char32_t c : k.typed.toUcs4()) {
                QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier,
                                QString::fromUcs4(&c, 1));
                QApplication::sendEvent(target, &press);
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
    // place of the empty text; the caret stays where it was and the view, showing the end,
    // follows it.
    void appendedLinesAreKeptInOrderAndShown() {
        const int total = 120000; // about 2.6 million characters: several blocks
        for (int from = 0; from < total; from += 7000)
            log->appendLines(numbered(from, std::min(total, from + 7000)));
        QCOMPARE(log->lineCount(), total);
        const QStringList all = numbered(0, total);
        for (int n = 0; n < total; ++n)
            if (log->line(n) != all[n]) QFAIL(qPrintable(QStringLiteral("line %1").arg(n)));
        QCOMPARE(log->caret(), (LogPos{0, 0}));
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

    // What was typed stays where it was typed, and so does the caret; appended lines go behind
    // everything.
    void appendingAfterAnEdit() {
        log->appendLines(numbered(0, 3));
        log->setCaret({1, 0});
        QTest::keyClicks(log.get(), "note ");
        log->appendLines(numbered(3, 4));
        QCOMPARE(log->line(1), "note " + numbered(1, 2).front());
        QCOMPARE(log->line(3), numbered(3, 4).front());
        QCOMPARE(log->caret(), (LogPos{1, 5}));
        QTest::keyClicks(log.get(), "on");
        QCOMPARE(log->line(1), "note on" + numbered(1, 2).front());
    }

    // Lines arriving while the operator works: the caret, the selection and a view scrolled
    // back stay where they are, so what is typed, selected and copied is what the operator
    // meant; a view at the end follows it.
    void appendingLeavesTheOperatorAlone() {
        log->appendLines(numbered(0, 200));
        QScrollBar* v = log->verticalScrollBar();
        QCOMPARE(v->value(), v->maximum()); // it followed the end so far
        v->setValue(50);
        log->setCaret({60, 3});
        log->setCaret({61, 5}, true);
        const QString selected = log->selectedText();
        log->appendLines(numbered(200, 300));
        QCOMPARE(v->value(), 50);
        QCOMPARE(log->caret(), (LogPos{61, 5}));
        QCOMPARE(log->selectedText(), selected);
        QTest::keyClicks(log.get(), "x");
        QCOMPARE(log->line(60),
                 numbered(60, 61).front().left(3) + "x" + numbered(61, 62).front().mid(5));

        // Select all, a line lands, copy: what was selected is copied.
        QTest::keyClick(log.get(), Qt::Key_A, Qt::ControlModifier);
        const QString all = log->toPlainText();
        log->appendLines({QStringLiteral("late")});
        QTest::keyClick(log.get(), Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(QGuiApplication::clipboard()->text(), all);

        // A drag-selection with a line arriving mid-drag selects what the mouse went over.
        v->setValue(0);
        QWidget* view = log->viewport();
        QTest::mousePress(view, Qt::LeftButton, {}, QPoint(1, 2));
        log->appendLines({QStringLiteral("later")});
        const QPoint third(1, 2 * log->lineHeight() + 2);
        QTest::mouseMove(view, third);
        QTest::mouseRelease(view, Qt::LeftButton, {}, third);
        QCOMPARE(log->selectedText(), QStringList({log->line(0), log->line(1), ""}).join(u'\n'));

        // Shown at the end again, the view follows once more.
        v->setValue(v->maximum());
        log->appendLines(numbered(300, 400));
        QCOMPARE(v->value(), v->maximum());
        QCOMPARE(log->firstVisibleLine() + v->pageStep(), log->lineCount());
    }

    // The program's lines are no undo step and join none: undoing the operator's typing takes
    // out only what was typed, however lines came in between.
    void appendsAreNoUndoSteps() {
        log->appendLines(numbered(0, 3));
        log->setCaret({1, 0});
        QTest::keyClicks(log.get(), "ab");
        log->appendLines(numbered(3, 5));
        QTest::keyClicks(log.get(), "c");
        QTest::keyClick(log.get(), Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(log->toPlainText(), numbered(0, 5).join(u'\n'));
        QVERIFY(!log->isUndoAvailable());
        QTest::keyClick(log.get(), Qt::Key_Y, Qt::ControlModifier);
        QCOMPARE(log->line(1), "abc" + numbered(1, 2).front());
        QCOMPARE(log->lineCount(), 5);

        // Everything deleted, then a line arrives in the empty text: undo puts the old text back
        // in front of it, each on lines of their own; redo takes it out again.
        const QString before = log->toPlainText();
        QTest::keyClick(log.get(), Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(log.get(), Qt::Key_Delete);
        log->appendLines({QStringLiteral("arrived")});
        QTest::keyClick(log.get(), Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(log->toPlainText(), before + "\narrived");
        QTest::keyClick(log.get(), Qt::Key_Y, Qt::ControlModifier);
        QCOMPARE(log->toPlainText(), QStringLiteral("arrived"));
    }

    // The history is bounded: old steps go once it holds more than its limit, but the latest
    // step is kept whatever its size, so even deleting a whole long log can be undone.
    void theUndoHistoryIsBounded() {
        constexpr std::size_t kLimit = 1 << 20;
        log->setUndoLimit(kLimit);
        const QString chunk(100000, u'p'); // 200 kB a step
        for (int i = 0; i < 20; ++i) {
            log->insertText(chunk);
            log->insertText(QStringLiteral("\n"));
        }
        QVERIFY(log->undoBytes() <= kLimit);
        int steps = 0;
        while (log->isUndoAvailable() && steps < 100) {
            log->undo();
            ++steps;
        }
        QVERIFY(steps >= 4 && steps < 40);
        QVERIFY(log->lineCount() > 1); // the oldest steps are for good

        log->setPlainText(QString(3 * kLimit, u'q'));
        QTest::keyClick(log.get(), Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(log.get(), Qt::Key_Delete);
        QCOMPARE(log->toPlainText(), QString());
        QVERIFY(log->undoBytes() > kLimit);
        QTest::keyClick(log.get(), Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(log->line(0).size(), 3 * kLimit);

        // The same over many lines: the step's hold on them counts as much, through undo and
        // redo, and goes with the step.
        QStringList many;
        for (int i = 0; i < 40000; ++i)
            many << QString(40, u'm') + QString::number(i);
        const QString text = many.join(u'\n');
        log->setPlainText(text);
        QTest::keyClick(log.get(), Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(log.get(), Qt::Key_Delete);
        QCOMPARE(log->toPlainText(), QString());
        QVERIFY(log->undoBytes() > std::size_t(text.size()) * 2);
        QTest::keyClick(log.get(), Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(log->toPlainText(), text);
        QTest::keyClick(log.get(), Qt::Key_Y, Qt::ControlModifier);
        QCOMPARE(log->toPlainText(), QString());
        QVERIFY(log->undoBytes() > std::size_t(text.size()) * 2);
        QTest::keyClick(log.get(), Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(log->toPlainText(), text);
        log->setSelection({100, 3}, {39000, 5});
        QTest::keyClicks(log.get(), "xy");
        QCOMPARE(log->lineCount(), 40000 - 38900);
        for (int i = 0; i < 8; ++i) { // pushes the big step out
            log->insertText(QString(100000, u'n'));
            log->insertText(QStringLiteral("\n"));
        }
        QVERIFY(log->undoBytes() <= kLimit);
    }

    // Lines that undo puts back widen the view as they did before they went, in the font the
    // view has now.
    void linesPutBackWidenTheView() {
        QStringList lines = numbered(0, 50);
        lines[20] = QString(3000, u'w');
        const QString text = lines.join(u'\n');
        QFont bigger = log->font();
        bigger.setPointSizeF(bigger.pointSizeF() * 2);
        QScrollBar* h = log->horizontalScrollBar();
        for (const bool refont : {false, true}) {
            log->setFont(QFont());
            log->setPlainText(text);
            const int before = h->maximum();
            QTest::keyClick(log.get(), Qt::Key_A, Qt::ControlModifier);
            QTest::keyClick(log.get(), Qt::Key_Delete);
            if (refont) log->setFont(bigger);
            QTest::keyClick(log.get(), Qt::Key_Z, Qt::ControlModifier);
            QCOMPARE(log->toPlainText(), text);
            const int undone = h->maximum();
            log->setPlainText(text);
            QCOMPARE(undone, h->maximum());
            if (refont) QVERIFY(undone > before);
        }
    }

    // The right button's menu has the edits with their keys, and they work.
    void theContextMenuUndoesAndRedoes() {
        log->appendLines({QStringLiteral("text")});
        log->setCaret({0, 4});
        QTest::keyClicks(log.get(), "!");
        std::unique_ptr<QMenu> menu(log->createContextMenu());
        QStringList texts;
        QAction* undo = nullptr;
        QAction* redo = nullptr;
        for (QAction* a : menu->actions()) {
            if (a->isSeparator()) continue;
            texts.append(a->text());
            if (a->text().startsWith(QStringLiteral("&Undo"))) undo = a;
            if (a->text().startsWith(QStringLiteral("&Redo"))) redo = a;
        }
        const QString undoKey = QKeySequence(QKeySequence::Undo).toString(QKeySequence::NativeText);
        QCOMPARE(texts.size(), 7);
        QVERIFY(undo && redo);
        QCOMPARE(undo->text(), QStringLiteral("&Undo\t") + undoKey);
        QVERIFY(redo->text().contains(u'\t'));
        QVERIFY(undo->isEnabled() && !redo->isEnabled());
        undo->trigger();
        QCOMPARE(log->toPlainText(), QStringLiteral("text"));
        menu.reset(log->createContextMenu());
        for (QAction* a : menu->actions())
            if (a->text().startsWith(QStringLiteral("&Redo"))) a->trigger();
        QCOMPARE(log->toPlainText(), QStringLiteral("text!"));
    }

    // An input method's composition is drawn at the caret but is not text until committed.
    void inputMethodCompositionIsDrawnThenCommitted() {
        log->appendLines({QStringLiteral("ab")});
        log->setCaret({0, 1});
        const QImage plain = log->viewport()->grab().toImage();
        QInputMethodEvent compose(QStringLiteral("zhong"), {});
        QApplication::sendEvent(log.get(), &compose);
        QCOMPARE(log->toPlainText(), QStringLiteral("ab"));
        QCOMPARE(log->preeditText(), QStringLiteral("zhong"));
        QVERIFY(log->viewport()->grab().toImage() != plain);
        QInputMethodEvent commit;
        commit.setCommitString(QStringLiteral("中"));
        QApplication::sendEvent(log.get(), &commit);
        QCOMPARE(log->toPlainText(), QStringLiteral("a中b"));
        QCOMPARE(log->preeditText(), QString());
        QCOMPARE(log->caret(), (LogPos{0, 2}));
    }

    // A drag held below the view goes on scrolling and selecting, to the end if need be.
    void aDragBeyondTheViewKeepsScrolling() {
        log->appendLines(numbered(0, 400));
        log->verticalScrollBar()->setValue(0);
        QWidget* view = log->viewport();
        QTest::mousePress(view, Qt::LeftButton, {}, QPoint(1, 2));
        QTest::mouseMove(view, QPoint(20, view->height() + 200));
        QTRY_VERIFY_WITH_TIMEOUT(log->caret().Line == 399, 20000);
        QCOMPARE(log->verticalScrollBar()->value(), log->verticalScrollBar()->maximum());
        QTest::mouseRelease(view, Qt::LeftButton, {}, QPoint(20, view->height() + 200));
        QCOMPARE(log->selectedText().count(u'\n'), 399);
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
        QTest::mousePress(view, Qt::LeftButton, {}, QPoint(1, 2));
        QTest::mouseMove(view, secondEnd);
        QTest::mouseRelease(view, Qt::LeftButton, {}, secondEnd);
        QCOMPARE(log->selectedText(), QStringLiteral("first line\nsecond line"));
        QTest::mouseDClick(view, Qt::LeftButton, {}, first);
        QCOMPARE(log->selectedText(), QStringLiteral("first"));
        QTest::mouseClick(view, Qt::LeftButton, {}, first); // a third click: the line
        QCOMPARE(log->selectedText(), QStringLiteral("first line\n"));
        log->selectAll();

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
        log->setCaret(log->end());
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

    // A new font measures everything again: the rows, the scroll range, where a place is drawn
    // and which place a click hits.
    void aNewFontIsMeasuredAgain() {
        const QString wide = QString(6000, u'w') + QStringLiteral("END");
        log->appendLines(numbered(0, 50));
        log->appendLines({wide});
        const int rowBefore = log->lineHeight();
        const int rangeBefore = log->horizontalScrollBar()->maximum();
        const int xBefore = log->characterRect({3, 12}).left();
        const int farBefore = log->characterRect({50, 5000}).left();
        QFont bigger = log->font();
        bigger.setPointSizeF(bigger.pointSizeF() * 2);
        log->setFont(bigger);
        QCOMPARE(log->lineHeight(),
                 static_cast<int>(std::ceil(QFontMetricsF(bigger).lineSpacing())));
        QVERIFY(log->lineHeight() > rowBefore);
        QVERIFY(log->horizontalScrollBar()->maximum() > rangeBefore * 3 / 2);
        QVERIFY(log->characterRect({3, 12}).left() > xBefore * 3 / 2);
        QVERIFY(log->characterRect({50, 5000}).left() > farBefore * 3 / 2);
        log->verticalScrollBar()->setValue(0);
        const QRect r = log->characterRect({3, 12});
        QCOMPARE(r.top(), 3 * log->lineHeight());
        QCOMPARE(log->posAtPoint(QPoint(r.left() + 1, r.center().y())), (LogPos{3, 12}));
    }

    // Each new text is laid out afresh: a word step and the place drawn follow the text now
    // there, not the one the same line held before.
    void aNewTextIsLaidOutAfresh() {
        const struct {
            const char* text;
            qsizetype wordEnd;
        } texts[] = {{"abc def ghi", 4}, {"a b", 2}, {"wide wide wide wide", 5}, {"x", 1}};
        for (const auto& t : texts) {
            const QString text = QString::fromUtf8(t.text);
            log->setPlainText(text);
            log->grab(); // drawn, and so laid out
            QTest::keyClick(log.get(), Qt::Key_Right, Qt::ControlModifier);
            QCOMPARE(log->caret(), (LogPos{0, t.wordEnd}));
            const int x =
                log->characterRect({0, text.size()}).left() - log->characterRect({}).left();
            QVERIFY2(std::abs(x - log->fontMetrics().horizontalAdvance(text)) <= 2, t.text);
        }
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

    // In the window, past its keyboard rules: the undo keys, a typed emoji, and a screen
    // reader's view of the log and of a box.
    void inTheWindow() {
        QtConsole c;
        QVERIFY(c.showActive());
        c.window.AppendLog("connect success");
        LogView* memo = c.window.log();
        memo->setFocus();
        memo->setCaret(memo->end());
        press({typed(" ok\xF0\x9F\x98\x80")}, memo);
        QCOMPARE(c.logText(), QStringLiteral("connect success ok\U0001F600"));
        QTest::keyClick(memo, Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(c.logText(), QStringLiteral("connect success"));
        QTest::keyClick(memo, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(c.logText(), QStringLiteral("connect success ok\U0001F600"));

        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(memo);
        QVERIFY(a && a->textInterface() && a->editableTextInterface());
        QCOMPARE(a->role(), QAccessible::EditableText);
        QVERIFY(a->state().multiLine && a->state().editable);
        QCOMPARE(a->textInterface()->characterCount(), memo->toPlainText().size());
        a->editableTextInterface()->insertText(0, QStringLiteral("note\n"));
        QCOMPARE(a->textInterface()->text(0, 9), QStringLiteral("note\nconn"));
        a->textInterface()->setSelection(0, 5, 12);
        QCOMPARE(memo->selectedText(), QStringLiteral("connect"));
        QCOMPARE(a->textInterface()->cursorPosition(), 12);
        QAccessibleInterface* box = QAccessible::queryAccessibleInterface(c.box(Cid::Edit32));
        QCOMPARE(box->text(QAccessible::Name), QStringLiteral("角度环： 积分系数I"));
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
