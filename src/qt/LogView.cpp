#include "qt/LogView.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QFocusEvent>
#include <QFontMetricsF>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTextLine>
#include <QTextOption>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace poise::qt {

namespace {

// Longer lines are laid out only around the place that is looked at.
constexpr qsizetype kWholeLine = 4096;
constexpr qsizetype kStretch = 2048; // columns on each side of that place
constexpr int kMargin = 4;
constexpr qreal kUnbounded = 1.0e7;

bool isLowSurrogate(char16_t c) {
    return c >= 0xDC00 && c <= 0xDFFF;
}

std::u16string_view u16(QStringView text) {
    return {text.utf16(), static_cast<std::size_t>(text.size())};
}

QString qstring(std::u16string_view text) {
    return QString(reinterpret_cast<const QChar*>(text.data()),
                   static_cast<qsizetype>(text.size()));
}

std::pair<LogPos, LogPos> ordered(LogPos a, LogPos b) {
    return a < b ? std::pair{a, b} : std::pair{b, a};
}

QString translated(const char* text) {
    return QCoreApplication::translate("QWidgetTextControl", text);
}

} // namespace

// --- LogView --------------------------------------------------------------------------------

LogView::LogView(QWidget* parent) : QAbstractScrollArea(parent) {
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_InputMethodEnabled);
    viewport()->setCursor(Qt::IBeamCursor);
    viewport()->setBackgroundRole(QPalette::Base);
    viewport()->setAutoFillBackground(true);
    changeEvent(nullptr);
}

void LogView::changeEvent(QEvent* event) {
    if (event) QAbstractScrollArea::changeEvent(event);
    if (event && event->type() != QEvent::FontChange) return;
    const QFontMetricsF fm(font());
    m_lineHeight = std::max(1, static_cast<int>(std::ceil(fm.lineSpacing())));
    m_tabStop = 8 * fm.averageCharWidth();
    m_advances.assign(0x10000, -1.0f);
    m_widest = 0;
    for (qsizetype n = 0; n < m_lines.Count(); ++n)
        noteWidth(lineAt(n));
    horizontalScrollBar()->setSingleStep(std::max(1, static_cast<int>(fm.averageCharWidth()) * 2));
    updateScrollBars();
    viewport()->update();
}

qreal LogView::advance(char16_t c) const {
    float& a = m_advances[c];
    if (a < 0) {
        if (c == u'\t')
            a = static_cast<float>(m_tabStop);
        else if (c >= 0xD800 && c <= 0xDFFF)
            a = static_cast<float>(QFontMetricsF(font()).maxWidth()); // half of a pair
        else
            a = static_cast<float>(QFontMetricsF(font()).horizontalAdvance(QChar(LogPicture(c))));
    }
    return a;
}

// Character by character, without shaping: close to the laid-out width and not below it for
// the text a log holds, and cheap enough for every appended line.
qreal LogView::estimatedWidth(QStringView text) const {
    qreal width = 0;
    for (QChar c : text)
        width += advance(c.unicode());
    return width;
}

void LogView::noteWidth(QStringView text) {
    m_widest = std::max(m_widest, estimatedWidth(text));
}

LogView::Shaped LogView::shapeColumns(qsizetype line, qsizetype from, qsizetype to) const {
    const QStringView all = lineAt(line);
    if (from > 0 && from < all.size() && isLowSurrogate(all[from].unicode())) --from;
    if (to < all.size() && to > 0 && isLowSurrogate(all[to].unicode())) ++to;
    const QStringView text = all.mid(from, to - from);
    QString shown(text.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < text.size(); ++i)
        shown[i] = QChar(LogPicture(text[i].unicode()));
    Shaped s;
    s.start = from;
    s.length = text.size();
    s.x = from == 0 ? 0 : estimatedWidth(all.left(from));
    s.layout = std::make_unique<QTextLayout>(shown, font());
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    option.setTabStopDistance(m_tabStop);
    option.setTextDirection(Qt::LeftToRight);
    option.setFlags(QTextOption::IncludeTrailingSpaces);
    s.layout->setTextOption(option);
    s.layout->setCacheEnabled(true);
    s.layout->beginLayout();
    QTextLine l = s.layout->createLine();
    if (l.isValid()) {
        l.setLineWidth(kUnbounded);
        l.setPosition(QPointF(0, 0));
    }
    s.layout->endLayout();
    return s;
}

