/*
 * Draws the model's channels as strips stacked over one shared time axis, with a band of marker
 * labels above them. Painting a frame asks the model for the time range in view, then recomputes
 * the strips, marker labels and ticks before it draws them. The mouse and key handlers turn pixels
 * into times with the range and edges that paint left behind, so they act on what was last drawn.
 * Setters store their value and request a repaint. Dragging and the wheel move the view only while
 * the model is paused, and an image export runs the same painting code on another device.
 */
#include "qt/StripChart.h"
#include "qt/ChartText.h"
#include "qt/MarkerColumns.h"

#include <QContextMenuEvent>
#include <QFileInfo>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRegularExpression>
#include <QStaticText>
#include <QSvgGenerator>
#include <QTime>
#include <QToolTip>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace poise::scope {

namespace {

// Room left of the plots for the unit and the value labels; it is also the x at which the time
// range starts.
constexpr int kAxisWidth = 64;
constexpr int kRightMargin = 12;
constexpr int kTitleHeight = 17;
constexpr int kGap = 6;
// Labels that would overlap are spread over this many rows before they collapse into a count.
constexpr int kMarkerRows = 3;
constexpr int kLabelPad = 6;   // a marker label's box beyond its text
constexpr int kMaxListed = 30; // markers a collapsed label's tooltip names
constexpr std::size_t kGroupColours = 4;

QString Caption(const Channel& c) {
    return QString::fromLatin1(c.Code.data(), static_cast<int>(c.Code.size())) + " " +
           QString::fromStdString(c.Caption);
}

// A value as the cursor tells it: enough digits, none wasted.
QString Reading(double v) {
    // Seven significant digits without trailing zeros: 1234.5678 reads 1234.568, and 0.5 stays
    // 0.5.
    return QString::number(v, 'g', 7);
}

} // namespace

StripChart::StripChart(PlotModel& model, std::function<double()> now, QWidget* parent)
    : QWidget(parent), m_model(model), m_now(std::move(now)) {
    // Without tracking, move events would come only with a button held, and the reading line could
    // not follow the pointer.
    setMouseTracking(true);
    // Qt no longer clears the widget before a paint, so paintEvent must cover every pixel; the
    // backdrop does this by filling the whole rectangle first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMinimumSize(480, 240);
    // The A, B and Escape keys reach keyPressEvent only once a click has given the chart the
    // focus.
    setFocusPolicy(Qt::ClickFocus);
}

// Whether a channel is switched on plays no part here, so toggling one never recolours the others.
// With three channels belonging to the strip, they take colours 0 to 2, and the first one moved
// onto it takes colour 3.
QColor StripChart::seriesColour(const PlotModel& model, std::size_t channel) {
    // A strip's own channels follow one another, so the position within the group picks the
    // colour, from the first kGroupColours of the charts' colours; a channel moved onto the strip
    // takes the colours after those, so that no two lines on a strip look alike.
    const auto channels = Channels();
    const std::size_t strip = model.GroupOf(channel);
    std::size_t own = 0, place = 0;
    for (std::size_t c = 0; c < channels.size(); ++c) {
        if (channels[c].Group == strip) {
            if (c < channel) ++place;
            ++own;
        }
    }
    if (channels[channel].Group == strip) return LineColour(place % kGroupColours);
    std::size_t moved = 0;
    for (std::size_t c = 0; c < channel; ++c)
        if (model.GroupOf(c) == strip && channels[c].Group != strip) ++moved;
    return LineColour(own + moved);
}

QColor StripChart::markerColour() {
    return MarkerColour();
}

// Locked ignores the lo and hi passed in and freezes the range the strip was last painted with.
// Manual needs hi above lo, since the range is a divisor when values are placed; an empty or
// reversed range, or a NaN, leaves the old scale in force.
void StripChart::setYScale(std::size_t group, YMode mode, double lo, double hi) {
    if (group >= m_y.size()) return;
    if (mode == YMode::Locked) std::tie(lo, hi) = m_shownRange[group];
    if (mode == YMode::Manual && !(hi > lo)) return;
    m_y[group] = YScale{mode, lo, hi};
    update();
}

// The range of the last paint of this strip, padding included. The group is not checked, so it
// must be a valid index.
std::pair<double, double> StripChart::shownRange(std::size_t group) const {
    return m_shownRange[group];
}

