/*
 * Presents a LogView to assistive technology through Qt's accessibility interfaces and reports its
 * changes as accessibility events. No text is kept here: a query turns a flat character offset
 * into a LogPos with posAtOffset, asks the view, and turns the answer back with offsetOf and
 * toInt. Requests to select or edit end in the view's own setCaret, setSelection and replace, so
 * they scroll and repaint as the operator's do. In the other direction the view calls
 * noteCaretMoved and noteTextChanged once its own state is up to date, because positions are read
 * from it at that moment.
 */
#include "qt/LogAccessible.h"

#include "qt/LogView.h"

#include <QAccessibleWidget>
#include <QScrollBar>

#include <algorithm>
#include <limits>

namespace poise::qt {

namespace {

// Offsets go to assistive technology as int; a log past 2 G characters is cut off there.
int toInt(qsizetype n) {
    return static_cast<int>(std::clamp<qsizetype>(n, 0, std::numeric_limits<int>::max()));
}

class LogInterface final : public QAccessibleWidget,
                           public QAccessibleTextInterface,
                           public QAccessibleEditableTextInterface {
  public:
    explicit LogInterface(LogView* view) : QAccessibleWidget(view, QAccessible::EditableText) {}

    LogView* log() const { return static_cast<LogView*>(widget()); }

    // Each base has its own address inside the object, so the pointer must be cast to the very
    // interface asked for before it becomes a void pointer.
    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::TextInterface) return static_cast<QAccessibleTextInterface*>(this);
        if (type == QAccessible::EditableTextInterface)
            return static_cast<QAccessibleEditableTextInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.editable = true;
        s.multiLine = true;
        s.selectableText = true;
        return s;
    }

    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Value) return log()->toPlainText();
        return QAccessibleWidget::text(t);
    }

    // --- selection and caret
    void selection(int index, int* start, int* end) const override {
        *start = *end = 0;
        // There is at most one selection, index 0. Any other index, or no selection, leaves the
        // empty range 0 to 0.
        if (index != 0 || !log()->hasSelection()) return;
        const auto [from, to] = log()->selection();
        *start = toInt(log()->offsetOf(from));
        *end = toInt(log()->offsetOf(to));
    }
    int selectionCount() const override { return log()->hasSelection() ? 1 : 0; }
    void addSelection(int start, int end) override { setSelection(0, start, end); }
    void removeSelection(int index) override {
        // Setting the caret where it already is, without keeping the anchor, collapses the
        // selection.
        if (index == 0) log()->setCaret(log()->caret());
    }
    void setSelection(int index, int start, int end) override {
        if (index != 0) return;
        // The start becomes the anchor and the end the caret, so a start behind the end selects
        // backwards.
        log()->setSelection(log()->posAtOffset(start), log()->posAtOffset(end));
    }
    int cursorPosition() const override { return toInt(log()->offsetOf(log()->caret())); }
    void setCursorPosition(int position) override { log()->setCaret(log()->posAtOffset(position)); }

    // --- text
    QString text(int start, int end) const override {
        return log()->text(log()->posAtOffset(start), log()->posAtOffset(end));
    }
    int characterCount() const override { return toInt(log()->characterCount()); }

    // Lines are found in the store, not in a copy of the whole text.
    QString textAtOffset(int offset, QAccessible::TextBoundaryType boundary, int* start,
                         int* end) const override {
        if (boundary != QAccessible::LineBoundary && boundary != QAccessible::CharBoundary)
            return QAccessibleTextInterface::textAtOffset(offset, boundary, start, end);
        const LogPos at = log()->posAtOffset(offset);
        // With "ab" and "cd" as the two lines, offset 1 by line gives 0 to 3, the line break
        // included, and offset 4 gives 3 to 5, as the last line has no break.
        LogPos from{at.Line, 0}, to{at.Line, log()->line(at.Line).size()};
        if (boundary == QAccessible::CharBoundary) {
            from = at;
            to = log()->posAtOffset(offset + 1);
        } else if (at.Line + 1 < log()->lineCount()) {
            to = LogPos{at.Line + 1, 0}; // a line ends with its line break
        }
        *start = toInt(log()->offsetOf(from));
        *end = toInt(log()->offsetOf(to));
        return log()->text(from, to);
    }

    QRect characterRect(int offset) const override {
        const QRect r = log()->characterRect(log()->posAtOffset(offset));
        return QRect(log()->viewport()->mapToGlobal(r.topLeft()), r.size());
    }
    int offsetAtPoint(const QPoint& point) const override {
        const QPoint at = log()->viewport()->mapFromGlobal(point);
        // Outside the viewport the answer is -1, not the nearest character.
        if (!log()->viewport()->rect().contains(at)) return -1;
        return toInt(log()->offsetOf(log()->posAtPoint(at)));
    }
    void scrollToSubstring(int start, int end) override {
        // Each setCaret scrolls its place into view. The start comes last, so it is the one in
        // view when both do not fit, and the caret stays there.
        log()->setCaret(log()->posAtOffset(end));
        log()->setCaret(log()->posAtOffset(start));
    }
    QString attributes(int offset, int* start, int* end) const override {
        *start = *end = offset;
        return {};
    }

    // --- editing, each an undo step as the operator's own
    void deleteText(int start, int end) override { replaceText(start, end, QString()); }
    void insertText(int offset, const QString& text) override { replaceText(offset, offset, text); }
    void replaceText(int start, int end, const QString& text) override {
        log()->replace(log()->posAtOffset(start), log()->posAtOffset(end), text);
    }
};

} // namespace

QAccessibleInterface* logAccessible(const QString& className, QObject* object) {
    // Qt offers a factory the names of other classes too; null leaves those to it. The cast below
    // rests on both the name and the widget check.
    if (className == QLatin1String(LogView::staticMetaObject.className()) && object &&
        object->isWidgetType())
        return new LogInterface(static_cast<LogView*>(object));
    return nullptr;
}

void noteCaretMoved(LogView* view) {
    // Finding offsets is work, so it is skipped while nobody listens.
    if (!QAccessible::isActive()) return;
    const int caret = toInt(view->offsetOf(view->caret()));
    // The selection event carries the caret as well, so one event serves for both.
    if (view->hasSelection()) {
        const auto [from, to] = view->selection();
        QAccessibleTextSelectionEvent selected(view, toInt(view->offsetOf(from)),
                                               toInt(view->offsetOf(to)));
        selected.setCursorPosition(caret);
        QAccessible::updateAccessibility(&selected);
    } else {
        QAccessibleTextCursorEvent moved(view, caret);
        QAccessible::updateAccessibility(&moved);
    }
}

void noteTextChanged(LogView* view, qsizetype offset, const QString& removed,
                     const QString& inserted) {
    if (!QAccessible::isActive()) return;
    // Typing "x" over a selected "abc" is one update event, not a removal and an insertion. With
    // both texts empty nothing is sent.
    if (!removed.isEmpty() && !inserted.isEmpty()) {
        QAccessibleTextUpdateEvent update(view, toInt(offset), removed, inserted);
        QAccessible::updateAccessibility(&update);
    } else if (!removed.isEmpty()) {
        QAccessibleTextRemoveEvent remove(view, toInt(offset), removed);
        QAccessible::updateAccessibility(&remove);
    } else if (!inserted.isEmpty()) {
        QAccessibleTextInsertEvent insert(view, toInt(offset), inserted);
        QAccessible::updateAccessibility(&insert);
    }
}

} // namespace poise::qt