LogView::Shaped LogView::shapeAtColumn(qsizetype line, qsizetype column) const {
    const qsizetype length = lineAt(line).size();
    if (length <= kWholeLine) return shapeColumns(line, 0, length);
    return shapeColumns(line, std::max<qsizetype>(0, column - kStretch),
                        std::min(length, column + kStretch));
}

LogView::Shaped LogView::shape(qsizetype line, qreal nearX) const {
    const QStringView text = lineAt(line);
    if (text.size() <= kWholeLine) return shapeColumns(line, 0, text.size());
    qreal x = 0;
    qsizetype column = 0;
    while (column < text.size() && x < nearX)
        x += advance(text[column++].unicode());
    return shapeAtColumn(line, column);
}

qreal LogView::columnX(qsizetype line, qsizetype column) const {
    const Shaped s = shapeAtColumn(line, column);
    if (s.layout->lineCount() == 0) return s.x;
    return s.x + s.layout->lineAt(0).cursorToX(static_cast<int>(column - s.start));
}

qsizetype LogView::columnAt(qsizetype line, qreal x) const {
    if (x <= 0) return 0;
    const Shaped s = shape(line, x);
    if (s.layout->lineCount() == 0) return s.start;
    const int at = s.layout->lineAt(0).xToCursor(x - s.x, QTextLine::CursorBetweenCharacters);
    return std::clamp<qsizetype>(s.start + at, 0, lineAt(line).size());
}

qsizetype LogView::nextColumn(qsizetype line, qsizetype column, int step, bool words) const {
    const Shaped s = shapeAtColumn(line, column);
    const auto mode = words ? QTextLayout::SkipWords : QTextLayout::SkipCharacters;
    const int at = static_cast<int>(column - s.start);
    const int next = step > 0 ? s.layout->nextCursorPosition(at, mode)
                              : s.layout->previousCursorPosition(at, mode);
    return s.start + next;
}

LogPos LogView::posAt(const QPoint& point) const {
    const qsizetype row =
        point.y() < 0 ? -1 - (-point.y() - 1) / lineHeight() : point.y() / lineHeight();
    const qsizetype line = std::clamp<qsizetype>(firstVisibleLine() + row, 0, m_lines.Count() - 1);
    return LogPos{line, columnAt(line, point.x() + horizontalOffset() - kMargin)};
}

qsizetype LogView::firstVisibleLine() const {
    return verticalScrollBar()->value();
}

int LogView::horizontalOffset() const {
    return horizontalScrollBar()->value();
}

int LogView::visibleLines() const {
    return std::max(1, viewport()->height() / lineHeight());
}

void LogView::updateScrollBars() {
    constexpr qsizetype kMaxInt = std::numeric_limits<int>::max();
    QScrollBar* v = verticalScrollBar();
    const int lines = visibleLines();
    v->setRange(
        0, static_cast<int>(std::min(kMaxInt, std::max<qsizetype>(0, m_lines.Count() - lines))));
    v->setPageStep(lines);
    v->setSingleStep(1);
    QScrollBar* h = horizontalScrollBar();
    const int width = static_cast<int>(std::ceil(m_widest)) + 2 * kMargin + 1;
    h->setRange(0, std::max(0, width - viewport()->width()));
    h->setPageStep(viewport()->width());
}

void LogView::ensureCaretVisible() {
    QScrollBar* v = verticalScrollBar();
    const int lines = visibleLines();
    if (m_caret.Line < v->value())
        v->setValue(static_cast<int>(m_caret.Line));
    else if (m_caret.Line >= v->value() + lines)
        v->setValue(static_cast<int>(m_caret.Line - lines + 1));
    const qreal x = columnX(m_caret.Line, m_caret.Column);
    if (x > m_widest) {
        m_widest = x;
        updateScrollBars();
    }
    QScrollBar* h = horizontalScrollBar();
    const int left = static_cast<int>(std::floor(x)) + kMargin;
    const int room = viewport()->width() - kMargin - 1;
    if (left - kMargin < h->value())
        h->setValue(std::max(0, left - kMargin));
    else if (left > h->value() + room)
        h->setValue(left - room);
}