void StripChart::contextMenuEvent(QContextMenuEvent* event) {
    for (const Strip& s : m_strips) {
        if (!s.plot.contains(event->pos())) continue;
        // The group is copied because the menu and the dialog run event loops of their own, in
        // which a repaint rebuilds m_strips and leaves s dangling. For the same reason the
        // function returns after exec instead of going on with the loop.
        const std::size_t g = s.group;
        QMenu menu(this);
        const auto& title = Groups()[g].Title;
        menu.addSection(QString::fromUtf8(title.data(), static_cast<int>(title.size())));
        QAction* automatic =
            menu.addAction(tr("Y automatic"), this, [this, g] { setYScale(g, YMode::Automatic); });
        QAction* locked = menu.addAction(tr("Y locked where it is"), this,
                                         [this, g] { setYScale(g, YMode::Locked); });
        QAction* manual = menu.addAction(tr("Y range..."), this, [this, g] {
            const auto [lo, hi] = m_shownRange[g];
            bool ok = false;
            const QString text = QInputDialog::getText(
                this, tr("Y range"), tr("Lowest and highest value, e.g. \"-5 5\":"),
                QLineEdit::Normal, QStringLiteral("%1 %2").arg(lo, 0, 'g', 6).arg(hi, 0, 'g', 6),
                &ok);
            // Spaces, commas and semicolons all separate, so a decimal comma splits a number: "1,5
            // 2" gives three parts. Anything but two parts leaves both flags false, and the scale
            // stays as it is.
            const QStringList parts =
                text.split(QRegularExpression("[\\s,;]+"), Qt::SkipEmptyParts);
            bool okLo = false, okHi = false;
            const double a = parts.size() == 2 ? parts[0].toDouble(&okLo) : 0;
            const double b = parts.size() == 2 ? parts[1].toDouble(&okHi) : 0;
            // The two values may come in either order: "5 -5" gives -5 to 5. Two equal values pass
            // here but are turned down by setYScale.
            if (ok && okLo && okHi) setYScale(g, YMode::Manual, std::min(a, b), std::max(a, b));
        });
        for (QAction* a : {automatic, locked, manual})
            a->setCheckable(true);
        (m_y[g].mode == YMode::Automatic ? automatic
         : m_y[g].mode == YMode::Locked  ? locked
                                         : manual)
            ->setChecked(true);
        menu.exec(event->globalPos());
        return;
    }
}

QColor StripChart::cursorColour() {
    return QColor(120, 40, 160);
}

void StripChart::setCursors(std::optional<double> a, std::optional<double> b) {
    m_cursorA = a;
    m_cursorB = b;
    emit cursorsChanged();
    update();
}

void StripChart::setMarkerFilter(QStringList codes) {
    m_filter = std::move(codes);
    update();
}

void StripChart::setTimeOrigin(double origin, const QString& caption, bool clock) {
    m_origin = origin;
    m_originCaption = caption;
    m_clock = clock;
    update();
}

// Turns a record time into axis text: seconds from the origin, or a time of day when the origin
// stands for a clock time.
QString StripChart::timeText(double t, int decimals) const {
    const double v = t - m_origin;
    if (!m_clock) return Number(v, decimals);
    const double day = 24 * 3600.0;
    // fmod keeps the sign of its argument, so a day is added and the remainder taken again: -1 s
    // becomes 86399 s, shown as 23:59:59.
    const double inDay = std::fmod(std::fmod(v, day) + day, day);
    // Rounding can reach a full day, which QTime would not accept: 86399.9996 s rounds to 86400000
    // ms, and the remainder brings it back to 0, midnight.
    const auto ms = static_cast<int>(std::llround(inDay * 1000)) % static_cast<int>(day * 1000);
    return QTime::fromMSecsSinceStartOfDay(ms).toString(decimals > 0 ? "hh:mm:ss.zzz" : "hh:mm:ss");
}

