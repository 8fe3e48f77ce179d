// The log edits as Qt's own QPlainTextEdit does: each case presses the same keys in both, from
// the same text and caret, and the two must end with the same text, caret and selection. Left
// out are the keys the window's own rules decide: Tab moves the focus on, and Alt with a letter
// is a button's mnemonic or types nothing.
#include "qt/LogView.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QTest>
#include <QTextBlock>

using poise::qt::LogPos;
using poise::qt::LogView;

namespace {

// One key with its modifiers, text typed one character (one code point) a key, or clicks of the
// left button (1 to 3 in a row) on a character of the text.
struct Key {
    // 0 stands for no key. press() looks at clicks first, then at key, then at typed, so an entry
    // should fill just one of the three; the helpers below see to that.
    int key = 0;
    Qt::KeyboardModifiers mods = Qt::NoModifier;
    QString typed;
    int clicks = 0;
    // Line and column, both from 0, read just when clicks is set.
    LogPos at;
};
Key key(int k, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    return Key{k, mods, {}, 0, {}};
}
Key ctrl(int k) {
    return key(k, Qt::ControlModifier);
}
Key shift(int k) {
    return key(k, Qt::ShiftModifier);
}
// Takes UTF-8 and leaves key at 0, which sends press() on to its typing branch.
Key typed(const char* utf8) {
    return Key{0, Qt::NoModifier, QString::fromUtf8(utf8), 0, {}};
}
Key click(LogPos at, int clicks = 1, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    return Key{0, mods, {}, clicks, at};
}

// `pointOf` is where a widget draws the left edge of a character, in its viewport.
template <typename PointOf> void press(QWidget* target, const QList<Key>& keys, PointOf pointOf) {
    // Plays the entries in order. Both widgets get their input through this one function, so a
    // difference in the outcome comes from the widget and not from how it was driven.
    for (const Key& k : keys) {
        if (k.clicks) {
            // Mouse events of a scroll area go to its viewport, and pointOf gives viewport
            // coordinates. The cast is unchecked, so the target must be a QAbstractScrollArea.
            QWidget* view = static_cast<QAbstractScrollArea*>(target)->viewport();
            // One pixel to the right lies inside the character but close to its left edge, so a
            // click puts the caret before it and not behind it.
            const QPoint point = pointOf(k.at) + QPoint(1, 0);
            QTest::mouseClick(view, Qt::LeftButton, k.mods, point);
            // The clicks build on each other: a double click follows a first click, and one more
            // click right after it makes the triple.
            if (k.clicks >= 2) QTest::mouseDClick(view, Qt::LeftButton, k.mods, point);
            if (k.clicks >= 3) QTest::mouseClick(view, Qt::LeftButton, k.mods, point);
            continue;
        }
        if (k.key) {
            QTest::keyClick(target, static_cast<Qt::Key>(k.key), k.mods);
            continue;
        }
        // Goes by code points, because a character such as an emoji takes two UTF-16 units.
        // Walking the QString itself would split it into two key events with half a character
        // each.
        for (char32_t c : k.typed.toUcs4()) {
            const QString text = QString::fromUcs4(&c, 1);
            // The code is Key_unknown, so the widget has just the text to go by. sendEvent
            // delivers at once and takes no ownership, so the events can live on the stack.
            QKeyEvent down(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, text);
            QApplication::sendEvent(target, &down);
            QKeyEvent up(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, text);
            QApplication::sendEvent(target, &up);
        }
    }
}

// What both widgets are reduced to for the comparison. Line breaks in text and selected are '\n'
// for either widget, so equal content compares equal.
struct Outcome {
    QString text;
    LogPos caret;
    QString selected;
    bool operator==(const Outcome&) const = default;
};

} // namespace

// QFETCH and addColumn carry their values through QVariant, which needs the types declared to Qt.
Q_DECLARE_METATYPE(Key)
Q_DECLARE_METATYPE(QList<Key>)

namespace QTest {
// QCOMPARE calls this to print both sides of a mismatch. Line breaks appear as \n to keep an
// outcome on one line; the replacing is done on copies, as o is const.
template <> char* toString(const Outcome& o) {
    return QTest::toString(QStringLiteral("text \"%1\" caret (%2, %3) selected \"%4\"")
                               .arg(QString(o.text).replace(u'\n', QStringLiteral("\\n")))
                               .arg(o.caret.Line)
                               .arg(o.caret.Column)
                               .arg(QString(o.selected).replace(u'\n', QStringLiteral("\\n"))));
}
} // namespace QTest

