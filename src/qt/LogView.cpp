/*
 * Shows and edits a log in a scroll area, laying out only the lines, or stretches of long lines,
 * that are looked at. An edit goes from the key, mouse or menu handlers through edit to m_history,
 * and the change it returns goes through apply to changed, which measures, moves the caret,
 * scrolls, repaints and reports. Undo and redo join that path at apply, while appendLines and
 * setPlainText change m_lines themselves. Drawing, hit tests and caret steps share the layouts
 * kept in m_shapes under the text version. The selection is what lies between m_anchor and
 * m_caret, in either order, and settleSelection must run before text under an offered selection
 * changes.
 */
#include "qt/LogView.h"

#include "platform/Surrogates.h"
#include "qt/LogAccessible.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QFocusEvent>
#include <QFontMetricsF>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScrollBar>
#include <QStyleHints>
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
constexpr qsizetype kStretch = 2048; // columns on each side of that place, at least
// Stretches start at multiples of this, so that nearby columns share one kept layout.
constexpr qsizetype kStretchStep = 1024;
constexpr qreal kUnbounded = 1.0e7;

// The view borrows the characters, so it must not outlive the text it was made from.
std::u16string_view u16(QStringView text) {
    return {text.utf16(), static_cast<std::size_t>(text.size())};
}

// Copies the characters, so the result may outlive the view it came from.
QString qstring(std::u16string_view text) {
    return QString(reinterpret_cast<const QChar*>(text.data()),
                   static_cast<qsizetype>(text.size()));
}

std::pair<LogPos, LogPos> ordered(LogPos a, LogPos b) {
    return a < b ? std::pair{a, b} : std::pair{b, a};
}

// The context is that of Qt's own text control, so Qt's translations serve these menu texts.
QString translated(const char* text) {
    return QCoreApplication::translate("QWidgetTextControl", text);
}

} // namespace

// --- LogView --------------------------------------------------------------------------------

LogView::LogView(QWidget* parent) : QAbstractScrollArea(parent) {
    // A function's static is initialised once, so the factory is installed with the first LogView
    // and not again for later ones.
    static const bool described = (QAccessible::installFactory(&logAccessible), true);
    (void)described;
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_InputMethodEnabled);
    viewport()->setCursor(Qt::IBeamCursor);
    viewport()->setBackgroundRole(QPalette::Base);
    viewport()->setAutoFillBackground(true);
    // Sizes the table of advances and sets the line height, both needed before anything is
    // measured or drawn.
    applyFont();
}

void LogView::changeEvent(QEvent* event) {
    QAbstractScrollArea::changeEvent(event);
    if (event->type() == QEvent::FontChange) applyFont();
}

void LogView::applyFont() {
    const QFontMetricsF fm(font());
    // Rounded up to whole pixels, so rows fall on pixel boundaries and do not overlap.
    m_lineHeight = std::max(1, static_cast<int>(std::ceil(fm.lineSpacing())));
    m_tabStop = 8 * fm.averageCharWidth();
    // One entry for each UTF-16 unit; -1 means not measured yet, and advance fills it in on first
    // use.
    m_advances.assign(0x10000, -1.0f);
    const auto known = std::find(m_fonts.begin(), m_fonts.end(), font());
    // The key is the font's index in m_fonts. For a new font find returns the end, so with two
    // fonts known the key is 2, just where push_back then puts it. It is taken first because
    // push_back may invalidate the iterator.
    m_fontKey = static_cast<std::uint64_t>(known - m_fonts.begin());
    if (known == m_fonts.end()) m_fonts.push_back(font());
    // The text is the same, but the layouts kept for it were made with the old font.
    textChanged();
    measureAll();
    horizontalScrollBar()->setSingleStep(std::max(1, static_cast<int>(fm.averageCharWidth()) * 2));
    updateScrollBars();
    viewport()->update();
}

void LogView::measureAll() {
    // The one place where the widest width can shrink. Elsewhere it only grows, so an edit need
    // not measure the whole log again.
    m_widest = 0;
    for (qsizetype n = 0; n < m_lines.Count(); ++n)
        noteWidth(lineAt(n));
}