// Renders the chart at its present size. A path ending in .svg in any case gives SVG; every other
// path gets PNG data, whatever its extension.
QString StripChart::exportImage(const QString& path) {
    // render() calls paintEvent before it returns, so the flag covers just that paint. It makes
    // the backdrop and marker lines go straight to the target instead of through the screen's
    // cached drawing, which would put pixels into an SVG.
    m_exporting = true;
    QString error;
    if (path.endsWith(QLatin1String(".svg"), Qt::CaseInsensitive)) {
        QSvgGenerator svg;
        svg.setFileName(path);
        svg.setSize(size());
        svg.setViewBox(rect());
        svg.setTitle(window()->windowTitle());
        render(&svg);
        if (!QFileInfo(path).isFile() || QFileInfo(path).size() == 0)
            error = tr("cannot write %1").arg(path);
    } else {
        QImage image(size(), QImage::Format_RGB32);
        render(&image);
        if (!image.save(path, "PNG")) error = tr("cannot write %1").arg(path);
    }
    m_exporting = false;
    return error;
}

// The notes must be sorted by ascending time, as layoutMarkers finds them by binary search, and
// each must carry exactly its marker's time to be matched.
void StripChart::setMarkerNotes(std::vector<std::pair<double, QString>> notes) {
    m_notes = std::move(notes);
    update();
}

// The plot area as last laid out; a null rectangle for a group that has no strip.
QRect StripChart::plotRect(std::size_t group) const {
    for (const Strip& s : m_strips)
        if (s.group == group) return s.plot;
    return {};
}

// Maps linearly between the plot edges and the view's ends: with edges at 64 and 1064 and a view
// of 10 to 20 s, 12 s lands at 264. Times outside the view give an x outside the plot, and the
// view must not be empty. timeAt is the inverse.
double StripChart::xOf(double time) const {
    const double span = m_t1 - m_t0;
    return m_left + (time - m_t0) / span * (m_right - m_left);
}

double StripChart::timeAt(double x) const {
    return m_t0 + (x - m_left) / std::max(1, m_right - m_left) * (m_t1 - m_t0);
}

// The reference points into the cache, which a later call may clear or grow, so use it before
// asking for another text.
const QStaticText& StripChart::laidOut(const QString& text) {
    // Labels repeat from frame to frame (ticks, captions, commands): each is laid out once.
    if (m_texts.size() > 2048) m_texts.clear();
    auto it = m_texts.find(text);
    if (it == m_texts.end()) {
        QStaticText st(text);
        st.setTextFormat(Qt::PlainText);
        st.prepare(QTransform(), font());
        it = m_texts.insert(text, st);
    }
    return *it;
}

// Top left is the default alignment. The box only positions the text and does not clip it, so a
// long text runs over its edge.
void StripChart::drawText(QPainter& p, const QRectF& box, int align, const QString& text) {
    const QStaticText& st = laidOut(text);
    const QSizeF size = st.size();
    double x = box.left(), y = box.top();
    if (align & Qt::AlignRight) x = box.right() - size.width();
    if (align & Qt::AlignHCenter) x = box.center().x() - size.width() / 2;
    if (align & Qt::AlignVCenter) y = box.center().y() - size.height() / 2;
    p.drawStaticText(QPointF(x, y), st);
}

// Sets the plots' edges and splits the height left between the marker band and the time axis
// evenly over the shown groups. With a font height of 15, a height of 600 and three strips, (600 -
// 38 - 50 - 18) / 3 gives 164 each, of which 147 is plot under the 17 of the title.
void StripChart::layoutStrips() {
    m_strips.clear();
    std::vector<std::size_t> shown;
    for (std::size_t g = 0; g < Groups().size(); ++g)
        if (m_model.GroupShown(g)) shown.push_back(g);
    m_left = kAxisWidth;
    m_right = width() - kRightMargin;
    if (shown.empty()) return;
    const int n = static_cast<int>(shown.size());
    const int each = (height() - timeAxisHeight() - markerBandHeight() - kGap * n) / n;
    int top = markerBandHeight() + kGap;
    for (const std::size_t g : shown) {
        // The floor of 8 pixels keeps the plot's height positive when many strips share a low
        // window; they then run past the space meant for them.
        const QRect plot(m_left, top + kTitleHeight, m_right - m_left,
                         std::max(8, each - kTitleHeight));
        m_strips.push_back(Strip{g, plot});
        top += each + kGap;
    }
}

// One row for the tick labels and one for the caption, plus the tick marks and small gaps.
// paintTimeAxis places both rows by this height.
int StripChart::timeAxisHeight() const {
    return 2 * fontMetrics().height() + 8;
}

int StripChart::markerBandHeight() const {
    return kMarkerRows * (fontMetrics().height() + 1) + 2;
}

