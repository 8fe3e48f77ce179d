#pragma once
// The log box: a multi-line, unwrapped, editable text with both scroll bars, built for a log
// that only grows. The text lives in a few large blocks rather than one object per line, and
// only the lines in view are laid out, so a million lines cost tens of megabytes and an append
// costs the same at the millionth line as at the first.
#include <QAbstractScrollArea>
#include <QBasicTimer>
#include <QString>
#include <QStringList>
#include <QTextLayout>

#include <compare>
#include <cstdint>
#include <memory>
#include <vector>

namespace poise::qt {

// A place in the text: a line and a column in it, both from 0; columns count UTF-16 units.
struct LogPos {
    qsizetype line = 0;
    qsizetype column = 0;
    auto operator<=>(const LogPos&) const = default;
};

// The lines of the log. There is always at least one line (the empty text is one empty line).
// An edit writes the lines it changes anew; what they held before is not reclaimed, which costs
// only what the operator typed.
class LogLines {
  public:
    LogLines();

    qsizetype count() const { return static_cast<qsizetype>(m_lines.size()); }
    QStringView at(qsizetype line) const;
    LogPos end() const;
    bool isEmptyText() const { return m_lines.size() == 1 && m_lines.front().length == 0; }
    // One new last line.
    void append(QStringView line);
    void setLine(qsizetype line, QStringView text);
    // Puts `text` (LF between lines) in place of what lies between `from` and `to`; the end of
    // what was put in.
    LogPos replace(LogPos from, LogPos to, QStringView text);
    // LF between lines.
    QString text(LogPos from, LogPos to) const;
    void clear();

  private:
    struct Line {
        std::uint32_t block;
        std::uint32_t offset;
        std::uint32_t length;
    };
    Line store(QStringView text);

    std::vector<std::unique_ptr<char16_t[]>> m_blocks;
    std::size_t m_used = 0;     // characters used in the last block
    std::size_t m_capacity = 0; // its size
    std::vector<Line> m_lines;
};

class LogView final : public QAbstractScrollArea {
    Q_OBJECT
  public:
    explicit LogView(QWidget* parent = nullptr);

    // New last lines; the caret goes behind the last of them, which is scrolled into view.
    void appendLines(const QStringList& lines);
    // Lines end at LF or at CR LF; a lone CR is a character of its line.
    void setPlainText(const QString& text);
    // Lines joined by LF.
    QString toPlainText() const;
    qsizetype lineCount() const { return m_lines.count(); }
    QString line(qsizetype n) const { return m_lines.at(n).toString(); }

    LogPos caret() const { return m_caret; }
    LogPos end() const { return m_lines.end(); }
    // `keepAnchor` extends the selection to `pos` instead of dropping it.
    void setCaret(LogPos pos, bool keepAnchor = false);
    bool hasSelection() const { return m_anchor != m_caret; }
    QString selectedText() const;
    void selectAll();
    // Replaces the selection, LF starting a new line.
    void insertText(const QString& text);
    void copy() const;
    void cut();
    void paste();
    // The first line in view and the view's left edge in pixels.
    qsizetype firstVisibleLine() const;
    int horizontalOffset() const;
    int lineHeight() const { return m_lineHeight; }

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
    Shaped shape(qsizetype line, qreal nearX) const;
    Shaped shapeAtColumn(qsizetype line, qsizetype column) const;
    Shaped shapeColumns(qsizetype line, qsizetype from, qsizetype to) const;
    // Pixel positions in line coordinates (0 is the text's left edge).
    qreal columnX(qsizetype line, qsizetype column) const;
    qsizetype columnAt(qsizetype line, qreal x) const;
    LogPos posAt(const QPoint& viewportPoint) const;
    qsizetype nextColumn(qsizetype line, qsizetype column, int step, bool words) const;
    // One character (or word) back or on, across line ends.
    LogPos stepFrom(LogPos pos, int step, bool words) const;

    qreal advance(char16_t c) const;
    qreal estimatedWidth(QStringView text) const;
    void noteWidth(QStringView text);

    int visibleLines() const;
    void updateScrollBars();
    void ensureCaretVisible();
    void restartBlink();
    // Deletes the selection, or else the character (word) before or after the caret.
    void deleteSelectionOr(int step, bool words);
    QRect caretRect() const;

    LogLines m_lines;
    LogPos m_caret;
    LogPos m_anchor;
    qreal m_wantedX = -1; // where Up and Down aim, kept across lines shorter than it
    qreal m_widest = 0;
    int m_lineHeight = 1;
    qreal m_tabStop = 0;
    bool m_caretOn = false;
    bool m_selecting = false;
    QBasicTimer m_blink;
    mutable std::vector<float> m_advances; // by UTF-16 unit; negative: not measured yet
};

} // namespace poise::qt