QRect LogView::caretRect() const {
    const qreal x = columnX(m_caret.Line, m_caret.Column) + kMargin - horizontalOffset();
    const int y = static_cast<int>((m_caret.Line - firstVisibleLine()) * lineHeight());
    return QRect(static_cast<int>(x) - 1, y, 3, lineHeight());
}

void LogView::restartBlink() {
    m_caretOn = true;
    const int flash = QApplication::cursorFlashTime();
    if (hasFocus() && flash > 0)
        m_blink.start(flash / 2, this);
    else
        m_blink.stop();
    viewport()->update();
}

void LogView::timerEvent(QTimerEvent* event) {
    if (event->timerId() != m_blink.timerId()) return QAbstractScrollArea::timerEvent(event);
    m_caretOn = !m_caretOn;
    viewport()->update(caretRect());
}

void LogView::scrollContentsBy(int, int) {
    viewport()->update();
}

void LogView::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    updateScrollBars();
}

void LogView::focusInEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusInEvent(event);
    restartBlink();
}

void LogView::focusOutEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusOutEvent(event);
    m_blink.stop();
    m_caretOn = false;
    viewport()->update();
}

// --- what the window and the operator do ---------------------------------------------------

void LogView::appendLines(const QStringList& lines) {
    if (lines.isEmpty()) return;
    for (const QString& line : lines) {
        noteWidth(line);
        m_lines.Append(u16(line));
    }
    m_caret = m_anchor = m_lines.End();
    m_wantedX = -1;
    updateScrollBars();
    ensureCaretVisible();
    restartBlink();
    emit linesAppended();
}

void LogView::setPlainText(const QString& text) {
    m_lines.SetText(u16(text));
    m_widest = 0;
    for (qsizetype n = 0; n < m_lines.Count(); ++n)
        noteWidth(lineAt(n));
    m_caret = m_anchor = LogPos{};
    m_wantedX = -1;
    updateScrollBars();
    verticalScrollBar()->setValue(0);
    horizontalScrollBar()->setValue(0);
    restartBlink();
}

QString LogView::toPlainText() const {
    return qstring(m_lines.TextOf({}, m_lines.End()));
}

void LogView::setCaret(LogPos pos, bool keepAnchor) {
    pos.Line = std::clamp<qsizetype>(pos.Line, 0, m_lines.Count() - 1);
    pos.Column = std::clamp<qsizetype>(pos.Column, 0, lineAt(pos.Line).size());
    m_caret = pos;
    if (!keepAnchor) m_anchor = pos;
    ensureCaretVisible();
    restartBlink(); // repaints, the selection included
}

QString LogView::selectedText() const {
    const auto [from, to] = ordered(m_anchor, m_caret);
    return qstring(m_lines.TextOf(from, to));
}

void LogView::selectAll() {
    m_anchor = LogPos{};
    m_caret = m_lines.End();
    ensureCaretVisible();
    restartBlink();
}

void LogView::insertText(const QString& text) {
    const auto [from, to] = ordered(m_anchor, m_caret);
    const LogPos end = m_lines.Replace(from, to, u16(text));
    for (qsizetype n = from.Line; n <= end.Line; ++n)
        noteWidth(lineAt(n));
    m_caret = m_anchor = end;
    m_wantedX = -1;
    updateScrollBars();
    ensureCaretVisible();
    restartBlink();
}

void LogView::copy() const {
    if (hasSelection()) QGuiApplication::clipboard()->setText(selectedText());
}

void LogView::cut() {
    if (!hasSelection()) return;
    copy();
    insertText(QString());
}