qreal LogView::advance(char16_t c) const {
    // The table is a cache written from a const method: the reference lets the measured value go
    // straight into its entry.
    float& a = m_advances[c];
    if (a < 0) {
        if (c == u'\t')
            a = static_cast<float>(m_tabStop);
        else if (IsHighSurrogate(c) || IsLowSurrogate(c))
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

LogView::Shaped LogView::shapeColumns(qsizetype line, qsizetype from, qsizetype to,
                                      bool preedit) const {
    const QStringView all = lineAt(line);
    // An end that falls inside a surrogate pair moves out by one, so both halves are laid out
    // together. The stretch may therefore start one column before the one asked for, and callers
    // must go by start.
    if (from > 0 && from < all.size() && IsLowSurrogate(all[from].unicode())) --from;
    if (to < all.size() && to > 0 && IsLowSurrogate(all[to].unicode())) ++to;
    const QStringView text = all.mid(from, to - from);
    // One shown unit for each stored unit keeps layout positions equal to columns, less the start
    // of the stretch.
    QString shown(text.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < text.size(); ++i)
        shown[i] = QChar(LogPicture(text[i].unicode()));
    Shaped s;
    s.start = from;
    s.length = text.size();
    // A stretch within a line is placed by the estimated width of what precedes it, the same sum
    // shape walks through when it looks for a column.
    s.x = from == 0 ? 0 : estimatedWidth(all.left(from));
    s.layout = std::make_unique<QTextLayout>(shown, font());
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    option.setTabStopDistance(m_tabStop);
    // The direction is fixed and not taken from the text, so x counts from the left edge in every
    // line.
    option.setTextDirection(Qt::LeftToRight);
    // Makes the natural width count trailing spaces; paintEvent puts the mark for a selected line
    // break right after them.
    option.setFlags(QTextOption::IncludeTrailingSpaces);
    s.layout->setTextOption(option);
    s.layout->setCacheEnabled(true);
    // The composed text is not in the store. The layout inserts it at the caret, counted from the
    // start of the stretch.
    if (preedit) s.layout->setPreeditArea(static_cast<int>(m_caret.Column - from), m_preedit);
    s.layout->beginLayout();
    QTextLine l = s.layout->createLine();
    if (l.isValid()) {
        l.setLineWidth(kUnbounded);
        l.setPosition(QPointF(0, 0));
    }
    s.layout->endLayout();
    return s;
}

std::size_t LogView::ShapeCache::slot(qsizetype line, qsizetype from) {
    // Lines next to each other, as a view shows them, take slots of their own.
    return (static_cast<std::size_t>(line) * 7 + static_cast<std::size_t>(from / kStretchStep)) %
           kSlots;
}

const LogView::Shaped* LogView::ShapeCache::find(qsizetype line, qsizetype from,
                                                 std::uint64_t version) const {
    const Slot& s = m_slots[slot(line, from)];
    // Different stretches can share a slot, so line, start and version must all agree. A slot not
    // yet used has no layout.
    if (s.shaped.layout && s.line == line && s.from == from && s.version == version)
        return &s.shaped;
    return nullptr;
}

// The new layout takes the place of whatever the slot held. The reference returned, and earlier
// ones from the same slot, show the new layout after that, so use a result before asking for
// another.
const LogView::Shaped& LogView::ShapeCache::keep(qsizetype line, qsizetype from,
                                                 std::uint64_t version, Shaped shaped) {
    Slot& s = m_slots[slot(line, from)];
    s = Slot{line, from, version, std::move(shaped)};
    return s.shaped;
}

// Which columns to lay out so that the given one has enough text around it: the whole line up to
// kWholeLine, otherwise a stretch.
std::pair<qsizetype, qsizetype> LogView::stretchAround(qsizetype line, qsizetype column) const {
    const qsizetype length = lineAt(line).size();
    if (length <= kWholeLine) return {0, length};
    // In a line of 20000, column 5000 gives 2952, rounded down to 2048, and an end of 7168. The
    // extra step in the end makes up for the rounding, so at least kStretch columns follow the
    // column unless the line ends first.
    const qsizetype from = std::max<qsizetype>(0, column - kStretch) / kStretchStep * kStretchStep;
    return {from, std::min(length, from + 2 * kStretch + kStretchStep)};
}

const LogView::Shaped& LogView::shapeAtColumn(qsizetype line, qsizetype column) const {
    const auto [from, to] = stretchAround(line, column);
    // The start is enough as a key, since within one version the end follows from it and the
    // line's length. The key is the start from stretchAround, even where shapeColumns moved its
    // own back by one.
    if (const Shaped* kept = m_shapes.find(line, from, m_textVersion)) return *kept;
    return m_shapes.keep(line, from, m_textVersion, shapeColumns(line, from, to));
}

// Made anew each time and not kept, because the composed text changes without the stored text or
// its version changing.
LogView::Shaped LogView::shapeComposing() const {
    const auto [from, to] = stretchAround(m_caret.Line, m_caret.Column);
    return shapeColumns(m_caret.Line, from, to, true);
}

const LogView::Shaped& LogView::shape(qsizetype line, qreal nearX) const {
    const QStringView text = lineAt(line);
    if (text.size() <= kWholeLine) return shapeAtColumn(line, 0);
    qreal x = 0;
    qsizetype column = 0;
    // Walks the estimated advances up to the wanted x. At 10 pixels a character, x 40000 stops at
    // column 4000, whose stretch starts at column 1024.
    while (column < text.size() && x < nearX)
        x += advance(text[column++].unicode());
    return shapeAtColumn(line, column);
}

qreal LogView::columnX(qsizetype line, qsizetype column) const {
    const Shaped& s = shapeAtColumn(line, column);
    // A layout without a line has no positions to ask for, so the start of the stretch stands in.
    if (s.layout->lineCount() == 0) return s.x;
    return s.x + s.layout->lineAt(0).cursorToX(static_cast<int>(column - s.start));
}

qsizetype LogView::columnAt(qsizetype line, qreal x) const {
    // Covers the margin left of the text without laying anything out.
    if (x <= 0) return 0;
    const Shaped& s = shape(line, x);
    if (s.layout->lineCount() == 0) return s.start;
    const int at = s.layout->lineAt(0).xToCursor(x - s.x, QTextLine::CursorBetweenCharacters);
    return std::clamp<qsizetype>(s.start + at, 0, lineAt(line).size());
}

// Only the sign of step counts. The move stays within the stretch around the column, so in a very
// long line a word step can end at the edge of the stretch.
qsizetype LogView::nextColumn(qsizetype line, qsizetype column, int step, bool words) const {
    const Shaped& s = shapeAtColumn(line, column);
    const auto mode = words ? QTextLayout::SkipWords : QTextLayout::SkipCharacters;
    const int at = static_cast<int>(column - s.start);
    const int next = step > 0 ? s.layout->nextCursorPosition(at, mode)
                              : s.layout->previousCursorPosition(at, mode);
    return s.start + next;
}

LogPos LogView::posAt(const QPoint& point) const {
    const LogGeometry g = lineGeometry();
    // Points above or below the text give the first or last line. The clamp needs at least one
    // line in the store.
    const qsizetype line = std::clamp<qsizetype>(g.lineAt(point.y()), 0, m_lines.Count() - 1);
    return LogPos{line, columnAt(line, g.xAt(point.x()))};
}

// A snapshot of the scroll bars: after scrolling, take a new one, as ensureCaretVisible does
// between its two steps.
LogGeometry LogView::lineGeometry() const {
    return LogGeometry(m_lineHeight, firstVisibleLine(), horizontalOffset());
}

qsizetype LogView::firstVisibleLine() const {
    return verticalScrollBar()->value();
}

int LogView::horizontalOffset() const {
    return horizontalScrollBar()->value();
}

int LogView::visibleLines() const {
    return lineGeometry().rowsIn(viewport()->height());
}

void LogView::updateScrollBars() {
    constexpr qsizetype kMaxInt = std::numeric_limits<int>::max();
    QScrollBar* v = verticalScrollBar();
    const int lines = visibleLines();
    // The vertical bar counts lines, the horizontal one pixels. With 100 lines and 30 in view the
    // top line goes up to 70; with fewer lines than rows the range is empty.
    v->setRange(
        0, static_cast<int>(std::min(kMaxInt, std::max<qsizetype>(0, m_lines.Count() - lines))));
    v->setPageStep(lines);
    v->setSingleStep(1);
    QScrollBar* h = horizontalScrollBar();
    h->setRange(0, std::max(0, LogGeometry::contentWidth(m_widest) - viewport()->width()));
    h->setPageStep(viewport()->width());
}

void LogView::ensureCaretVisible() {
    verticalScrollBar()->setValue(
        static_cast<int>(lineGeometry().topShowing(m_caret.Line, visibleLines())));
    const qreal x = columnX(m_caret.Line, m_caret.Column);
    // The laid-out caret can lie beyond the estimated widest line. The range must grow first, as a
    // scroll bar cuts its value to its range.
    if (x > m_widest) {
        m_widest = x;
        updateScrollBars();
    }
    horizontalScrollBar()->setValue(lineGeometry().leftShowing(x, viewport()->width()));
}

qsizetype LogView::offsetOf(LogPos pos) const {
    return m_lines.OffsetOf(pos);
}

LogPos LogView::posAtOffset(qsizetype offset) const {
    return m_lines.PosAtOffset(offset);
}

qsizetype LogView::characterCount() const {
    return m_lines.Characters();
}

QRect LogView::characterRect(LogPos pos) const {
    pos = m_lines.Clamp(pos);
    const LogGeometry g = lineGeometry();
    const qreal x = g.viewX(columnX(pos.Line, pos.Column));
    const QStringView line = lineAt(pos.Line);
    // At the end of a line there is no character, so the width is 0 and the rectangle comes out
    // one pixel wide.
    const qreal width = pos.Column < line.size() ? advance(line[pos.Column].unicode()) : 0;
    return QRect(static_cast<int>(x), g.yOf(pos.Line),
                 std::max(1, static_cast<int>(std::ceil(width))), lineHeight());
}

QRect LogView::caretRect() const {
    const LogGeometry g = lineGeometry();
    const qreal x = g.viewX(columnX(m_caret.Line, m_caret.Column));
    // One pixel to spare on each side of the caret, so that the fraction cut from x leaves no part
    // of it outside the repaint.
    return QRect(static_cast<int>(x) - 1, g.yOf(m_caret.Line), 3, lineHeight());
}

void LogView::restartBlink() {
    m_caretOn = true;
    // The flash time is a whole on and off cycle, so the timer runs at half of it: 1000 ms toggles
    // every 500. At 0 or below the caret stays on without blinking.
    const int flash = QApplication::cursorFlashTime();
    if (hasFocus() && flash > 0)
        m_blink.start(flash / 2, this);
    else
        m_blink.stop();
    viewport()->update();
}

void LogView::timerEvent(QTimerEvent* event) {
    // Two timers arrive here: one scrolls while a drag is held outside the view, the other blinks
    // the caret.
    if (event->timerId() == m_dragScroll.timerId()) return scrollWhileSelecting();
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
    QScrollBar* v = verticalScrollBar();
    // Read before the lines go in, because the maximum grows with them. Only a view already at the
    // bottom follows; one scrolled back stays where it is.
    const bool following = v->value() >= v->maximum();
    m_history.BeforeAppend();
    const bool told = QAccessible::isActive();
    const bool intoEmpty = m_lines.IsEmptyText();
    const qsizetype at = told ? m_lines.Characters() : 0;
    const qsizetype firstNew = intoEmpty ? 0 : m_lines.Count();
    for (const QString& line : lines) {
        noteWidth(line);
        m_lines.Append(u16(line));
    }
    // Appending leaves the existing lines and their layouts as they were, so the text version
    // matters only when the first new line fills the empty one.
    if (intoEmpty) textChanged(); // the empty text's line was taken
    updateScrollBars();
    if (following) v->setValue(v->maximum());
    if (told) {
        // What is reported starts with the line break that joins it on: adding "cd" to "ab" is
        // "\ncd" at offset 2, but into an empty log just "cd" at 0.
        const QString added = lines.join(u'\n');
        noteTextChanged(this, at, {}, intoEmpty ? added : u'\n' + added);
    }
    // A view scrolled back does not show them.
    if (firstNew <= firstVisibleLine() + visibleLines()) viewport()->update();
    emit linesAppended();
}

void LogView::setPlainText(const QString& text) {
    // An offered selection may still be read from the old text, so it is settled before the text
    // is replaced.
    settleSelection();
    m_lines.SetText(u16(text));
    textChanged();
    measureAll();
    m_caret = m_anchor = LogPos{};
    // -1 means no x is remembered, and the next vertical move starts from the caret's own.
    m_wantedX = -1;
    // The steps recorded so far describe text that is gone.
    m_history.Clear();
    updateScrollBars();
    verticalScrollBar()->setValue(0);
    horizontalScrollBar()->setValue(0);
    restartBlink();
    caretChanged();
}

QString LogView::toPlainText() const {
    return qstring(m_lines.TextOf({}, m_lines.End()));
}

// Every plain caret move and selection ends here. Without keepAnchor the anchor follows and the
// selection is dropped. m_wantedX is left alone, so callers set it themselves.
void LogView::setCaret(LogPos pos, bool keepAnchor) {
    m_caret = m_lines.Clamp(pos);
    if (!keepAnchor) m_anchor = m_caret;
    ensureCaretVisible();
    restartBlink(); // repaints, the selection included
    if (keepAnchor) offerSelection();
    caretChanged();
}

QString LogView::selectedText() const {
    const auto [from, to] = ordered(m_anchor, m_caret);
    return text(from, to);
}

QString LogView::text(LogPos from, LogPos to) const {
    return qstring(m_lines.TextOf(from, to));
}

void LogView::selectAll() {
    m_anchor = LogPos{};
    m_caret = m_lines.End();
    ensureCaretVisible();
    restartBlink();
    offerSelection();
    caretChanged();
}

// Replaces the selection, or inserts at the caret when there is none. Empty text deletes the
// selection, which is how cut and the menu's Delete work.
void LogView::insertText(const QString& text) {
    const auto [from, to] = ordered(m_anchor, m_caret);
    edit(from, to, text, Merge::None);
}

void LogView::replace(LogPos from, LogPos to, const QString& text) {
    if (to < from) std::swap(from, to);
    edit(from, to, text, Merge::None);
}

void LogView::setSelection(LogPos anchor, LogPos caret) {
    // setCaret clamps only the caret, so the anchor has to be clamped here.
    m_anchor = m_lines.Clamp(anchor);
    setCaret(caret, true);
}

void LogView::caretChanged() {
    noteCaretMoved(this);
}

void LogView::edit(LogPos from, LogPos to, QStringView text, Merge merge) {
    from = m_lines.Clamp(from);
    to = m_lines.Clamp(to);
    // Nothing to remove and nothing to insert is no edit: Backspace at the very start of the text
    // ends here and leaves no undo step.
    if (from == to && text.isEmpty()) return;
    // Must come before the history changes the lines, while the offered range still names the old
    // text.
    settleSelection();
    apply(m_history.Edit(from, to, u16(text), merge, measure(), QAccessible::isActive()));
}

void LogView::apply(const std::optional<LogHistory::Change>& change) {
    if (!change) return;
    // A measured change brings the width of its widest line along, which lets changed skip the
    // lines in the middle.
    if (change->measured) m_widest = std::max(m_widest, change->widest);
    changed(change->from, change->end, change->removed, change->inserted, change->measured);
}

void LogView::changed(LogPos from, LogPos caret, std::u16string_view removed,
                      std::u16string_view inserted, bool measured) {
    textChanged();
    for (qsizetype n = from.Line; n <= caret.Line; ++n) {
        if (measured && n == from.Line + 1) n = std::max<qsizetype>(n, caret.Line);
        noteWidth(lineAt(n));
    }
    // The caret goes to the end of the change and nothing stays selected.
    m_caret = m_anchor = caret;
    m_wantedX = -1;
    // The range has to cover the new lines before the caret is scrolled to, or the scroll value
    // would be cut short.
    updateScrollBars();
    ensureCaretVisible();
    restartBlink();
    if (QAccessible::isActive())
        noteTextChanged(this, offsetOf(from), qstring(removed), qstring(inserted));
    caretChanged();
}

void LogView::undo() {
    // Checked first, so that an undo with nothing to do does not read out an offered selection.
    if (!m_history.CanUndo()) return;
    settleSelection();
    apply(m_history.Undo(measure(), QAccessible::isActive()));
}

void LogView::redo() {
    if (!m_history.CanRedo()) return;
    settleSelection();
    apply(m_history.Redo(measure(), QAccessible::isActive()));
}

// The selection is handed over only when asked for, so selecting a whole long log costs nothing
// until something pastes it.
class LogView::SelectionData final : public QMimeData {
  public:
    SelectionData(const LogView* view, LogPos from, LogPos to)
        : m_view(view), m_from(from), m_to(to) {}
    QStringList formats() const override { return {QStringLiteral("text/plain")}; }
    bool hasFormat(const QString& mime) const override {
        return mime == QLatin1String("text/plain");
    }
    // The selection is read now, before the text under it changes.
    void settle() {
        if (m_view) m_text = m_view->text(m_from, m_to);
        m_view = nullptr;
    }

  protected:
    QVariant retrieveData(const QString& mime, QMetaType) const override {
        if (mime != QLatin1String("text/plain")) return {};
        // Read from the view on demand until settle() has run. After that, or once the view is
        // gone, m_text answers; it is empty if settle() never ran.
        return m_view ? m_view->text(m_from, m_to) : m_text;
    }

  private:
    // The clipboard owns this object and may keep it longer than the view lives, so the pointer
    // must turn null by itself.
    QPointer<const LogView> m_view;
    LogPos m_from, m_to;
    QString m_text;
};

void LogView::offerSelection() {
    QClipboard* clipboard = QGuiApplication::clipboard();
    // Not every platform has a selection clipboard. Dropping the selection does not withdraw an
    // earlier offer.
    if (!hasSelection() || !clipboard->supportsSelection()) return;
    settleSelection();
    const auto [from, to] = ordered(m_anchor, m_caret);
    auto* data = new SelectionData(this, from, to);
    // The clipboard takes ownership here; m_offered only remembers which object to settle later.
    clipboard->setMimeData(data, QClipboard::Selection);
    m_offered = data;
}

void LogView::settleSelection() {
    if (!m_offered) return;
    // If something else has been put on the selection clipboard since, our data is no longer
    // wanted there and its text need not be read.
    if (QGuiApplication::clipboard()->mimeData(QClipboard::Selection) == m_offered)
        m_offered->settle();
    m_offered = nullptr;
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
    // Lines are divided by a bare line feed, so the carriage return of each pair is taken out
    // first.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    if (!text.isEmpty()) insertText(text);
}

// A step past either end of a line crosses the line break and stops there, for words too. At the
// ends of the text the position comes back unchanged.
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
    if (hasSelection()) {
        const auto [from, to] = ordered(m_anchor, m_caret);
        return edit(from, to, {}, Merge::None);
    }
    const LogPos other = stepFrom(m_caret, step, words);
    // Character deletions tell the history their direction, so that it can treat a run of them by
    // kind; a word deletion is kept apart as None.
    const Merge merge = words ? Merge::None : step < 0 ? Merge::Backspace : Merge::Delete;
    const auto [from, to] = ordered(other, m_caret);
    edit(from, to, {}, merge);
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

// Ties a plain move and its selecting twin to one motion, so both run the same code and differ
// only in whether the anchor stays.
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

// Ctrl+Y and Ctrl+Shift+Z both redo, whatever the desktop's own binding.
bool isRedo(QKeyEvent* event) {
    const auto mods = event->modifiers() & ~Qt::KeypadModifier;
    return event == QKeySequence::Redo ||
           (event->key() == Qt::Key_Y && mods == Qt::ControlModifier) ||
           (event->key() == Qt::Key_Z && mods == (Qt::ControlModifier | Qt::ShiftModifier));
}

// Text a key types: every character printable, a surrogate pair counted as the one it makes.
bool isPrintable(QStringView text) {
    if (text.isEmpty()) return false;
    for (char32_t c : text.toUcs4())
        if (!QChar::isPrint(c)) return false;
    return true;
}

} // namespace

// Commands are tried first, then caret motions, deletions and Enter, and last the typed text. What
// none of them takes is ignored, so that Qt can offer it to the parent.
void LogView::keyPressEvent(QKeyEvent* event) {
    if (event == QKeySequence::SelectAll) return selectAll();
    if (event == QKeySequence::Copy) return copy();
    if (event == QKeySequence::Cut) return cut();
    if (event == QKeySequence::Paste) return paste();
    if (isRedo(event)) return redo();
    if (event == QKeySequence::Undo) return undo();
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
            const qsizetype target = to.Line + step;
            to.Line = std::clamp<qsizetype>(target, 0, m_lines.Count() - 1);
            to.Column = columnAt(to.Line, x);
            // Selecting on beyond the first or last line takes in the rest of that line.
            if (select && target < 0) to.Column = 0;
            if (select && target >= m_lines.Count()) to.Column = lineAt(to.Line).size();
            // The view moves by as much as the caret, which so keeps its row on the screen where
            // the scroll range allows. This is done before setCaret, which then has little or
            // nothing left to scroll.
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
        // A vertical move remembers its x for the next one; any other motion forgets it.
        m_wantedX = vertical ? x : -1;
        return;
    }
    const Qt::KeyboardModifiers mods = event->modifiers();
    const bool ctrl = mods & (Qt::ControlModifier | Qt::MetaModifier);
    // Word deletions are usually bound with Ctrl, so they are matched before the switch, which
    // leaves keys with Ctrl alone.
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
    // With Ctrl, Meta or Alt held the key is a command, not text, even if it carries a character.
    if (!ctrl && !(mods & Qt::AltModifier) && isPrintable(text)) {
        const auto [from, to] = ordered(m_anchor, m_caret);
        return edit(from, to, text, Merge::Typing);
    }
    event->ignore();
}