void StripChart::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // The range is taken once and kept for the whole frame, so that strips, markers, ticks and
    // cursors agree even while live time runs on. The order after it matters: layoutMarkers places
    // labels with xOf, which needs the plot edges set by layoutStrips.
    const auto [t0, t1] = m_model.View(m_now());
    m_t0 = t0;
    m_t1 = t1;
    layoutStrips();
    layoutMarkers();
    // Round numbers from the origin, for the axis and every strip's grid.
    m_timeTicks = Ticks(m_t0 - m_origin, m_t1 - m_origin,
                        std::max(2, (m_right - m_left) / (m_clock ? 120 : 90)));
    // Each channel's strip, or none.
    std::vector<std::size_t> shown(Channels().size());
    // Groups().size() is no valid group, so it stands for a channel that is off. Comparing the
    // whole list thus catches both a toggled channel and one moved to another strip, which change
    // the legend and maybe the layout.
    for (std::size_t c = 0; c < shown.size(); ++c)
        shown[c] = m_model.Enabled(c) ? m_model.GroupOf(c) : Groups().size();
    // What does not move with the data is drawn once per size and choice of channels.
    if (m_exporting) {
        paintBackdrop(p);
    } else if (m_backdrop.size() != size() || shown != m_backdropChannels) {
        m_backdrop = QPixmap(size());
        QPainter b(&m_backdrop);
        paintBackdrop(b);
        m_backdropChannels = shown;
    }
    if (!m_exporting) p.drawPixmap(0, 0, m_backdrop);
    if (m_strips.empty()) {
        p.drawText(rect(), Qt::AlignCenter, tr("No channel is on: pick some on the left."));
    }
    for (const Strip& s : m_strips)
        paintStrip(p, s);
    paintMarkerLabels(p);
    paintTimeAxis(p);
    paintCursorsAB(p);
    paintCursor(p);
    ++m_frames;
}

void StripChart::paintBackdrop(QPainter& p) {
    p.fillRect(rect(), palette().window());
    const auto channels = Channels();
    const QFontMetrics fm(font());
    QFont bold = font();
    bold.setBold(true);
    const QFontMetrics boldMetrics(bold);
    for (const Strip& strip : m_strips) {
        const QRect& plot = strip.plot;
        // Title and legend above the strip.
        const auto& group = Groups()[strip.group].Title;
        const QString title = QString::fromUtf8(group.data(), static_cast<int>(group.size()));
        const int baseline = plot.top() - 4;
        p.setPen(palette().windowText().color());
        const auto& unit = Groups()[strip.group].Unit;
        // The unit is right-aligned beside the title's line, in the column where the value labels
        // stand below it.
        p.drawText(QRect(0, baseline - fm.ascent(), plot.left() - 6, fm.height()),
                   Qt::AlignRight | Qt::AlignTop,
                   QString::fromUtf8(unit.data(), static_cast<int>(unit.size())));
        p.setFont(bold);
        p.drawText(plot.left(), baseline, title);
        p.setFont(font());
        int x = plot.left() + boldMetrics.horizontalAdvance(title) + 14;
        for (std::size_t c = 0; c < channels.size(); ++c) {
            if (m_model.GroupOf(c) != strip.group || !m_model.Enabled(c)) continue;
            p.fillRect(x, baseline - fm.ascent() + 2, 12, fm.ascent() - 3,
                       seriesColour(m_model, c));
            p.setPen(palette().windowText().color());
            p.drawText(x + 16, baseline, Caption(channels[c]));
            x += 16 + fm.horizontalAdvance(Caption(channels[c])) + 14;
        }
        p.fillRect(plot, Qt::white);
        p.setPen(QColor(160, 160, 160));
        p.drawRect(plot);
    }
}