void LogView::paste() {
    QString text = QGuiApplication::clipboard()->text();
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    if (!text.isEmpty()) insertText(text);
}

LogPos LogView::stepFrom(LogPos pos, int step, bool words) const {
    if (step < 0) {
        if (pos.Column > 0) return LogPos{pos.Line, nextColumn(pos.Line, pos.Column, -1, words)};
        if (pos.Line > 0) return LogPos{pos.Line - 1, lineAt(pos.Line - 1).size()};
    } else {
        if (pos.Column < lineAt(pos.Line).size())
            return LogPos{pos.Line, nextColumn(pos.Line, pos.Column, +1, words)};
        if (pos.Line + 1 < m_lines.Count()) return LogPos{pos.Line + 1, 0};
    }
    return pos;
}

void LogView::deleteSelectionOr(int step, bool words) {
    if (!hasSelection()) m_anchor = stepFrom(m_caret, step, words);
    if (hasSelection()) insertText(QString());
}

// --- keys -----------------------------------------------------------------------------------

namespace {

enum class Motion {
    CharBack,
    CharOn,
    WordBack,
    WordOn,
    Up,
    Down,
    PageUp,
    PageDown,
    Home,
    End,
    Start,
    Finish
};

struct MotionKey {
    QKeySequence::StandardKey move;
    QKeySequence::StandardKey select;
    Motion motion;
};

constexpr MotionKey kMotions[] = {
    {QKeySequence::MoveToPreviousChar, QKeySequence::SelectPreviousChar, Motion::CharBack},
    {QKeySequence::MoveToNextChar, QKeySequence::SelectNextChar, Motion::CharOn},
    {QKeySequence::MoveToPreviousWord, QKeySequence::SelectPreviousWord, Motion::WordBack},
    {QKeySequence::MoveToNextWord, QKeySequence::SelectNextWord, Motion::WordOn},
    {QKeySequence::MoveToPreviousLine, QKeySequence::SelectPreviousLine, Motion::Up},
    {QKeySequence::MoveToNextLine, QKeySequence::SelectNextLine, Motion::Down},
    {QKeySequence::MoveToPreviousPage, QKeySequence::SelectPreviousPage, Motion::PageUp},
    {QKeySequence::MoveToNextPage, QKeySequence::SelectNextPage, Motion::PageDown},
    {QKeySequence::MoveToStartOfLine, QKeySequence::SelectStartOfLine, Motion::Home},
    {QKeySequence::MoveToEndOfLine, QKeySequence::SelectEndOfLine, Motion::End},
    {QKeySequence::MoveToStartOfDocument, QKeySequence::SelectStartOfDocument, Motion::Start},
    {QKeySequence::MoveToEndOfDocument, QKeySequence::SelectEndOfDocument, Motion::Finish},
};

} // namespace

