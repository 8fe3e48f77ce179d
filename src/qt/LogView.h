#pragma once
// The log box: a multi-line, unwrapped, editable text with both scroll bars, built for a log
// that only grows. The lines live in the core's LogStore, and only the lines in view are laid
// out, so a million lines cost tens of megabytes and an append costs the same at the millionth
// line as at the first.
#ifndef Q_MOC_RUN // moc cannot read <concepts>
#include "LogStore.h"
#endif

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

using LogPos = poise::LogPos;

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
    qsizetype lineCount() const { return m_lines.Count(); }
    QString line(qsizetype n) const { return lineAt(n).toString(); }

    LogPos caret() const { return m_caret; }
    LogPos end() const { return m_lines.End(); }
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

    QStringView lineAt(qsizetype n) const { return QStringView(m_lines.Line(n)); }

    LogStore m_lines;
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