void StripChart::paintStrip(QPainter& p, const Strip& strip) {
    const QRect& plot = strip.plot;
    const auto channels = Channels();
    // Held for the tick labels' spacing below.
    const QFontMetrics fm(font());
    // The value axis: autoscaled to what is in view, with a margin; a flat line sits mid-strip.
    double lo = -1, hi = 1;
    const YScale& scale = m_y[strip.group];
    // A locked or manual range is used as it stands, without padding, so values beyond it are cut
    // off by the clip.
    if (scale.mode != YMode::Automatic) {
        lo = scale.lo;
        hi = scale.hi;
    } else if (const auto range = m_model.Range(strip.group, m_t0, m_t1)) {
        std::tie(lo, hi) = *range;
        // A range of 0 to 100 is widened to -6 to 106. A flat line at 20 gets 19 to 21 and one at
        // 0 gets -0.5 to 0.5, so hi - lo is never 0 here. With no data in view, -1 to 1 stays.
        const double pad = hi > lo ? (hi - lo) * 0.06 : std::max(std::abs(lo) * 0.05, 0.5);
        lo -= pad;
        hi += pad;
    }
    // Kept for setYScale, which locks to it, and for the range dialog, which offers it as its
    // starting text.
    m_shownRange[strip.group] = {lo, hi};
    auto yOf = [&](double v) { return plot.bottom() - (v - lo) / (hi - lo) * plot.height(); };

    const QColor grid(225, 225, 225);
    const QRect inside = plot.adjusted(1, 1, -1, -1);
    // Tick labels a line apart at least.
    const int wanted = std::max(1, plot.height() / (fm.height() + 8));
    const auto valueTicks = Ticks(lo, hi, wanted);
    const int decimals =
        DecimalsFor(valueTicks.size() > 1 ? valueTicks[1] - valueTicks[0] : (hi - lo) / wanted);
    p.setPen(palette().windowText().color());
    double lastY = 1e9;
    for (const double v : valueTicks) {
        const double y = yOf(v);
        // Ticks rise, so y falls from one to the next. The large starting value lets the first
        // label through, and a skipped one leaves lastY alone, so the next is measured against the
        // last label drawn.
        if (lastY - y < fm.height()) continue; // a short strip: no label over another
        drawText(p, QRectF(0, y - fm.height() / 2.0, plot.left() - 6, fm.height()),
                 Qt::AlignRight | Qt::AlignVCenter, Number(v, decimals));
        lastY = y;
    }
    p.save();
    p.setClipRect(inside);
    p.setPen(grid);
    for (const double v : valueTicks) {
        const int y = static_cast<int>(std::lround(yOf(v)));
        p.drawLine(inside.left(), y, inside.right(), y);
    }
    for (const double v : m_timeTicks) {
        // Ticks are counted from the origin, so it is added back before mapping: with an origin of
        // 100 s, the tick at 5 lies at 105 s.
        const int x = static_cast<int>(std::lround(xOf(v + m_origin)));
        p.drawLine(x, inside.top(), x, inside.bottom());
    }
    // Marker lines go over the grid but under the traces, so they do not hide data.
    paintMarkers(p, strip);
    QPolygon line;
    for (std::size_t c = 0; c < channels.size(); ++c) {
        if (m_model.GroupOf(c) != strip.group || !m_model.Enabled(c)) continue;
        // The buffer is a member so that its memory serves again for the next channel and frame. X
        // counts from the plot's left edge, which is added below.
        Trace(m_model.SamplesIn(c, m_t0, m_t1), m_t0, m_t1, plot.width(), m_trace);
        line.resize(static_cast<int>(m_trace.size()));
        for (std::size_t i = 0; i < m_trace.size(); ++i)
            line[static_cast<int>(i)] =
                QPoint(static_cast<int>(plot.left() + m_trace[i].X),
                       static_cast<int>(std::lround(yOf(m_trace[i].Value))));
        // A one-pixel cosmetic pen takes the rasterizer's fast path for lines; a wider one is
        // stroked as a shape, several times slower.
        p.setPen(QPen(seriesColour(m_model, c), 0));
        p.drawPolyline(line);
    }
    p.restore();
}