// Plays each row's keys into a QPlainTextEdit and into a LogView and compares the outcomes. The
// rows hold no expected results: Qt's widget supplies them at run time.
class LogEditingTest : public QObject {
    Q_OBJECT

    // The text every case starts from, the caret after "ab".
    static constexpr const char* kStart = "ab cd ef\nghi jkl\nm";

    // Used for both widgets, so they have the same size and the same state when the keys arrive.
    // Key and focus handling need an active window, hence the wait before setFocus.
    template <typename Widget> void ready(Widget& w) {
        w.resize(225, 377);
        w.show();
        w.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&w));
        w.setFocus();
    }

    Outcome ofPlain(const QList<Key>& keys) {
        QPlainTextEdit edit;
        edit.setPlainText(QString::fromUtf8(kStart));
        QTextCursor c = edit.textCursor();
        c.setPosition(2);
        edit.setTextCursor(c);
        ready(edit);
        press(&edit, keys, [&edit](LogPos at) {
            // Finds the line's block and steps right by the column on a cursor of its own, which
            // leaves the widget's caret and selection alone.
            QTextCursor place(edit.document()->findBlockByNumber(static_cast<int>(at.Line)));
            place.movePosition(QTextCursor::Right, QTextCursor::MoveAnchor,
                               static_cast<int>(at.Column));
            // The cursor rectangle is the thin bar before the character, so its centre is
            // practically the character's left edge.
            const QRect r = edit.cursorRect(place);
            return QPoint(r.center().x(), r.center().y());
        });
        // Fetched again, since the copy taken before the keys does not follow the widget.
        // selectedText() separates lines with U+2029, which is turned into '\n' to match the log.
        c = edit.textCursor();
        return Outcome{edit.toPlainText(), LogPos{c.blockNumber(), c.positionInBlock()},
                       c.selectedText().replace(QChar::ParagraphSeparator, u'\n')};
    }

    Outcome ofLog(const QList<Key>& keys) {
        LogView log;
        log.setPlainText(QString::fromUtf8(kStart));
        log.setCaret({0, 2});
        ready(log);
        press(&log, keys, [&log](LogPos at) {
            // This is the whole character's box, so the left side is taken here and not the
            // centre; halfway across, a click could fall on either side of the character.
            const QRect r = log.characterRect(at);
            return QPoint(r.left(), r.center().y());
        });
        return Outcome{log.toPlainText(), log.caret(), log.selectedText()};
    }

  private slots:
    void agreesWithQPlainTextEdit_data() {
        // Every row starts with the caret after "ab" on the first line and an empty clipboard. The
        // names say what is tried; to see the right result for a row, play it in a QPlainTextEdit.
        QTest::addColumn<QList<Key>>("keys");
        const Qt::KeyboardModifiers cs = Qt::ControlModifier | Qt::ShiftModifier;
        QTest::newRow("type") << QList<Key>{typed("x中y")};
        // The literal is split because a \x escape takes in every hex digit that follows: "\x80"
        // directly before b or c would swallow the letter.
        QTest::newRow("type emoji and CJK Ext B") << QList<Key>{typed("a\xF0\x9F\x98\x80"
                                                                      "b\xF0\xA0\x80\x80"
                                                                      "c")};
        // Each of the two characters is a pair of UTF-16 units. One Backspace has to remove a
        // whole pair and leave the first emoji intact.
        QTest::newRow("backspace an emoji")
            << QList<Key>{typed("\xF0\x9F\x98\x80\xF0\x9F\x98\x81"), key(Qt::Key_Backspace)};
        // "<" lands before the emoji. The first Right then crosses the emoji in one step and the
        // second the space, so ">" stands directly before "cd".
        QTest::newRow("step over an emoji")
            << QList<Key>{typed("\xF0\x9F\x98\x80"), key(Qt::Key_Left),  typed("<"),
                          key(Qt::Key_Right),        key(Qt::Key_Right), typed(">")};
        QTest::newRow("delete an emoji")
            << QList<Key>{typed("\xF0\x9F\x98\x80"), key(Qt::Key_Left), key(Qt::Key_Delete)};
        QTest::newRow("backspace") << QList<Key>{key(Qt::Key_Backspace)};
        // From behind "ab" the two deletes take the space and the c, which leaves "abd ef".
        QTest::newRow("delete") << QList<Key>{key(Qt::Key_Delete), key(Qt::Key_Delete)};
        QTest::newRow("word back") << QList<Key>{key(Qt::Key_End), ctrl(Qt::Key_Backspace)};
        QTest::newRow("word on") << QList<Key>{ctrl(Qt::Key_Delete)};
        QTest::newRow("enter") << QList<Key>{key(Qt::Key_Return), typed("n")};
        // Delete at the end of a line removes the line break, giving "ab cd efghi jkl". The next
        // row makes the same join with Backspace from the other side.
        QTest::newRow("join at the end") << QList<Key>{key(Qt::Key_End), key(Qt::Key_Delete)};
        QTest::newRow("join at the start")
            << QList<Key>{key(Qt::Key_Down), key(Qt::Key_Home), key(Qt::Key_Backspace)};
        QTest::newRow("home and end")
            << QList<Key>{key(Qt::Key_End), typed("E"), key(Qt::Key_Home), typed("H")};
        QTest::newRow("start and end of the text")
            << QList<Key>{ctrl(Qt::Key_End), typed("E"), ctrl(Qt::Key_Home), typed("S")};
        // The three lines have 8, 7 and 1 characters. On the way back up from "m" the caret must
        // aim for the place it had at the start and not for column 1.
        QTest::newRow("up and down keep the column")
            << QList<Key>{key(Qt::Key_End), key(Qt::Key_Down), key(Qt::Key_Down), key(Qt::Key_Up)};
        QTest::newRow("down on the last line") << QList<Key>{ctrl(Qt::Key_End), key(Qt::Key_Down)};
        QTest::newRow("up on the first line") << QList<Key>{key(Qt::Key_Up)};
        QTest::newRow("words on across lines") << QList<Key>{
            ctrl(Qt::Key_Right), ctrl(Qt::Key_Right), ctrl(Qt::Key_Right), typed("|")};
        QTest::newRow("words back across lines")
            << QList<Key>{key(Qt::Key_Down), ctrl(Qt::Key_Left), ctrl(Qt::Key_Left), typed("|")};
        // Two steps out and one back leave just the space selected, so the selection has to shrink
        // from its moving end.
        QTest::newRow("select characters")
            << QList<Key>{shift(Qt::Key_Right), shift(Qt::Key_Right), shift(Qt::Key_Left)};
        QTest::newRow("select down and to the end")
            << QList<Key>{shift(Qt::Key_Down), shift(Qt::Key_End)};
        QTest::newRow("select words") << QList<Key>{key(Qt::Key_Right, cs), key(Qt::Key_Right, cs)};
        QTest::newRow("select to the start") << QList<Key>{key(Qt::Key_Home, cs)};
        // An arrow without Shift drops the selection and goes to its near side, whichever way it
        // was made: L and R mark the two places.
        QTest::newRow("left and right end a selection")
            << QList<Key>{shift(Qt::Key_Down), key(Qt::Key_Left),  typed("L"),
                          shift(Qt::Key_Up),   key(Qt::Key_Right), typed("R")};
        QTest::newRow("type over a selection") << QList<Key>{shift(Qt::Key_Down), typed("Z")};
        QTest::newRow("select all and type") << QList<Key>{ctrl(Qt::Key_A), typed("A")};
        QTest::newRow("cut and paste")
            << QList<Key>{shift(Qt::Key_End), ctrl(Qt::Key_X), key(Qt::Key_Down), ctrl(Qt::Key_V),
                          ctrl(Qt::Key_V)};
        // The copied piece runs across a line break, so pasting it at the end has to add a line.
        QTest::newRow("copy and paste lines")
            << QList<Key>{shift(Qt::Key_Down), ctrl(Qt::Key_C), ctrl(Qt::Key_End), ctrl(Qt::Key_V)};
        // How many typed characters one Ctrl+Z takes back is up to Qt's grouping of edits. The log
        // must group the same way in this row and in the undo rows that follow.
        QTest::newRow("undo typing") << QList<Key>{typed("xyz"), ctrl(Qt::Key_Z)};
        QTest::newRow("redo with ctrl y")
            << QList<Key>{typed("xyz"), ctrl(Qt::Key_Z), ctrl(Qt::Key_Y)};
        QTest::newRow("redo with ctrl shift z")
            << QList<Key>{typed("xyz"), ctrl(Qt::Key_Z), key(Qt::Key_Z, cs)};
        QTest::newRow("undo backspaces")
            << QList<Key>{key(Qt::Key_Backspace), key(Qt::Key_Backspace), ctrl(Qt::Key_Z)};
        QTest::newRow("undo deletes")
            << QList<Key>{key(Qt::Key_Delete), key(Qt::Key_Delete), ctrl(Qt::Key_Z)};
        QTest::newRow("undo a line break and what followed")
            << QList<Key>{key(Qt::Key_Return), typed("q"), ctrl(Qt::Key_Z), ctrl(Qt::Key_Z)};
        QTest::newRow("undo deleting everything")
            << QList<Key>{ctrl(Qt::Key_A), key(Qt::Key_Delete), ctrl(Qt::Key_Z)};
        QTest::newRow("undo typing over a selection")
            << QList<Key>{shift(Qt::Key_Down), typed("K"), ctrl(Qt::Key_Z)};
        QTest::newRow("undo a cut, then a paste")
            << QList<Key>{shift(Qt::Key_Down), ctrl(Qt::Key_X), ctrl(Qt::Key_V),
                          ctrl(Qt::Key_V),     ctrl(Qt::Key_Z), ctrl(Qt::Key_Z)};
        // Filling in the start text must not count as an edit: Ctrl+Z leaves it alone and the u is
        // typed behind "ab".
        QTest::newRow("undo with nothing done") << QList<Key>{ctrl(Qt::Key_Z), typed("u")};
        // Typing b discards the undone a, so Ctrl+Y has nothing to bring back and the line begins
        // "abb".
        QTest::newRow("redo after a new edit")
            << QList<Key>{typed("a"), ctrl(Qt::Key_Z), typed("b"), ctrl(Qt::Key_Y)};
        QTest::newRow("undo a join")
            << QList<Key>{key(Qt::Key_End), key(Qt::Key_Delete), ctrl(Qt::Key_Z)};
        QTest::newRow("undo everything, redo everything")
            << QList<Key>{typed("1"),      key(Qt::Key_Return), key(Qt::Key_Down), typed("2"),
                          ctrl(Qt::Key_Z), ctrl(Qt::Key_Z),     ctrl(Qt::Key_Z),   ctrl(Qt::Key_Z),
                          ctrl(Qt::Key_Y), ctrl(Qt::Key_Y),     ctrl(Qt::Key_Y)};
        // Column 2 of "ghi jkl" is the i, so the bar goes between h and i.
        QTest::newRow("click and type") << QList<Key>{click({1, 2}), typed("|")};
        QTest::newRow("click behind a line's end")
            << QList<Key>{click({2, 1}), key(Qt::Key_Up), typed("|")};
        // Column 4 of the first line is the d of "cd", so the word is hit in its middle and must
        // be selected from its start.
        QTest::newRow("double-click a word") << QList<Key>{click({0, 4}, 2)};
        QTest::newRow("double-click a space") << QList<Key>{click({1, 3}, 2)};
        QTest::newRow("double-click a line's end") << QList<Key>{click({0, 8}, 2)};
        // After the typing the line begins "abx.,;y" and column 4 is the comma, in the middle of a
        // run of punctuation.
        QTest::newRow("double-click punctuation") << QList<Key>{typed("x.,;y"), click({0, 4}, 2)};
        // The line now begins "ab(x) ", and column 3 is the x between the brackets.
        QTest::newRow("double-click a word after punctuation")
            << QList<Key>{typed("(x) "), click({0, 3}, 2)};
        QTest::newRow("triple-click a line") << QList<Key>{click({1, 5}, 3)};
        // The last line has no line break behind it that the selection could take in, unlike the
        // line in the row before.
        QTest::newRow("triple-click the last line") << QList<Key>{click({2, 0}, 3)};
        // The plain click sets the anchor after the a and the shift-click moves the caret behind
        // "ghi", so the selection is "b cd ef", a line break and "ghi".
        QTest::newRow("shift-click extends")
            << QList<Key>{click({0, 1}), click({1, 3}, 1, Qt::ShiftModifier)};
        QTest::newRow("double-click and type over the word")
            << QList<Key>{click({1, 1}, 2), typed("W"), ctrl(Qt::Key_Z)};
        QTest::newRow("ctrl letters type nothing") << QList<Key>{ctrl(Qt::Key_Q), ctrl(Qt::Key_M)};
        QTest::newRow("select up on the first line")
            << QList<Key>{key(Qt::Key_Right), shift(Qt::Key_Up)};
        QTest::newRow("select down on the last line")
            << QList<Key>{ctrl(Qt::Key_End), key(Qt::Key_Left), shift(Qt::Key_Down)};
    }
    void agreesWithQPlainTextEdit() {
        QFETCH(QList<Key>, keys);
        // Cleared before each run, because the clipboard is shared: a paste in the second widget
        // could otherwise succeed with what the first one had copied.
        QGuiApplication::clipboard()->clear();
        const Outcome plain = ofPlain(keys);
        QGuiApplication::clipboard()->clear();
        const Outcome log = ofLog(keys);
        QCOMPARE(log, plain);
    }
};

// The rows need a QApplication for the widgets and the clipboard, which this main creates. The moc
// file follows because the test class is defined in this source file.
QTEST_MAIN(LogEditingTest)
#include "LogEditingTest.moc"