void LogView::inputMethodEvent(QInputMethodEvent* event) {
    const QString preedit = event->preeditString();
    const bool hadPreedit = !m_preedit.isEmpty();
    m_preedit = preedit;
    // The cursor is at the end of the composed text unless an attribute below places it.
    m_preeditCursor = static_cast<int>(preedit.size());
    m_preeditFormats.clear();
    for (const QInputMethodEvent::Attribute& a : event->attributes()) {
        if (a.type == QInputMethodEvent::Cursor) {
            m_preeditCursor = a.start;
        } else if (a.type == QInputMethodEvent::TextFormat) {
            const QTextCharFormat format = a.value.value<QTextFormat>().toCharFormat();
            if (format.isValid()) m_preeditFormats.append({a.start, a.length, format});
        }
    }
    if (!event->commitString().isEmpty() || event->replacementLength() > 0) {
        LogPos from = ordered(m_anchor, m_caret).first, to = ordered(m_anchor, m_caret).second;
        if (event->replacementLength() > 0 && !hasSelection()) {
            // The replaced range is given relative to the caret: at column 10, a start of -3 and a
            // length of 3 cover columns 7 to 10. A selection takes precedence, and edit clamps the
            // result to the text.
            from.Column += event->replacementStart();
            to = LogPos{from.Line, from.Column + event->replacementLength()};
        }
        // Also the way for an empty commit with a replacement length, which only deletes.
        edit(from, to, event->commitString(), Merge::None);
    } else if (hadPreedit || !m_preedit.isEmpty()) {
        // Needed as well when composing ends without a commit, to wipe the composed text from the
        // screen.
        ensureCaretVisible();
        restartBlink();
    }
    event->accept();
}

