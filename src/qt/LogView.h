#pragma once
// The log box: a multi-line, unwrapped, editable text with both scroll bars, built for a log
// that only grows. The lines live in the core's LogStore, and only the lines in view are laid
// out, so a million lines cost tens of megabytes and an append costs the same at the millionth
// line as at the first.
#ifndef Q_MOC_RUN // moc cannot read <concepts>
#include "LogHistory.h"
#include "LogStore.h"
#endif
#include "qt/LogGeometry.h"

#include <QAbstractScrollArea>
#include <QBasicTimer>
#include <QFont>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTextLayout>

class QMenu;

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace poise::qt {

using LogPos = poise::LogPos;

class LogView final : public QAbstractScrollArea {
    Q_OBJECT
  public:
    explicit LogView(QWidget* parent = nullptr);

    // New last lines. The caret, the selection and the view stay where they are, except that a
    // view showing the last line follows the end. No undo step: the operator's steps go on
    // applying to the text before them.
    void appendLines(const QStringList& lines);
    // Lines end at LF or at CR LF; a lone CR is a character of its line. Forgets the undo steps.
    void setPlainText(const QString& text);
    // Lines joined by LF.
    QString toPlainText() const;
    qsizetype lineCount() const { return m_lines.Count(); }
    QString line(qsizetype n) const { return lineAt(n).toString(); }

    LogPos caret() const { return m_caret; }
    LogPos end() const { return m_lines.End(); }
    // `keepAnchor` extends the selection to `pos` instead of dropping it.
    void setCaret(LogPos pos, bool keepAnchor = false);
    bool hasSelection() const { return m_anchor != m_caret; }
    // The selection's ends in text order.
    std::pair<LogPos, LogPos> selection() const {
        return m_anchor < m_caret ? std::pair{m_anchor, m_caret} : std::pair{m_caret, m_anchor};
    }
    void setSelection(LogPos anchor, LogPos caret);
    QString selectedText() const;
    // LF between lines.
    QString text(LogPos from, LogPos to) const;
    void selectAll();
    // Replaces the selection, LF starting a new line; an undo step.
    void insertText(const QString& text);
    // Replaces what lies between two places, as the operator would; an undo step.
    void replace(LogPos from, LogPos to, const QString& text);
    void copy() const;
    void cut();
    void paste();

    // The operator's edits, undone and redone in steps: a run of typed characters, of Backspace
    // or of Delete within a line is one step. The history keeps at most its limit
    // (LogHistory::kLimitBytes unless set) of text, or else its latest step.
    void setUndoLimit(std::size_t bytes) { m_history.SetLimit(bytes); }
    void undo();
    void redo();
    bool isUndoAvailable() const { return m_history.CanUndo(); }
    bool isRedoAvailable() const { return m_history.CanRedo(); }
    std::size_t undoBytes() const { return m_history.Bytes(); }
    // The menu of the right button, owned by the caller.
    QMenu* createContextMenu();
    // What an input method is composing at the caret, drawn there but not yet in the text.
    QString preeditText() const { return m_preedit; }
    // The first line in view and the view's left edge in pixels.
    qsizetype firstVisibleLine() const;
    int horizontalOffset() const;
    int lineHeight() const { return m_lineHeight; }

    // Offsets into the whole text (LF between lines), for assistive technology.
    qsizetype offsetOf(LogPos pos) const;
    LogPos posAtOffset(qsizetype offset) const;
    qsizetype characterCount() const;
    // Where a place is drawn, in viewport coordinates, and the place drawn at a point.
    QRect characterRect(LogPos pos) const;
    LogPos posAtPoint(const QPoint& viewportPoint) const { return posAt(viewportPoint); }

  signals:
    void linesAppended();

  protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void timerEvent(QTimerEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;

  private:
    // A line, or for a very long one the stretch of it around a place, laid out for drawing,
    // caret and hit tests. `start` is the stretch's first column and `x` its left edge.
    struct Shaped {
        std::unique_ptr<QTextLayout> layout;
        qsizetype start = 0;
        qsizetype length = 0;
        qreal x = 0;
    };
    // The shapes are kept (see ShapeCache) and valid until the next call.
    const Shaped& shape(qsizetype line, qreal nearX) const;
    const Shaped& shapeAtColumn(qsizetype line, qsizetype column) const;
    // The caret's line with what an input method composes put in at the caret; not kept.
    Shaped shapeComposing() const;
    // The columns laid out for a place: the whole line, or a stretch around the place whose
    // ends move in steps, so that places near each other share one shape.
    std::pair<qsizetype, qsizetype> stretchAround(qsizetype line, qsizetype column) const;
    Shaped shapeColumns(qsizetype line, qsizetype from, qsizetype to, bool preedit = false) const;
    // Lines shaped lately, so that the caret, the keys and repainting do not lay a line out
    // again. A shape belongs to a line's stretch and to the text's version: any change to the
    // lines already there, or to the font, makes a new version, and an append, which changes
    // none of them, keeps the shapes.
    class ShapeCache {
      public:
        const Shaped* find(qsizetype line, qsizetype from, std::uint64_t version) const;
        const Shaped& keep(qsizetype line, qsizetype from, std::uint64_t version, Shaped shaped);

      private:
        struct Slot {
            qsizetype line = -1;
            qsizetype from = 0;
            std::uint64_t version = 0;
            Shaped shaped;
        };
        // More than the rows the log box shows, so that one repaint keeps them all; more slots
        // only keep lines a flood has scrolled away, and cost its appends time.
        static constexpr std::size_t kSlots = 64;
        static std::size_t slot(qsizetype line, qsizetype from);
        std::array<Slot, kSlots> m_slots;
    };
    // Lines already there, or how they are measured, changed: shapes made before are stale.
    void textChanged() { ++m_textVersion; }
    // Pixel positions in line coordinates (0 is the text's left edge).
    qreal columnX(qsizetype line, qsizetype column) const;
    qsizetype columnAt(qsizetype line, qreal x) const;
    LogPos posAt(const QPoint& viewportPoint) const;
    // The margin and the scroll offsets as they are now.
    LogGeometry lineGeometry() const;
    qsizetype nextColumn(qsizetype line, qsizetype column, int step, bool words) const;
    // One character (or word) back or on, across line ends.
    LogPos stepFrom(LogPos pos, int step, bool words) const;

    // Everything measured in the font is measured again: line height, tab stops, widths.
    void applyFont();
    // The widest line, found again from all of them.
    void measureAll();

    qreal advance(char16_t c) const;
    qreal estimatedWidth(QStringView text) const;
    void noteWidth(QStringView text);

    int visibleLines() const;
    void updateScrollBars();
    void ensureCaretVisible();
    void restartBlink();
    // Deletes the selection, or else the character (word) before or after the caret.
    void deleteSelectionOr(int step, bool words);

    using Merge = LogHistory::Merge;
    // Replaces what lies between `from` and `to` as the operator's edit: an undo step, the
    // caret behind what was put in.
    void edit(LogPos from, LogPos to, QStringView text, Merge merge);
    // `removed` made way for `inserted` at `from`; the caret is put behind it. `measured`: the
    // lines between the first and last are known to be no wider than the widest.
    void changed(LogPos from, LogPos caret, std::u16string_view removed,
                 std::u16string_view inserted, bool measured = false);
    void caretChanged();
    // How lines are measured now, for the steps that keep lines.
    LogHistory::Measure measure() const { return {m_widest, m_fontKey}; }
    // Shows what an edit, undo or redo did.
    void apply(const std::optional<LogHistory::Change>& change);
    // The primary selection (X11) follows what the operator selects.
    void offerSelection();
    // What was offered is read now, before the text under it changes.
    void settleSelection();
    class SelectionData;
    QPointer<SelectionData> m_offered;
    void scrollWhileSelecting();
    QRect caretRect() const;

    QStringView lineAt(qsizetype n) const { return QStringView(m_lines.Line(n)); }

    LogStore m_lines;
    LogHistory m_history{m_lines};
    LogPos m_caret;
    LogPos m_anchor;
    qreal m_wantedX = -1; // where Up and Down aim, kept across lines shorter than it
    qreal m_widest = 0;
    int m_lineHeight = 1;
    qreal m_tabStop = 0;
    bool m_caretOn = false;
    bool m_selecting = false;
    QBasicTimer m_blink;
    QBasicTimer m_dragScroll; // while a drag-selection is held beyond the view
    QPoint m_dragAt;
    QPoint m_doubleClickAt; // a press here soon after a double-click selects the line
    qint64 m_doubleClickTime = -1;
    std::vector<QFont> m_fonts; // each font measured in so far, by its key
    std::uint64_t m_fontKey = 0;
    QString m_preedit;
    int m_preeditCursor = 0;
    QList<QTextLayout::FormatRange> m_preeditFormats;
    mutable ShapeCache m_shapes;
    std::uint64_t m_textVersion = 0;
    mutable std::vector<float> m_advances; // by UTF-16 unit; negative: not measured yet
};

} // namespace poise::qt