// Chooses the pixel columns for marker lines and packs the labels into rows. It relies on markers
// in time order: equal columns are then neighbours, and each row need only remember where its last
// label ends.
void StripChart::layoutMarkers() {
    m_markerColumns.clear();
    m_labels.clear();
    if (m_strips.empty()) return;
    const auto markers = m_model.MarkersIn(m_t0, m_t1);
    const QFontMetrics fm(font());
    double rowEnd[kMarkerRows];
    std::fill(std::begin(rowEnd), std::end(rowEnd), -1e9);
    // Each label is measured only when it is placed, and each text once (laidOut keeps it):
    // a marker with no room joins the label before it, which counts it, so none is lost.
    for (std::size_t i = 0; i < markers.size(); ++i) {
        if (!m_filter.isEmpty()) {
            // The filter compares the first two characters of the label. A marker it rejects gets
            // neither a label nor a line.
            const std::string_view code = std::string_view(markers[i].Label).substr(0, 2);
            if (!m_filter.contains(QLatin1String(code.data(), static_cast<int>(code.size()))))
                continue;
        }
        const int x = static_cast<int>(std::lround(xOf(markers[i].Time)));
        if (m_markerColumns.empty() || m_markerColumns.back() != x) m_markerColumns.push_back(x);
        int row = 0;
        // Takes the first row whose last label ends left of x. With boxes 80 wide and markers at
        // 10, 20 and 30, the rows end at 93, 103 and 113; a marker at 40 finds no room and joins
        // the third label, while one at 94 fits in row 0.
        while (row < kMarkerRows && rowEnd[row] >= x)
            ++row;
        if (row == kMarkerRows && !m_labels.empty()) {
            MarkerLabel& last = m_labels.back();
            ++last.count;
            // The box grows to hold the count, and the row's end moves with it, so later markers
            // keep clear of the wider label. The 4 is the gap paintMarkerLabels leaves before the
            // count.
            last.box.setWidth(laidOut(last.text).size().width() + moreWidth(fm, last.count) +
                              kLabelPad + 4);
            rowEnd[last.row] = last.box.right() + 2;
            continue;
        }
        row = std::min(row, kMarkerRows - 1);
        const std::string& label = markers[i].Label;
        MarkerLabel l;
        l.text = QString::fromLatin1(label.data(), static_cast<int>(label.size()));
        const auto note = std::lower_bound(
            m_notes.begin(), m_notes.end(), markers[i].Time,
            [](const std::pair<double, QString>& n, double t) { return n.first < t; });
        if (note != m_notes.end() && note->first == markers[i].Time)
            l.text += QStringLiteral("  ") + note->second;
        l.row = row;
        // The index in the full marker list, found by pointer difference; this holds only while
        // MarkersIn returns a view into the same storage as Markers(). labelToolTip starts from
        // it.
        l.first = static_cast<std::size_t>(&markers[i] - m_model.Markers().data());
        l.box = QRectF(x + 1, 1 + row * (fm.height() + 1),
                       laidOut(l.text).size().width() + kLabelPad, fm.height());
        rowEnd[row] = l.box.right() + 2;
        m_labels.push_back(std::move(l));
    }
}

QString StripChart::moreText(std::size_t count) {
    return QStringLiteral("+%1").arg(count);
}

double StripChart::moreWidth(const QFontMetrics& fm, std::size_t count) {
    // Digits share one width in the fonts a desktop uses; the widest is taken to be sure.
    int digits = 1;
    for (std::size_t n = count; n >= 10; n /= 10)
        ++digits;
    // Measured on first use and kept, as this runs for each marker that joins a label.
    if (m_digitWidth == 0) {
        for (const char d : QByteArrayLiteral("0123456789"))
            m_digitWidth = std::max(m_digitWidth, fm.horizontalAdvance(QLatin1Char(d)));
        m_plusWidth = fm.horizontalAdvance(QLatin1Char('+'));
    }
    return m_plusWidth + digits * m_digitWidth;
}

void StripChart::paintMarkers(QPainter& p, const Strip& strip) {
    const QRect& plot = strip.plot;
    // One line per pixel column, however many markers share it; an export keeps them as lines.
    if (m_exporting)
        DrawMarkerLines(p, m_markerColumns, plot.top(), plot.height(), markerColour());
    else
        m_markerDrawing.Draw(p, m_markerColumns, plot.top(), plot.height(), markerColour());
}

void StripChart::paintMarkerLabels(QPainter& p) {
    const QColor colour = markerColour().darker(130);
    p.save();
    // Labels may run on into the right margin but not down into the strips.
    p.setClipRect(QRect(m_left, 0, m_right - m_left + kRightMargin, markerBandHeight()));
    for (const MarkerLabel& l : m_labels) {
        p.fillRect(l.box, l.count ? QColor(255, 225, 190) : QColor(255, 240, 220));
        p.setPen(colour);
        const QRectF text = l.box.adjusted(kLabelPad / 2, 0, 0, 0);
        drawText(p, text, Qt::AlignVCenter, l.text);
        // A count changes from frame to frame: laid out afresh, not kept.
        if (l.count)
            p.drawText(text.adjusted(laidOut(l.text).size().width() + 4, 0, 0, 0), Qt::AlignVCenter,
                       moreText(l.count));
    }
    p.restore();
}

