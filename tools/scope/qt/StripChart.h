#pragma once
// The charts: one strip per group that has any channel on (a channel may be put on any strip),
// stacked over one time axis, each with its own value axis (automatic, locked or set); the
// console's commands as markers across all of them, labelled in a band above; under the
// pointer, a cursor line with the values at its time; cursors A and B. While the model is
// paused, the wheel zooms the time axis about the pointer and a drag pans it. Drawn with
// QPainter from the model on every frame, over a backdrop (titles, legends, the strips' frames)
// drawn once per size and layout of channels.
#include "PlotModel.h"
#include "qt/MarkerColumns.h"

#include <QHash>
#include <QPixmap>
#include <QStaticText>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

namespace poise::scope {

class StripChart final : public QWidget {
    Q_OBJECT
  public:
    // `now` gives the live window's end: seconds on the records' clock.
    StripChart(PlotModel& model, std::function<double()> now, QWidget* parent = nullptr);

    std::uint64_t framesPainted() const { return m_frames; }
    // The strip of a group, in widget coordinates; empty when the group is not shown.
    QRect plotRect(std::size_t group) const;
    // The x of a time in the last frame painted.
    double xOf(double time) const;

    // A channel's colour on the strip it is drawn on.
    static QColor seriesColour(const PlotModel& model, std::size_t channel);
    static QColor markerColour();

    // A marker's label in the band above the strips; markers with no room of their own join
    // the label before them, which shows their count and lists them on hover.
    struct MarkerLabel {
        QRectF box;
        QString text;
        int row = 0;
        std::size_t first = 0; // index into the model's markers
        std::size_t count = 0; // markers after `first` it stands for
    };
    const std::vector<MarkerLabel>& markerLabels() const { return m_labels; }
    QString labelToolTip(const MarkerLabel& label) const;
    int timeAxisHeight() const;
    int markerBandHeight() const;

    // The two cursors on the time axis (keys A and B put one at the pointer, Escape takes both
    // away).
    std::optional<double> cursorA() const { return m_cursorA; }
    std::optional<double> cursorB() const { return m_cursorB; }
    void setCursors(std::optional<double> a, std::optional<double> b);
    // Puts cursor A (or B) at the pointer; false when the pointer is not over the charts.
    bool placeCursor(bool a);
    static QColor cursorColour();

    // A strip's value axis: fitted to what is in view, held where it was, or set by hand.
    enum class YMode { Automatic, Locked, Manual };
    void setYScale(std::size_t group, YMode mode, double lo = 0, double hi = 0);
    YMode yMode(std::size_t group) const { return m_y[group].mode; }
    // The range a strip's axis showed in the last paint.
    std::pair<double, double> shownRange(std::size_t group) const;

    // Only the markers of these codes ("A1"); all when empty.
    void setMarkerFilter(QStringList codes);
    // The time axis counts from `origin` (on the records' clock); with `clock`, the axis shows
    // the time of day, `origin` being the records' zero.
    void setTimeOrigin(double origin, const QString& caption, bool clock = false);
    double timeOrigin() const { return m_origin; }
    // An axis value as the axis writes it.
    QString timeText(double t, int decimals) const;

    // The charts as they are drawn now, into an image or an SVG (by the name's suffix, .png or
    // .svg); the error, or empty.
    QString exportImage(const QString& path);

    // Words shown beside the markers at these times (a response's numbers, say), in time order.
    void setMarkerNotes(std::vector<std::pair<double, QString>> notes);

  signals:
    // The operator zoomed or panned.
    void viewChanged();
    void cursorsChanged();

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

  private:
    struct Strip {
        std::size_t group;
        QRect plot;
    };
    void layoutStrips();
    void paintBackdrop(QPainter& p);
    void paintStrip(QPainter& p, const Strip& strip);
    void layoutMarkers();
    void paintMarkers(QPainter& p, const Strip& strip);
    void paintMarkerLabels(QPainter& p);
    const MarkerLabel* labelAt(QPointF at) const;
    static QString moreText(std::size_t count);
    double moreWidth(const QFontMetrics& fm, std::size_t count);
    void paintCursor(QPainter& p);
    void paintCursorsAB(QPainter& p);
    void paintTimeAxis(QPainter& p);
    double timeAt(double x) const;
    const QStaticText& laidOut(const QString& text);
    void drawText(QPainter& p, const QRectF& box, int align, const QString& text);

    PlotModel& m_model;
    std::function<double()> m_now;
    std::vector<Strip> m_strips;
    double m_t0 = 0, m_t1 = 1;       // the view of the frame being (or last) painted
    std::vector<double> m_timeTicks; // and its time axis's ticks
    int m_left = 0, m_right = 0;
    std::optional<QPoint> m_cursor;
    std::optional<double> m_cursorA, m_cursorB;
    std::vector<std::pair<double, QString>> m_notes;
    QStringList m_filter;
    double m_origin = 0;
    QString m_originCaption;
    bool m_clock = false;
    bool m_exporting = false; // painting for a file: the backdrop drawn, not copied
    std::optional<double> m_dragX;
    std::uint64_t m_frames = 0;
    std::vector<TracePoint> m_trace;
    std::vector<int> m_markerColumns;
    MarkerColumns m_markerDrawing;
    std::vector<MarkerLabel> m_labels;
    int m_digitWidth = 0, m_plusWidth = 0;
    QHash<QString, QStaticText> m_texts;
    QPixmap m_backdrop;
    std::vector<std::size_t> m_backdropChannels;
    struct YScale {
        YMode mode = YMode::Automatic;
        double lo = 0, hi = 0;
    };
    std::vector<YScale> m_y = std::vector<YScale>(Groups().size());
    std::vector<std::pair<double, double>> m_shownRange =
        std::vector<std::pair<double, double>>(Groups().size(), {-1.0, 1.0});
};

} // namespace poise::scope
