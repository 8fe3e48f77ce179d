/*
 * Paints several responses on one plot with axes, grid, marker line and legend. setRuns replaces
 * the data and requests a repaint; paintEvent then works everything out afresh, from the plot
 * rectangle through the time and value ranges to the ticks, curves and labels. The runs share one
 * scale, and a run's position in the list picks its colour both for the curve and for the legend.
 */
#include "qt/OverlayChart.h"
#include "qt/ChartText.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace poise::scope {

namespace {

constexpr int kAxisWidth = 64, kRight = 12, kBottom = 34, kTop = 6;
constexpr int kLegendWidth = 330;

} // namespace

OverlayChart::OverlayChart(QWidget* parent) : QWidget(parent) {
    setMinimumSize(240, 60);
}

void OverlayChart::setRuns(std::vector<Run> runs, QString unit) {
    m_runs = std::move(runs);
    m_unit = std::move(unit);
    update();
}

QColor OverlayChart::runColour(std::size_t run) {
    return LineColour(run);
}

void OverlayChart::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), palette().window());
    const QFontMetrics fm(font());
    const int legend = std::min(kLegendWidth, width() / 3);
    // Set before the early returns, so plotRect() also answers after a paint with no runs. A
    // widget 900 pixels wide gives the legend 300, not the full 330, and leaves 900 - 64 - 12 -
    // 300 = 524 for the plot.
    m_plot =
        QRect(kAxisWidth, kTop, width() - kAxisWidth - kRight - legend, height() - kTop - kBottom);
    p.fillRect(m_plot, Qt::white);
    p.setPen(QColor(160, 160, 160));
    p.drawRect(m_plot);
    if (m_runs.empty()) {
        p.setPen(palette().windowText().color());
        p.drawText(m_plot, Qt::AlignCenter | Qt::TextWordWrap,
                   tr("Pick a command: its responses are drawn here, one over another, from "
                      "their markers."));
        return;
    }
    double t1 = 0, lo = 0, hi = 0;
    bool any = false;
    for (const Run& r : m_runs)
        for (const Sample& s : r.Samples) {
            t1 = std::max(t1, s.Time);
            // The first sample sets both ends, so values that stay far from 0 do not drag 0 into
            // the range.
            lo = any ? std::min(lo, s.Value) : s.Value;
            hi = any ? std::max(hi, s.Value) : s.Value;
            any = true;
        }
    // What matters is the answer: three settling times of the slowest run, a second at least.
    double settle = 0;
    for (const Run& r : m_runs)
        settle = std::max(settle, r.Measured.Metrics.Settling.value_or(0));
    // A slowest settling of 0.2 s shows 1 s, one of 2 s shows 6 s, and neither goes past the last
    // sample. With no settling time measured the full length stays.
    if (settle > 0) t1 = std::min(t1, std::max(1.0, 3 * settle));
    const double t0 = -kRunBefore;
    if (!any || !(t1 > t0)) return;
    // A flat response at 5 would divide by zero in yOf; it gets the range 4 to 6 before padding.
    if (!(hi > lo)) {
        lo -= 1;
        hi += 1;
    }
    const double pad = (hi - lo) * 0.06;
    lo -= pad;
    hi += pad;
    auto xOf = [&](double t) { return m_plot.left() + (t - t0) / (t1 - t0) * m_plot.width(); };
    auto yOf = [&](double v) { return m_plot.bottom() - (v - lo) / (hi - lo) * m_plot.height(); };

    const auto tt = Ticks(t0, t1, std::max(2, m_plot.width() / 90));
    const auto vt = Ticks(lo, hi, std::max(3, m_plot.height() / 24));
    p.setPen(palette().windowText().color());
    for (const double t : tt) {
        const double x = xOf(t);
        p.drawLine(QPointF(x, m_plot.bottom()), QPointF(x, m_plot.bottom() + 4));
        // The spacing of the first two ticks decides the digits; a lone tick counts as step 1 and
        // gets none.
        p.drawText(QRectF(x - 40, m_plot.bottom() + 4, 80, fm.height()), Qt::AlignCenter,
                   Number(t, DecimalsFor(tt.size() > 1 ? tt[1] - tt[0] : 1)));
    }
    for (const double v : vt)
        p.drawText(QRectF(0, yOf(v) - fm.height() / 2.0, m_plot.left() - 6, fm.height()),
                   Qt::AlignRight | Qt::AlignVCenter,
                   Number(v, DecimalsFor(vt.size() > 1 ? vt[1] - vt[0] : 1)));
    p.drawText(
        QRectF(m_plot.left(), m_plot.bottom() + 4 + fm.height(), m_plot.width(), fm.height()),
        Qt::AlignHCenter, tr("time after the command (s)"));
    p.drawText(QRectF(0, 0, m_plot.left() - 6, kTop + fm.height()), Qt::AlignRight | Qt::AlignTop,
               m_unit);
    p.save();
    // Grid and curves stay inside the frame; the axis text lies outside it and so is drawn before
    // the clip.
    p.setClipRect(m_plot.adjusted(1, 1, -1, -1));
    p.setPen(QColor(225, 225, 225));
    for (const double v : vt)
        p.drawLine(QPointF(m_plot.left(), yOf(v)), QPointF(m_plot.right(), yOf(v)));
    p.setPen(QPen(MarkerColour(), 0, Qt::DashLine));
    p.drawLine(QPointF(xOf(0), m_plot.top()), QPointF(xOf(0), m_plot.bottom()));
    std::vector<TracePoint> trace;
    for (std::size_t i = 0; i < m_runs.size(); ++i) {
        Trace(m_runs[i].Samples, t0, t1, m_plot.width(), trace);
        QPolygonF line;
        for (const TracePoint& tp : trace)
            line << QPointF(m_plot.left() + tp.X, yOf(tp.Value));
        p.setPen(QPen(runColour(i), 0));
        p.drawPolyline(line);
    }
    p.restore();

    // The legend: each run's command and parameters, elided to the room there is.
    int y = kTop;
    const int left = m_plot.right() + 10;
    // Runs whose line would pass the bottom edge are left out of the legend, though their curves
    // are drawn.
    for (std::size_t i = 0; i < m_runs.size() && y + fm.height() <= height(); ++i) {
        p.fillRect(left, y + 3, 12, fm.height() - 6, runColour(i));
        p.setPen(palette().windowText().color());
        // The middle goes first: the file starts the label, the parameters end it.
        const QString text = fm.elidedText(QString::fromStdString(m_runs[i].Label), Qt::ElideMiddle,
                                           width() - left - 18);
        p.drawText(left + 16, y + fm.ascent(), text);
        y += fm.height();
    }
}

} // namespace poise::scope