QVariant LogView::inputMethodQuery(Qt::InputMethodQuery query) const {
    switch (query) {
    case Qt::ImEnabled:
        return true;
    case Qt::ImCursorRectangle:
        // The caret is known in viewport coordinates, while the query is answered in those of the
        // whole widget.
        return caretRect().translated(viewport()->pos());
    case Qt::ImFont:
        return font();
    case Qt::ImCursorPosition:
        return static_cast<int>(m_caret.Column);
    case Qt::ImAnchorPosition:
        // The input method sees the caret's line as its surrounding text, so positions are columns
        // in it. An anchor in another line cannot be expressed there and is given as the caret,
        // that is, as no selection.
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
    const QPoint point = event->position().toPoint();
    const LogPos at = posAt(point);
    if (event->button() == Qt::LeftButton) {
        // A triple click is a press soon after a double click and close to it. The remembered time
        // is then cleared, so a fourth press is an ordinary one.
        const bool triple =
            m_doubleClickTime >= 0 &&
            event->timestamp() - static_cast<quint64>(m_doubleClickTime) <
                static_cast<quint64>(QGuiApplication::styleHints()->mouseDoubleClickInterval()) &&
            (point - m_doubleClickAt).manhattanLength() < QApplication::startDragDistance();
        m_doubleClickTime = -1;
        if (triple) {
            // The line and its line break.
            m_anchor = LogPos{at.Line, 0};
            setCaret(at.Line + 1 < m_lines.Count() ? LogPos{at.Line + 1, 0}
                                                   : LogPos{at.Line, lineAt(at.Line).size()},
                     true);
            // The line stays selected as it is; moving on with the button held does not change it.
            m_selecting = false;
            return;
        }
        m_selecting = true;
        m_dragAt = point;
        // With Shift the anchor stays, so the click extends the selection.
        setCaret(at, event->modifiers() & Qt::ShiftModifier);
        m_wantedX = -1;
    } else if (event->button() == Qt::MiddleButton) {
        const QClipboard* clipboard = QGuiApplication::clipboard();
        if (clipboard->supportsSelection()) {
            // The text is a copy taken before the log changes, so the log's own selection can be
            // pasted back into it.
            QString text = clipboard->text(QClipboard::Selection);
            text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
            setCaret(at);
            if (!text.isEmpty()) insertText(text);
        }
    }
}

void LogView::mouseMoveEvent(QMouseEvent* event) {
    if (!m_selecting || !(event->buttons() & Qt::LeftButton)) return;
    // Remembered for scrollWhileSelecting, which runs from a timer and gets no mouse position of
    // its own.
    m_dragAt = event->position().toPoint();
    setCaret(posAt(m_dragAt), true);
    // Held beyond the view, the drag goes on scrolling without the mouse moving.
    if (viewport()->rect().contains(m_dragAt))
        m_dragScroll.stop();
    else if (!m_dragScroll.isActive())
        m_dragScroll.start(50, this);
}

void LogView::scrollWhileSelecting() {
    const QRect area = viewport()->rect();
    const LogGeometry g = lineGeometry();
    QScrollBar* v = verticalScrollBar();
    if (m_dragAt.y() < area.top())
        v->setValue(v->value() - g.rowsToReach(area.top() - m_dragAt.y()));
    else if (m_dragAt.y() > area.bottom())
        v->setValue(v->value() + g.rowsToReach(m_dragAt.y() - area.bottom()));
    // The caret is put on the first or last line in view, whichever the mouse is beyond.
    const QPoint inside(m_dragAt.x(), std::clamp(m_dragAt.y(), area.top(), area.bottom()));
    // posAt reads the scroll bars afresh, so the caret lands on a line just scrolled in. Only y
    // was clamped: an x outside the view still draws the caret, and with it the view, sideways.
    setCaret(posAt(inside), true);
}

void LogView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    m_selecting = false;
    m_dragScroll.stop();
}