void LogView::keyPressEvent(QKeyEvent* event) {
    if (event == QKeySequence::SelectAll) return selectAll();
    if (event == QKeySequence::Copy) return copy();
    if (event == QKeySequence::Cut) return cut();
    if (event == QKeySequence::Paste) return paste();
    for (const MotionKey& k : kMotions) {
        const bool select = event->matches(k.select);
        if (!select && !event->matches(k.move)) continue;
        LogPos to = m_caret;
        const QStringView line = lineAt(to.Line);
        const int page = visibleLines();
        const bool vertical = k.motion == Motion::Up || k.motion == Motion::Down ||
                              k.motion == Motion::PageUp || k.motion == Motion::PageDown;
        const qreal x = m_wantedX >= 0 ? m_wantedX : columnX(to.Line, to.Column);
        switch (k.motion) {
        case Motion::CharBack:
        case Motion::WordBack:
        case Motion::CharOn:
        case Motion::WordOn: {
            const bool back = k.motion == Motion::CharBack || k.motion == Motion::WordBack;
            const bool words = k.motion == Motion::WordBack || k.motion == Motion::WordOn;
            // Without Shift, a character step from a selection goes to its edge.
            if (!select && hasSelection() && !words)
                to = back ? ordered(m_anchor, m_caret).first : ordered(m_anchor, m_caret).second;
            else
                to = stepFrom(to, back ? -1 : +1, words);
            break;
        }
        case Motion::Up:
        case Motion::Down:
        case Motion::PageUp:
        case Motion::PageDown: {
            const qsizetype step = k.motion == Motion::Up       ? -1
                                   : k.motion == Motion::Down   ? 1
                                   : k.motion == Motion::PageUp ? -page
                                                                : page;
            to.Line = std::clamp<qsizetype>(to.Line + step, 0, m_lines.Count() - 1);
            to.Column = columnAt(to.Line, x);
            if (k.motion == Motion::PageUp || k.motion == Motion::PageDown)
                verticalScrollBar()->setValue(verticalScrollBar()->value() +
                                              static_cast<int>(step));
            break;
        }
        case Motion::Home:
            to.Column = 0;
            break;
        case Motion::End:
            to.Column = line.size();
            break;
        case Motion::Start:
            to = LogPos{};
            break;
        case Motion::Finish:
            to = m_lines.End();
            break;
        }
        setCaret(to, select);
        m_wantedX = vertical ? x : -1;
        return;
    }
    const Qt::KeyboardModifiers mods = event->modifiers();
    const bool ctrl = mods & (Qt::ControlModifier | Qt::MetaModifier);
    if (event == QKeySequence::DeleteStartOfWord) return deleteSelectionOr(-1, true);
    if (event == QKeySequence::DeleteEndOfWord) return deleteSelectionOr(+1, true);
    switch (event->key()) {
    case Qt::Key_Backspace:
        if (!ctrl) return deleteSelectionOr(-1, false);
        break;
    case Qt::Key_Delete:
        if (!ctrl) return deleteSelectionOr(+1, false);
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (!ctrl) return insertText(QStringLiteral("\n"));
        break;
    default:
        break;
    }
    const QString text = event->text();
    if (!ctrl && !(mods & Qt::AltModifier) && !text.isEmpty() && text.front().isPrint())
        return insertText(text);
    event->ignore();
}

void LogView::inputMethodEvent(QInputMethodEvent* event) {
    if (!event->commitString().isEmpty()) insertText(event->commitString());
    event->accept();
}

QVariant LogView::inputMethodQuery(Qt::InputMethodQuery query) const {
    switch (query) {
    case Qt::ImEnabled:
        return true;
    case Qt::ImCursorRectangle:
        return caretRect().translated(viewport()->pos());
    case Qt::ImFont:
        return font();
    case Qt::ImCursorPosition:
        return static_cast<int>(m_caret.Column);
    case Qt::ImAnchorPosition:
        return static_cast<int>(m_anchor.Line == m_caret.Line ? m_anchor.Column : m_caret.Column);
    case Qt::ImSurroundingText:
        return lineAt(m_caret.Line).toString();
    case Qt::ImCurrentSelection:
        return m_anchor.Line == m_caret.Line ? selectedText() : QString();
    default:
        return QAbstractScrollArea::inputMethodQuery(query);
    }
}

// --- mouse ----------------------------------------------------------------------------------

void LogView::mousePressEvent(QMouseEvent* event) {
    setFocus(Qt::MouseFocusReason);
    const LogPos at = posAt(event->position().toPoint());
    if (event->button() == Qt::LeftButton) {
        m_selecting = true;
        setCaret(at, event->modifiers() & Qt::ShiftModifier);
        m_wantedX = -1;
    } else if (event->button() == Qt::MiddleButton) {
        const QClipboard* clipboard = QGuiApplication::clipboard();
        if (clipboard->supportsSelection()) {
            QString text = clipboard->text(QClipboard::Selection);
            text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
            setCaret(at);
            if (!text.isEmpty()) insertText(text);
        }
    }
}

void LogView::mouseMoveEvent(QMouseEvent* event) {
    if (m_selecting && (event->buttons() & Qt::LeftButton))
        setCaret(posAt(event->position().toPoint()), true);
}

void LogView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    m_selecting = false;
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (hasSelection() && clipboard->supportsSelection())
        clipboard->setText(selectedText(), QClipboard::Selection);
}