// The pointer refers into m_labels and is good only until the next paint lays the labels out
// again.
const StripChart::MarkerLabel* StripChart::labelAt(QPointF at) const {
    for (const MarkerLabel& l : m_labels)
        if (l.box.contains(at)) return &l;
    return nullptr;
}

QString StripChart::labelToolTip(const MarkerLabel& l) const {
    const auto all = m_model.Markers();
    QStringList lines;
    // A label stands for its own marker and the count that joined it, hence the 1. A count of 40
    // makes 41 markers: 30 are listed and the last line says 11 more.
    const std::size_t end = std::min(all.size(), l.first + l.count + 1);
    for (std::size_t i = l.first; i < end && lines.size() < kMaxListed; ++i)
        lines << QStringLiteral("%1 s  %2")
                     .arg(all[i].Time, 0, 'f', 3)
                     .arg(QString::fromLatin1(all[i].Label.data(),
                                              static_cast<int>(all[i].Label.size())));
    if (end - l.first > static_cast<std::size_t>(kMaxListed))
        lines << tr("... %1 more").arg(end - l.first - kMaxListed);
    return lines.join('\n');
}

void StripChart::paintTimeAxis(QPainter& p) {
    const QFontMetrics fm(font());
    const int y = height() - timeAxisHeight();
    p.setPen(palette().windowText().color());
    const int decimals = m_timeTicks.size() > 1 ? DecimalsFor(m_timeTicks[1] - m_timeTicks[0]) : 1;
    // Tick labels never overlap one another; the axis's caption has a row of its own.
    double lastRight = -1e9;
    for (const double v : m_timeTicks) {
        const double t = v + m_origin;
        const double x = xOf(t);
        p.drawLine(QPointF(x, y), QPointF(x, y + 4));
        const QString text = timeText(t, decimals);
        const double w = laidOut(text).size().width();
        // Labels at the ends are pushed inward to stay whole in the widget, so they may not be
        // centred on their tick.
        const double left = std::clamp(x - w / 2, 0.0, width() - w);
        // A label without 6 pixels of space is left out, though its tick mark is already drawn.
        if (left < lastRight + 6) continue;
        drawText(p, QRectF(left, y + 4, w, fm.height()), 0, text);
        lastRight = left + w;
    }
    drawText(p, QRectF(m_left, y + 6 + fm.height(), m_right - m_left, fm.height()),
             Qt::AlignHCenter, m_originCaption.isEmpty() ? tr("time (s)") : m_originCaption);
}

void StripChart::paintCursorsAB(QPainter& p) {
    if (m_strips.empty()) return;
    const QFontMetrics fm(font());
    const int top = m_strips.front().plot.top(), bottom = m_strips.back().plot.bottom();
    for (const auto& [cursor, name] :
         {std::pair{m_cursorA, QStringLiteral("A")}, std::pair{m_cursorB, QStringLiteral("B")}}) {
        // A cursor outside the view is not drawn but stays set, and shows again when the view
        // returns to it.
        if (!cursor || *cursor < m_t0 || *cursor > m_t1) continue;
        const int x = static_cast<int>(std::lround(xOf(*cursor)));
        p.setPen(QPen(cursorColour(), 0));
        p.drawLine(x, top - fm.height(), x, bottom);
        const QRect tag(x - 8, top - fm.height() - 2, 16, fm.height());
        p.fillRect(tag, cursorColour());
        p.setPen(Qt::white);
        p.drawText(tag, Qt::AlignCenter, name);
    }
}