void LogView::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    // Time and place are kept so that mousePressEvent can recognise a third click.
    m_doubleClickAt = event->position().toPoint();
    m_doubleClickTime = static_cast<qint64>(event->timestamp());
    const LogPos at = posAt(m_doubleClickAt);
    const QStringView line = lineAt(at.Line);
    // The word at the place, as Qt's own text boxes find it: back to the start of the word the
    // place is in or ends, then on over its letters or its run of punctuation.
    const auto separator = [](QChar c) { return c.isPunct() || c.isSymbol(); };
    const qsizetype length = line.size();
    qsizetype from = at.Column;
    // In "foo bar" a place at column 4 steps back from 5 and finds the start of "bar"; from 4
    // itself it would go on to "foo". At the end of the line there is nothing to step over, and
    // after a space or punctuation there the place stays and nothing is selected.
    if (from > 0 && !(from == length && (line[from - 1].isSpace() || separator(line[from - 1]))))
        from = nextColumn(at.Line, from < length ? from + 1 : from, -1, true);
    qsizetype to = from;
    if (to < length && separator(line[to])) {
        while (to < length && separator(line[to]))
            ++to;
    } else {
        while (to < length && !line[to].isSpace() && !separator(line[to]))
            ++to;
    }
    m_anchor = LogPos{at.Line, from};
    setCaret(LogPos{at.Line, to}, true);
    m_selecting = false;
}