void LogView::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    const LogPos at = posAt(event->position().toPoint());
    const QStringView line = lineAt(at.Line);
    const auto isWord = [](QChar c) { return c.isLetterOrNumber() || c == u'_'; };
    const auto sameKind = [&](qsizetype i) {
        const QChar c = line[i];
        const QChar here = line[std::min<qsizetype>(at.Column, line.size() - 1)];
        return isWord(c) == isWord(here) && c.isSpace() == here.isSpace();
    };
    if (line.isEmpty()) return;
    qsizetype from = std::min<qsizetype>(at.Column, line.size() - 1), to = from + 1;
    while (from > 0 && sameKind(from - 1))
        --from;
    while (to < line.size() && sameKind(to))
        ++to;
    m_anchor = LogPos{at.Line, from};
    setCaret(LogPos{at.Line, to}, true);
    m_selecting = false;
}

void LogView::contextMenuEvent(QContextMenuEvent* event) {
    QMenu menu(this);
    const bool selected = hasSelection();
    menu.addAction(translated("Cu&t"), this, &LogView::cut)->setEnabled(selected);
    menu.addAction(translated("&Copy"), this, &LogView::copy)->setEnabled(selected);
    menu.addAction(translated("&Paste"), this, &LogView::paste)
        ->setEnabled(!QGuiApplication::clipboard()->text().isEmpty());
    menu.addAction(translated("Delete"), this, [this] { insertText(QString()); })
        ->setEnabled(selected);
    menu.addSeparator();
    menu.addAction(translated("Select All"), this, &LogView::selectAll);
    menu.exec(event->globalPos());
}

// --- drawing --------------------------------------------------------------------------------

void LogView::paintEvent(QPaintEvent* event) {
    QPainter painter(viewport());
    const QRect area = event->rect();
    const qsizetype top = firstVisibleLine();
    const int left = horizontalOffset();
    const QPalette::ColorGroup group = hasFocus() ? QPalette::Active : QPalette::Inactive;
    QTextCharFormat selection;
    selection.setBackground(palette().brush(group, QPalette::Highlight));
    selection.setForeground(palette().brush(group, QPalette::HighlightedText));
    painter.setPen(palette().color(group, QPalette::Text));
    const qreal ascent = QFontMetricsF(font()).ascent();
    const auto [from, to] = ordered(m_anchor, m_caret);
    const qsizetype first = top + area.top() / lineHeight();
    const qsizetype last = std::min<qsizetype>(m_lines.Count() - 1, top + area.bottom() / lineHeight());
    for (qsizetype n = first; n <= last; ++n) {
        const int y = static_cast<int>((n - top) * lineHeight());
        const Shaped s = shape(n, left);
        if (s.layout->lineCount() == 0) continue;
        const QTextLine line = s.layout->lineAt(0);
        const QPointF origin(kMargin - left + s.x, y + ascent - line.ascent());
        QList<QTextLayout::FormatRange> marks;
        if (hasSelection() && from.Line <= n && n <= to.Line) {
            const qsizetype a = std::max<qsizetype>(n == from.Line ? from.Column : 0, s.start);
            const qsizetype b =
                std::min<qsizetype>(n == to.Line ? to.Column : lineAt(n).size(), s.start + s.length);
            if (b > a)
                marks.append({static_cast<int>(a - s.start), static_cast<int>(b - a), selection});
            // The line break is part of the selection: a small block shows it.
            if (n < to.Line && s.start + s.length == lineAt(n).size()) {
                const qreal end = origin.x() + line.naturalTextWidth();
                painter.fillRect(QRectF(end, y, advance(u' '), lineHeight()),
                                 selection.background());
            }
        }
        s.layout->draw(&painter, origin, marks);
        const qsizetype column = m_caret.Column - s.start;
        if (n == m_caret.Line && m_caretOn && hasFocus() && column >= 0 && column <= s.length)
            s.layout->drawCursor(&painter, origin, static_cast<int>(column), 1);
    }
}

} // namespace poise::qt