void StripChart::paintCursor(QPainter& p) {
    if (!m_cursor || m_strips.empty()) return;
    const int x = m_cursor->x();
    if (x < m_left || x > m_right) return;
    // The pointer is kept as a pixel, not a time, so in a live view the readings under a resting
    // mouse change as the data moves past.
    const double t = timeAt(x);
    const QFontMetrics fm(font());
    const auto channels = Channels();
    p.setPen(QPen(QColor(90, 90, 90), 1));
    p.drawLine(x, m_strips.front().plot.top(), x, m_strips.back().plot.bottom());
    int below = 0;
    for (const Strip& s : m_strips) {
        QStringList lines;
        std::vector<QColor> colours;
        for (std::size_t c = 0; c < channels.size(); ++c) {
            if (m_model.GroupOf(c) != s.group || !m_model.Enabled(c)) continue;
            const auto v = m_model.ValueAt(c, t);
            lines << Caption(channels[c]) + " = " + (v ? Reading(v->Value) : QStringLiteral("-"));
            colours.push_back(seriesColour(m_model, c));
        }
        int w = 0;
        for (const QString& l : lines)
            w = std::max(w, fm.horizontalAdvance(l));
        w += 12;
        const int h = static_cast<int>(lines.size()) * fm.height() + 4;
        int left = x + 8;
        // Near the right edge the box goes to the left of the line instead.
        if (left + w > s.plot.right()) left = x - 8 - w;
        // On short strips the boxes go down one under another rather than over one another.
        const QRect box(left, std::max(s.plot.top() + 4, below), w, h);
        below = box.bottom() + 3;
        p.fillRect(box, QColor(255, 255, 255, 225));
        p.setPen(QColor(150, 150, 150));
        p.drawRect(box);
        for (int i = 0; i < lines.size(); ++i) {
            p.setPen(colours[static_cast<std::size_t>(i)]);
            p.drawText(box.left() + 6, box.top() + 2 + fm.ascent() + i * fm.height(), lines[i]);
        }
    }
    const QString at = timeText(t, 3) + (m_clock ? QString() : QStringLiteral(" s"));
    const int w = fm.horizontalAdvance(at) + 8;
    const QRect label(x - w / 2, height() - timeAxisHeight() + 4, w, fm.height());
    p.fillRect(label, QColor(90, 90, 90));
    p.setPen(Qt::white);
    p.drawText(label, Qt::AlignCenter, at);
}

void StripChart::mouseMoveEvent(QMouseEvent* event) {
    m_cursor = event->position().toPoint();
    // Only a label that stands for several markers needs the tooltip; a single one shows its whole
    // text already.
    if (const MarkerLabel* l = labelAt(event->position()); l && l->count) {
        QToolTip::showText(event->globalPosition().toPoint(), labelToolTip(*l), this);
    } else {
        QToolTip::hideText();
    }
    if (m_dragX && m_model.Paused()) {
        const double dx = event->position().x() - *m_dragX;
        // The data follows the hand, so the view moves the other way: 100 pixels to the right on a
        // plot 1000 wide with a 10 s span pans by -1 s. The start point then moves up to the
        // pointer, so each event adds only its own step.
        m_model.Pan(-dx / std::max(1, m_right - m_left) * m_model.Span());
        m_dragX = event->position().x();
        emit viewChanged();
    }
    update();
}

void StripChart::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && m_model.Paused()) {
        m_dragX = event->position().x();
        setCursor(Qt::ClosedHandCursor);
    }
}

void StripChart::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        m_dragX.reset();
        unsetCursor();
    }
}

// Puts A or B at the time under the pointer and leaves the other as it was. It returns false when
// the pointer is off the chart or beside the plots, and the key then goes on to the base class.
bool StripChart::placeCursor(bool a) {
    if (!m_cursor || m_cursor->x() < m_left || m_cursor->x() > m_right) return false;
    const double t = timeAt(m_cursor->x());
    setCursors(a ? t : m_cursorA, a ? m_cursorB : t);
    return true;
}

void StripChart::keyPressEvent(QKeyEvent* event) {
    const bool a = event->key() == Qt::Key_A, b = event->key() == Qt::Key_B;
    if ((a || b) && placeCursor(a)) return;
    if (event->key() == Qt::Key_Escape && (m_cursorA || m_cursorB)) {
        setCursors(std::nullopt, std::nullopt);
    } else {
        QWidget::keyPressEvent(event);
    }
}

void StripChart::leaveEvent(QEvent*) {
    m_cursor.reset();
    update();
}

void StripChart::wheelEvent(QWheelEvent* event) {
    if (!m_model.Paused()) {
        // Left unaccepted, the event can go on to a parent widget while the view is live.
        event->ignore();
        return;
    }
    // A usual wheel notch is 120 units. One notch forward scales by 0.8 and one back by 1.25, so
    // the two cancel out; finer devices give fractions of a step. The time under the pointer is
    // passed as the zoom's centre.
    const double steps = event->angleDelta().y() / 120.0;
    if (steps == 0) return;
    m_model.Zoom(std::pow(0.8, steps), timeAt(event->position().x()));
    emit viewChanged();
    update();
}

} // namespace poise::scope