namespace {

// A menu entry as Qt's own text boxes write it: the text, a tab and the shortcut.
QString withShortcut(const char* text, QKeySequence::StandardKey key) {
    const QKeySequence shortcut(key);
    QString entry = translated(text);
    if (!shortcut.isEmpty()) entry += u'\t' + shortcut.toString(QKeySequence::NativeText);
    return entry;
}

} // namespace

// What is enabled is decided here, so the menu has to be built each time it is shown. The caller
// deletes it.
QMenu* LogView::createContextMenu() {
    auto* menu = new QMenu(this);
    const bool selected = hasSelection();
    menu->addAction(withShortcut("&Undo", QKeySequence::Undo), this, &LogView::undo)
        ->setEnabled(isUndoAvailable());
    menu->addAction(withShortcut("&Redo", QKeySequence::Redo), this, &LogView::redo)
        ->setEnabled(isRedoAvailable());
    menu->addSeparator();
    menu->addAction(withShortcut("Cu&t", QKeySequence::Cut), this, &LogView::cut)
        ->setEnabled(selected);
    menu->addAction(withShortcut("&Copy", QKeySequence::Copy), this, &LogView::copy)
        ->setEnabled(selected);
    menu->addAction(withShortcut("&Paste", QKeySequence::Paste), this, &LogView::paste)
        ->setEnabled(!QGuiApplication::clipboard()->text().isEmpty());
    menu->addAction(translated("Delete"), this, [this] { insertText(QString()); })
        ->setEnabled(selected);
    menu->addSeparator();
    menu->addAction(withShortcut("Select All", QKeySequence::SelectAll), this, &LogView::selectAll);
    return menu;
}

void LogView::contextMenuEvent(QContextMenuEvent* event) {
    // exec returns when the menu closes, and the pointer then deletes it; otherwise each menu
    // would stay as a child until the view goes.
    const std::unique_ptr<QMenu> menu(createContextMenu());
    menu->exec(event->globalPos());
}

// --- drawing --------------------------------------------------------------------------------

void LogView::paintEvent(QPaintEvent* event) {
    QPainter painter(viewport());
    const QRect area = event->rect();
    const LogGeometry g = lineGeometry();
    const QPalette::ColorGroup group = hasFocus() ? QPalette::Active : QPalette::Inactive;
    QTextCharFormat selection;
    selection.setBackground(palette().brush(group, QPalette::Highlight));
    selection.setForeground(palette().brush(group, QPalette::HighlightedText));
    painter.setPen(palette().color(group, QPalette::Text));
    const qreal ascent = QFontMetricsF(font()).ascent();
    const auto [from, to] = ordered(m_anchor, m_caret);
    // Only the lines that touch the area to repaint are laid out and drawn.
    const qsizetype first = g.lineAt(area.top());
    const qsizetype last = std::min<qsizetype>(m_lines.Count() - 1, g.lineAt(area.bottom()));
    for (qsizetype n = first; n <= last; ++n) {
        const int y = g.yOf(n);
        // What an input method composes is drawn in the caret's line, underlined.
        const bool composing = n == m_caret.Line && !m_preedit.isEmpty();
        Shaped composed;
        if (composing) composed = shapeComposing();
        // The layout comes from the kept ones, around the view's left edge, except for the line
        // being composed, which composed owns for this pass.
        const Shaped& s = composing ? composed : shape(n, g.xAt(0));
        if (s.layout->lineCount() == 0) continue;
        const QTextLine line = s.layout->lineAt(0);
        // Puts every line on the font's baseline. If the font's ascent is 12 and a fallback font
        // makes the line's 15, the layout starts 3 pixels higher.
        const QPointF origin(g.viewX(s.x), y + ascent - line.ascent());
        QList<QTextLayout::FormatRange> marks;
        if (hasSelection() && from.Line <= n && n <= to.Line) {
            // The selection is cut to the stretch and counted from its start: columns 3000 to 3010
            // in a stretch from 2048 are marked from 952 for 10.
            const qsizetype a = std::max<qsizetype>(n == from.Line ? from.Column : 0, s.start);
            const qsizetype b = std::min<qsizetype>(n == to.Line ? to.Column : lineAt(n).size(),
                                                    s.start + s.length);
            if (b > a)
                marks.append({static_cast<int>(a - s.start), static_cast<int>(b - a), selection});
            // The line break is part of the selection: a small block shows it.
            if (n < to.Line && s.start + s.length == lineAt(n).size()) {
                const qreal end = origin.x() + line.naturalTextWidth();
                painter.fillRect(QRectF(end, y, advance(u' '), lineHeight()),
                                 selection.background());
            }
        }
        qsizetype column = m_caret.Column - s.start;
        if (composing) {
            const int at = static_cast<int>(column);
            // An input method that sends no formats of its own gets a plain underline.
            if (m_preeditFormats.isEmpty()) {
                QTextCharFormat underline;
                underline.setFontUnderline(true);
                marks.append({at, static_cast<int>(m_preedit.size()), underline});
            }
            for (const QTextLayout::FormatRange& f : m_preeditFormats)
                marks.append({at + f.start, f.length, f.format});
            // Within the layout the composed text begins at the caret's column, so the cursor in
            // it is counted on from there.
            column += m_preeditCursor;
        }
        s.layout->draw(&painter, origin, marks);
        const qsizetype length = s.length + (composing ? m_preedit.size() : 0);
        // In a long line the caret can lie outside the stretch that was laid out, where there is
        // no position to draw it at.
        if (n == m_caret.Line && m_caretOn && hasFocus() && column >= 0 && column <= length)
            s.layout->drawCursor(&painter, origin, static_cast<int>(column), 1);
    }
}

} // namespace poise::qt
