// The scope's window on the offscreen platform: a strip for each group with a channel on, each
// series in its colour, the markers across every strip, the channel picker, the counts and
// messages of a live feed, pause and resume, and the time axis under the wheel and a drag.
#include "qt/ScopeWindow.h"
#include "Channels.h"
#include "Records.h"
#include "Responses.h"
#include "Statistics.h"
#include "link/Frame.h"
#include "qt/ChartText.h"
#include "qt/MarkerColumns.h"
#include "qt/OverlayChart.h"
#include "qt/StripChart.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <optional>
#include <set>

namespace poise::scope {
namespace {

// Drives the scope's window with records made here and reads the outcome from the PlotModel, the
// widgets' texts and the pixels of grabbed images. Tests of a recording fill the model before the
// window is built, since the opening view is taken from it; the live test passes records through
// an Inbox and calls frame itself. grab paints the chart, so it comes before positions or labels
// are read. App makes the one QApplication on first use and never deletes it; argc and argv are
// static because Qt keeps referring to them.
QApplication& App() {
    static int argc = 1;
    static char name[] = "scope_window_test";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

using test::Frame;

// Ten seconds of every channel, each a wave of its own, and two commands.
void Fill(PlotModel& m) {
    // Samples come 10 ms apart from 0 to 10 s inclusive, 1001 for each channel. Channel c is
    // shifted by c radians and scaled by c + 1, so the lines differ in phase and height: at 1 s (i
    // = 100) channel 0 is sin 2, about 0.909.
    const auto channels = Channels();
    for (int i = 0; i <= 1000; ++i)
        for (std::size_t c = 0; c < channels.size(); ++c)
            m.Add(Frame(i / 100.0, Side::Vehicle,
                        std::string(channels[c].Code) + "/" +
                            std::to_string(std::sin(i / 50.0 + static_cast<double>(c)) * (c + 1))));
    // The commands go in after the samples although their times are earlier than the last
    // sample's. Other tests count on these two markers and on the range from 0 to 10 s.
    m.Add(Frame(3, Side::Console, "B1/25"));
    m.Add(Frame(7, Side::Console, "A0/0"));
}

// Pixels of `colour` in a rectangle of the image, and in one column of it.
int Count(const QImage& image, const QRect& r, const QColor& colour, int column = -1) {
    // Only exact matches count, so pixels blended by antialiasing are left out and callers ask for
    // low minimums. QRect's right and bottom are inclusive, hence the <=. The coordinates are
    // image pixels, which agree with the widget's only at a device pixel ratio of 1.
    int n = 0;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = column < 0 ? r.left() : column; x <= (column < 0 ? r.right() : column); ++x)
            if (QColor(image.pixel(x, y)) == colour) ++n;
    return n;
}

class ScopeWindowTest : public ::testing::Test {
  protected:
    // Qt needs the application object before the first widget, and SetUp runs before the test's
    // body builds one.
    void SetUp() override { App(); }
};

TEST_F(ScopeWindowTest, DrawsEachGroupsSeriesAndTheMarkersAcrossAllStrips) {
    PlotModel model({}, 10);
    Fill(model);
    // A source without an inbox is what makes this a recording. The window works on the caller's
    // model, so the model is declared first and is destroyed after the window.
    ScopeWindow window(model, ScopeSource{});
    window.resize(1200, 900);
    window.show();
    ASSERT_TRUE(model.Paused()) << "a recording opens paused";
    // The view is paused, so the 100 passed in does not move it: the answer is still the
    // recording's 0 to 10 s.
    EXPECT_EQ(model.View(100), std::make_pair(0.0, 10.0)) << "and whole";
    const QImage image = window.chart()->grab().toImage();
    const auto channels = Channels();
    const std::size_t parameters = channels[*ChannelOf("31")].Group;
    EXPECT_FALSE(model.GroupShown(parameters)) << "the parameters are asked for";
    for (std::size_t g = 0; g < Groups().size(); ++g) {
        if (g == parameters) continue;
        const QRect plot = window.chart()->plotRect(g);
        ASSERT_FALSE(plot.isEmpty()) << Groups()[g].Title;
        for (std::size_t c = 0; c < channels.size(); ++c) {
            if (channels[c].Group != g) continue;
            EXPECT_GT(Count(image, plot, StripChart::seriesColour(model, c)), 20)
                << channels[c].Code << " is not drawn in its strip";
        }
        for (const double t : {3.0, 7.0}) {
            // xOf gives a fractional position, rounded here to the one pixel column that is
            // counted. A third of the strip's height is enough because the marker is a dashed
            // line.
            const int x = static_cast<int>(std::lround(window.chart()->xOf(t)));
            EXPECT_GT(Count(image, plot, StripChart::markerColour(), x), plot.height() / 3)
                << "no marker at " << t << " s in " << Groups()[g].Title;
        }
    }

    // The picker: with every channel of a group off, its strip goes.
    const std::size_t angles = channels[*ChannelOf("01")].Group;
    // Top-level items stand in the order of the groups, so a group's index finds its item too.
    QTreeWidgetItem* group = window.channels()->topLevelItem(static_cast<int>(angles));
    ASSERT_EQ(group->childCount(), 3);
    EXPECT_EQ(group->child(0)->text(0), QString::fromUtf8("01 X轴角度"));
    group->child(0)->setCheckState(0, Qt::Unchecked);
    EXPECT_FALSE(model.Enabled(*ChannelOf("01")));
    // Channel 01 is already off from the step before; unticking the group must take the remaining
    // two with it. The chart is then painted again, after which the strip's rectangle is empty
    // while the strip of 04 keeps its own.
    group->setCheckState(0, Qt::Unchecked);
    EXPECT_FALSE(model.GroupShown(angles));
    window.chart()->grab();
    EXPECT_TRUE(window.chart()->plotRect(angles).isEmpty());
    EXPECT_FALSE(window.chart()->plotRect(channels[*ChannelOf("04")].Group).isEmpty());
}

// Runs of marker columns are copied from one line drawn once: the pixels must be the dashed
// lines' own, on a plain and a high-density screen, and after the strip or colour changes.
TEST_F(ScopeWindowTest, MarkerColumnsAreThePixelsOfTheirDashedLines) {
    // The columns mix single ones (0, 40, 199) with runs of two, four and five, and include both
    // edges of the 200-wide canvas. Columns 40 and 42 leave a gap of one, which must stay white.
    const std::vector<int> columns = {0, 3, 4, 5, 6, 40, 42, 43, 100, 101, 102, 103, 104, 199};
    // One object serves all the cases in turn, so anything it keeps from one must be renewed when
    // the ratio, height or colour changes in the next. A fresh object for each case would not test
    // that.
    MarkerColumns drawing;
    struct Case {
        qreal ratio;
        int top, height;
        QColor colour;
    };
    for (const Case& c : {Case{1, 5, 80, MarkerColour()}, Case{2, 5, 80, MarkerColour()},
                          Case{2, 7, 33, MarkerColour()}, Case{1, 0, 120, Qt::blue},
                          Case{1, 10, 1, MarkerColour()}}) {
        const auto canvas = [&] {
            // The size in pixels grows with the ratio while the painter's coordinates stay the
            // same: at ratio 2 the image is 400 by 260 pixels, still addressed as 200 by 130.
            QImage image(QSize(200, 130) * c.ratio, QImage::Format_ARGB32_Premultiplied);
            image.setDevicePixelRatio(c.ratio);
            image.fill(Qt::white);
            return image;
        };
        QImage lines = canvas(), tiled = canvas();
        {
            // The braces end each painter before its image is read for the comparison.
            QPainter p(&lines);
            DrawMarkerLines(p, columns, c.top, c.height, c.colour);
        }
        {
            QPainter p(&tiled);
            drawing.Draw(p, columns, c.top, c.height, c.colour);
        }
        EXPECT_EQ(tiled, lines) << "ratio " << c.ratio << ", height " << c.height;
        // Two blank images would be equal as well, so the reference must differ from an untouched
        // canvas.
        EXPECT_NE(lines, canvas()) << "nothing drawn";
    }
}

TEST_F(ScopeWindowTest, TakesALiveFeedCountsWhatItCannotPlotAndPauses) {
    PlotModel model({}, 10);
    Inbox inbox;
    // The window reads its clock through source.now, which refers to this variable, so the test
    // decides what time it is.
    double now = 0;
    ScopeSource source;
    source.inbox = &inbox;
    source.listening = "127.0.0.1:8091";
    source.vehicle = "127.0.0.1:8090";
    source.now = [&] { return now; };
    ScopeWindow window(model, source);
    window.show();
    Record bad = Frame(1, Side::Vehicle, "01/2");
    bad.Bytes.back() ^= 1;
    bad.Number = 2;
    Record connect;
    connect.Time = 0.5;
    connect.From = Side::Console;
    connect.What = Event::Connect;
    connect.Bytes = "127.0.0.1:40000";
    // Five records, of which four are lines. The vehicle's three are a good sample, the damaged
    // frame and a code without a channel; the console's one becomes a marker. The connection adds
    // to neither line count but supplies the address in the status and the messages.
    inbox.Put({connect, Frame(1, Side::Vehicle, "01/1"), bad, Frame(1.1, Side::Vehicle, "18/x"),
               Frame(1.2, Side::Console, "A2/14")});
    now = 1.5;
    // The counts are shown every few frames.
    for (int i = 0; i < ScopeWindow::kFramesPerLabelUpdate; ++i)
        window.frame();

    EXPECT_EQ(model.Samples(*ChannelOf("01")).size(), 1u);
    EXPECT_EQ(model.Markers().size(), 1u);
    const QString counts = window.countsLabel()->text();
    EXPECT_TRUE(counts.contains("vehicle: 3 lines (1 bad checksum, 1 unknown code)"))
        << counts.toStdString();
    EXPECT_TRUE(counts.contains("console: 1 lines")) << counts.toStdString();
    EXPECT_TRUE(window.statusLabel()->text().contains("console 127.0.0.1:40000"));
    const QString messages = window.messages()->toPlainText();
    EXPECT_TRUE(messages.contains("console connected from 127.0.0.1:40000"));
    EXPECT_TRUE(messages.contains("vehicle line 2: bad checksum")) << messages.toStdString();

    EXPECT_FALSE(model.Paused());
    QTest::mouseClick(window.pauseButton(), Qt::LeftButton);
    EXPECT_TRUE(model.Paused());
    EXPECT_EQ(window.pauseButton()->text(), "Resume");
    // The view ends at the clock's 1.5 s and is 10 s long, so it starts at -8.5. Passing 100 shows
    // that a paused view no longer follows the time it is given.
    EXPECT_EQ(model.View(100), std::make_pair(-8.5, 1.5)) << "paused where it was";

    // Paused, the wheel zooms about the pointer and a drag pans.
    StripChart* chart = window.chart();
    chart->grab();
    const QRect plot = chart->plotRect(Channels()[*ChannelOf("01")].Group);
    // The pointer goes to -3.5 s, the middle of -8.5 to 1.5. One wheel notch (120) cuts the span
    // from 10 to 8 s and keeps the time under the pointer, so the view starts at -3.5 - 4 = -7.5.
    const QPointF mid(chart->xOf(-3.5), plot.center().y());
    QWheelEvent wheel(mid, chart->mapToGlobal(mid), {}, {0, 120}, Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(chart, &wheel);
    EXPECT_NEAR(model.Span(), 8, 1e-9);
    EXPECT_NEAR(model.View(100).first, -7.5, 1e-9);
    // A quarter of the width is 2 s of the 8 s span, so the start moves from -7.5 to -5.5. The
    // mouse goes to whole pixels, hence the wider tolerance than for the wheel.
    const QPoint left = (mid - QPointF(plot.width() / 4.0, 0)).toPoint();
    QTest::mousePress(chart, Qt::LeftButton, {}, mid.toPoint());
    QTest::mouseMove(chart, left);
    QTest::mouseRelease(chart, Qt::LeftButton, {}, left);
    EXPECT_NEAR(model.View(100).first, -5.5, 0.05) << "dragged left: later times come in";

    // The space key is sent to the window once it is active, and must undo the pause made with the
    // button.
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    QTest::keyClick(&window, Qt::Key_Space);
    EXPECT_FALSE(model.Paused());
}

TEST_F(ScopeWindowTest, OpensARecordingWholeHoweverLongItIs) {
    // Ends that the span box's two decimals would round off, too.
    for (const double seconds : {10.987654, 2 * 3600.0 + 5.987654, 3 * 24 * 3600.0}) {
        PlotModel model({}, 10);
        model.Add(Frame(0.123456, Side::Vehicle, "01/1"));
        model.Add(Frame(seconds, Side::Vehicle, "01/2"));
        ScopeWindow window(model, ScopeSource{});
        const auto [t0, t1] = model.View(0);
        EXPECT_NEAR(t0, 0.123456, 1e-6) << seconds;
        EXPECT_NEAR(t1, seconds, 1e-6) << seconds;
    }
}

// However densely the commands come, each is in a label: its own, or counted in the one before.
TEST_F(ScopeWindowTest, EveryMarkerInViewHasALabelAndLabelsNeverOverlap) {
    // The commands are spread evenly from 0 to just under 10 s: 40 of them are 0.25 s apart, 20000
    // only 0.5 ms, many to a pixel column. Fill's two come on top, so the first round has four, at
    // 0, 3, 5 and 7 s.
    for (const int markers : {2, 40, 400, 20000}) {
        PlotModel model({}, 10);
        Fill(model);
        for (int i = 0; i < markers; ++i)
            model.Add(Frame(10.0 * i / markers, Side::Console, "A2/" + std::to_string(i)));
        ScopeWindow window(model, ScopeSource{});
        window.resize(1200, 700);
        window.chart()->grab();
        const auto& labels = window.chart()->markerLabels();
        std::size_t counted = 0;
        for (std::size_t i = 0; i < labels.size(); ++i) {
            // A label stands for its own marker plus the count folded into it. The sum must equal
            // the markers in view: a lower one means a marker was lost, a higher one that it was
            // counted twice.
            counted += 1 + labels[i].count;
            for (std::size_t j = 0; j < i; ++j)
                EXPECT_FALSE(labels[i].box.intersects(labels[j].box))
                    << markers << ": " << labels[i].text.toStdString() << " over "
                    << labels[j].text.toStdString();
        }
        EXPECT_EQ(counted, model.MarkersIn(0, 10).size()) << markers;
        // A label that stands for several markers must still name its own in the tooltip.
        for (const auto& l : labels)
            if (l.count) {
                const QString tip = window.chart()->labelToolTip(l);
                EXPECT_TRUE(tip.contains(l.text)) << tip.toStdString();
            }
    }
}

TEST_F(ScopeWindowTest, FitsA1366By768ScreenWhateverItsCountsSay) {
    PlotModel model({}, 10);
    Fill(model);
    ScopeWindow window(model, ScopeSource{});
    // Both texts are set far longer than a line before the window is shown, so a label that
    // claimed its text's full width would show up in the minimum size below.
    window.countsLabel()->setText(
        QString("vehicle: 123456789 lines (12345 bad checksum) · ").repeated(12));
    window.statusLabel()->setText(QString("listening on 127.0.0.1:65535 · ").repeated(12));
    window.show();
    // The hint is checked as well as the actual size, because a layout does not let its window get
    // smaller than its minimum. The bounds come to 1350 by 720.
    const QSize least = window.minimumSizeHint();
    EXPECT_LE(least.width(), 1366 - 16);
    EXPECT_LE(least.height(), 768 - 48);
    EXPECT_LE(window.width(), 1366 - 16);
    EXPECT_LE(window.height(), 768 - 48);
}

// Closing while a console's link runs through the window asks first; an order to end (a signal)
// does not ask, and ends even a question already open.
TEST_F(ScopeWindowTest, AsksBeforeClosingOnARelayedConsole) {
    // In the first case the answer is never used: with no console relayed there must be no
    // question, and the window closes although Cancel is given.
    const struct {
        const char* name;
        bool relayed;
        std::optional<QMessageBox::StandardButton> answer; // none: the signal comes meanwhile
        bool closes;
    } cases[] = {
        {"noConsole", false, QMessageBox::Cancel, true},
        {"cancelled", true, QMessageBox::Cancel, false},
        {"confirmed", true, QMessageBox::Close, true},
        {"signalWhileAsking", true, std::nullopt, true},
    };
    for (const auto& c : cases) {
        PlotModel model({}, 10);
        Inbox inbox;
        ScopeSource source;
        source.inbox = &inbox;
        source.consoleRelayed = [&] { return c.relayed; };
        ScopeWindow window(model, source);
        window.show();
        bool asked = false;
        QString question;
        // The shot is queued before close() because close() does not return while the question is
        // open. It then fires inside the question's own event loop, finds the box and answers it.
        QTimer::singleShot(0, [&] {
            QMessageBox* box = window.closeQuestionBox();
            asked = box != nullptr;
            if (!box) return;
            question = box->text();
            if (c.answer) {
                box->button(*c.answer)->click();
            } else {
                // Here closeNow arrives while close() is still waiting, and must end the question
                // and let that close() succeed.
                window.closeNow();
            }
        });
        const bool closed = window.close();
        // Without a question close() returns at once and the shot is still pending. It is run
        // here, while the window and the variables it refers to exist; it then finds no box and
        // leaves asked false.
        QApplication::processEvents();
        EXPECT_EQ(asked, c.relayed) << c.name;
        if (c.relayed) {
            EXPECT_EQ(question, ScopeWindow::closeQuestion()) << c.name;
        }
        EXPECT_EQ(closed, c.closes) << c.name;
        EXPECT_EQ(window.isVisible(), !c.closes) << c.name;
    }
    // The same order with no question open: closeNow must hide the window although a console is
    // relayed. Nothing is queued here to answer a question.
    PlotModel model({}, 10);
    Inbox inbox;
    ScopeSource source;
    source.inbox = &inbox;
    source.consoleRelayed = [] { return true; };
    ScopeWindow window(model, source);
    window.show();
    window.closeNow();
    EXPECT_FALSE(window.isVisible()) << "a signal's close does not ask";
}

TEST_F(ScopeWindowTest, CursorsReadTheChannelsAndResponsesStandBesideTheirMarkers) {
    PlotModel model({}, 10);
    Fill(model);
    // The command comes just after Fill's last sample, and channel 01 then nears 2 with a time
    // constant of 0.2 s: at 10.21 s it is 2 - 2/e, about 1.26. This gives the A1 response a rise
    // to measure and stretches the recording to 13.01 s.
    model.Add(Frame(10.01, Side::Console, "A1/2"));
    for (int i = 1; i <= 300; ++i) {
        const double t = 10.01 + i * 0.01;
        model.Add(
            Frame(t, Side::Vehicle, "01/" + std::to_string(2 - 2 * std::exp(-(t - 10.01) / 0.2))));
    }
    ScopeWindow window(model, ScopeSource{});
    window.resize(1200, 700);
    window.show();
    StripChart* chart = window.chart();
    chart->grab();

    // A and B at the pointer; the readings are the enabled channels' between them.
    const QRect plot = chart->plotRect(Channels()[*ChannelOf("01")].Group);
    QTest::mouseClick(chart, Qt::LeftButton, {}, plot.center());
    // Each key sets its cursor where the pointer last was, so the move comes first. The pointer
    // stands on whole pixels and one is at least 13.01 s / 1200, about 0.011 s, so the cursors
    // only come near 2 and 6.
    for (const auto& [key, t] : {std::pair{Qt::Key_A, 2.0}, std::pair{Qt::Key_B, 6.0}}) {
        QTest::mouseMove(chart,
                         QPoint(static_cast<int>(std::lround(chart->xOf(t))), plot.center().y()));
        QTest::keyClick(chart, key);
    }
    ASSERT_TRUE(chart->cursorA() && chart->cursorB());
    EXPECT_NEAR(*chart->cursorA(), 2, 0.05);
    EXPECT_NEAR(*chart->cursorB(), 6, 0.05);
    std::vector<std::size_t> all;
    for (std::size_t c = 0; c < Channels().size(); ++c)
        if (model.Enabled(c)) all.push_back(c);
    // The expected text is built from where the cursors really landed, not from 2 and 6, so it can
    // be compared exactly. Only the enabled channels are listed, in channel order.
    const QString expected =
        QString::fromStdString(CursorText(model, *chart->cursorA(), *chart->cursorB(), all));
    EXPECT_EQ(window.cursorReadings()->toPlainText().toStdString(), expected.toStdString());
    EXPECT_EQ(window.cursorText(), expected);
    QTest::keyClick(chart, Qt::Key_Escape);
    EXPECT_FALSE(chart->cursorA() || chart->cursorB());

    // The responses at A1's markers, in the table and beside the marker.
    window.responsesCode()->setCurrentIndex(window.responsesCode()->findData("A1"));
    const std::string table = FormatResponses(Responses(model, "A1"), *DriveOf("A1"), false);
    EXPECT_EQ(window.responsesTable()->toPlainText().toStdString(), table);
    chart->grab();
    bool beside = false;
    // Fill's B1 and A0 markers have labels too, so it is enough that one label carries the A1
    // response.
    for (const auto& l : chart->markerLabels())
        beside |= l.text.startsWith("A1/2  rise ");
    EXPECT_TRUE(beside);
}

TEST_F(ScopeWindowTest, FiltersMarkersByCodeAndCountsTimeFromTheChosenOrigin) {
    PlotModel model({}, 10);
    Record connect;
    connect.Time = 1.25;
    connect.From = Side::Console;
    connect.What = Event::Connect;
    connect.Bytes = "127.0.0.1:5";
    model.Add(connect);
    Fill(model); // markers B1/25 at 3 s, A0/0 at 7 s
    ScopeSource source;
    source.startWallMs = (12 * 3600 + 30 * 60) * 1000LL; // the records' zero at 12:30:00
    ScopeWindow window(model, source);
    window.resize(1200, 700);
    window.show();
    StripChart* chart = window.chart();
    const auto labels = [&] {
        chart->grab();
        QStringList texts;
        for (const auto& l : chart->markerLabels())
            texts << l.text;
        return texts;
    };
    EXPECT_EQ(labels(), QStringList({"B1/25", "A0/0"}));
    // The filter ignores case and, as the next text shows, takes several codes separated by a
    // comma and a space.
    window.markerFilter()->setText("a0");
    EXPECT_EQ(labels(), QStringList({"A0/0"}));
    window.markerFilter()->setText("B1, A0");
    EXPECT_EQ(labels().size(), 2);

    const struct {
        int index;
        double origin;
        const char* at8s; // the axis's text for 8 s
    } origins[] = {{0, 0, "8.0"}, {1, 1.25, "6.8"}, {2, 7, "1.0"}, {3, -45000, "12:30:08"}};
    // The text is 8 s less the origin: 8 - 1.25 = 6.75 from the connection gives "6.8", and 8 - 7
    // from the last command gives "1.0". For the clock the origin is midnight, 45000 s before the
    // records' zero at 12:30:00, so 45008 s reads 12:30:08. left(8) keeps hours, minutes and
    // seconds and leaves the shorter texts whole.
    for (const auto& o : origins) {
        window.timeOrigin()->setCurrentIndex(o.index);
        EXPECT_DOUBLE_EQ(chart->timeOrigin(), o.origin) << o.index;
        EXPECT_EQ(chart->timeText(8, 1).left(8), o.at8s) << o.index;
    }
}

TEST_F(ScopeWindowTest, ExportsTheViewOrTheCursorsRangeAndTheCharts) {
    PlotModel model({}, 10);
    Fill(model);
    ScopeWindow window(model, ScopeSource{});
    window.resize(1200, 700);
    window.show();
    // The process number in the name keeps test programs running at the same time out of each
    // other's files.
    const QString dir =
        QDir::tempPath() + "/scope_export_" + QString::number(QCoreApplication::applicationPid());
    QDir().mkpath(dir);
    const auto read = [](const QString& path) {
        QFile f(path);
        f.open(QIODevice::ReadOnly);
        return f.readAll().toStdString();
    };
    // The export returns an error text, and an empty one means success. With true it takes the
    // range between the cursors, or the view while none are set.
    EXPECT_EQ(window.exportCsv(dir + "/view.csv", true), "");
    EXPECT_EQ(read(dir + "/view.csv"), WideCsv(model, 0, 10)) << "no cursors: the view";
    // A is set after B on purpose: the range must come out in order, 2.5 to 6 s. The export after
    // that goes to a directory that does not exist and must report an error.
    window.chart()->setCursors(6.0, 2.5);
    EXPECT_EQ(window.exportCsv(dir + "/ab.csv", true), "");
    EXPECT_EQ(read(dir + "/ab.csv"), WideCsv(model, 2.5, 6.0));
    EXPECT_NE(window.exportCsv(dir + "/none/x.csv", false), "");

    EXPECT_EQ(window.chart()->exportImage(dir + "/charts.png"), "");
    const QImage png(dir + "/charts.png");
    // The saved image has the chart's own size, so the plot rectangle taken from the widget can be
    // used on it.
    EXPECT_EQ(png.size(), window.chart()->size());
    const QRect plot = window.chart()->plotRect(Channels()[*ChannelOf("01")].Group);
    EXPECT_GT(Count(png, plot, StripChart::seriesColour(model, *ChannelOf("01"))), 20);
    EXPECT_EQ(window.chart()->exportImage(dir + "/charts.svg"), "");
    const std::string svg = read(dir + "/charts.svg");
    EXPECT_NE(svg.find("<svg"), std::string::npos);
    EXPECT_NE(svg.find("Angles"), std::string::npos) << "titles as text, not pixels";
    EXPECT_NE(window.chart()->exportImage(dir + "/none/x.png"), "");
    // From A to B: the charts drawn over that range, and the view as it was afterwards.
    const auto view = model.View(0);
    window.chart()->grab();
    // This column shows the marker in the ordinary export, which gives the later count of zero its
    // meaning. With 2.5 to 6 s across the same width the column stands for about 4.95 s, where
    // there is no marker; the one at 3 s is drawn much further left.
    const int x7 = static_cast<int>(std::lround(window.chart()->xOf(7)));
    EXPECT_GT(Count(png, plot, StripChart::markerColour(), x7), plot.height() / 3);
    EXPECT_EQ(window.exportImage(dir + "/ab.png", true), "");
    EXPECT_EQ(model.View(0), view);
    const QImage ab(dir + "/ab.png");
    ASSERT_EQ(ab.size(), window.chart()->size());
    EXPECT_EQ(Count(ab, plot, StripChart::markerColour(), x7), 0)
        << "2.5 s to 6 s across the width: the marker at 7 s is not drawn";
    QDir(dir).removeRecursively();
}

// Six seconds in which the balance angle follows a step to 3 at 1 s (the command A1/3) and, with
// `turn`, the Z-axis rate a step to 20 at 3 s (A3/20), each as a first-order lag of `tau`.
std::unique_ptr<PlotModel> StepSession(double tau, bool turn) {
    auto m = std::make_unique<PlotModel>(Retention{}, 10);
    double angle = 0, rate = 0;
    for (int i = 0; i < 600; ++i) {
        const double t = i * 0.01;
        // The command is added before the sample of the same moment, the first one that moves
        // towards the new target.
        if (i == 100) m->Add(Frame(1, Side::Console, "A1/3"));
        if (turn && i == 300) m->Add(Frame(3, Side::Console, "A3/20"));
        // Each 10 ms step closes the fraction 1 - exp(-0.01 / tau) of the gap left: about 2 % for
        // a tau of 0.5 and 9.5 % for 0.1. After one tau the angle has covered some 63 % of the
        // step, about 1.9 of 3.
        angle += ((t >= 1 ? 3 : 0) - angle) * (1 - std::exp(-0.01 / tau));
        m->Add(Frame(t, Side::Vehicle, "01/" + std::to_string(angle)));
        if (!turn) continue;
        rate += ((t >= 3 ? 20 : 0) - rate) * (1 - std::exp(-0.01 / tau));
        m->Add(Frame(t, Side::Vehicle, "06/" + std::to_string(rate)));
    }
    return m;
}

// Recordings opened together: each one's responses drawn over the others' in their colours.
TEST_F(ScopeWindowTest, OverlaysTheResponsesOfRecordingsOpenedTogether) {
    // The time constants differ by a factor of five, so the two curves lie apart and each colour
    // can be found. The window gets only a pointer to the second model, so both must outlive it.
    const auto first = StepSession(0.5, false), second = StepSession(0.1, false);
    ScopeSource source;
    source.file = "first.csv";
    source.others = {{"second.csv", second.get()}};
    ScopeWindow window(*first, source);
    window.resize(1200, 700);
    window.show();
    window.responsesCode()->setCurrentIndex(window.responsesCode()->findData("A1"));
    const auto& runs = window.overlay()->runs();
    ASSERT_EQ(runs.size(), 2u);
    // The window's own recording comes first and the others follow; the position also picks the
    // colour, as the pixel check below relies on.
    EXPECT_EQ(runs[0].Label, "first.csv: A1/3");
    EXPECT_EQ(runs[1].Label, "second.csv: A1/3");
    EXPECT_TRUE(window.responsesTable()->toPlainText().contains("second.csv\n"));
    // Drawn at a size of its own, whatever room the tab leaves it.
    OverlayChart drawn;
    drawn.setRuns(runs, "deg");
    drawn.resize(600, 240);
    const QImage image = drawn.grab().toImage();
    for (std::size_t r = 0; r < runs.size(); ++r)
        EXPECT_GT(Count(image, drawn.plotRect(), OverlayChart::runColour(r)), 100) << r;
}

// The other recordings' responses do not move with the view, but follow the command chosen and
// their own records.
TEST_F(ScopeWindowTest, ResponsesOfRecordingsOpenedTogetherFollowTheCommandAndTheirRecords) {
    const auto first = StepSession(0.5, true), second = StepSession(0.1, true);
    ScopeSource source;
    source.file = "first.csv";
    source.others = {{"second.csv", second.get()}};
    ScopeWindow window(*first, source);
    window.resize(1200, 700);
    window.show();
    // The expected section is measured anew on each call, so after a record is added to the second
    // recording the same helper gives the new table.
    const auto secondTable = [&](const char* code) {
        return "\nsecond.csv\n" + FormatResponses(Responses(*second, code), *DriveOf(code), false);
    };
    const auto labels = [&] {
        std::vector<std::string> out;
        for (const scope::Run& r : window.overlay()->runs())
            out.push_back(r.Label);
        return out;
    };
    const auto choose = [&](const char* code) {
        window.responsesCode()->setCurrentIndex(window.responsesCode()->findData(code));
        // The view moved after the command was chosen: measured again, the same found.
        first->SetView(0, 6);
        window.measureResponses();
        return window.responsesTable()->toPlainText().toStdString();
    };
    // Going back to A1 after A3 catches results kept from an earlier choice and shown under the
    // wrong command.
    for (const char* code : {"A1", "A3", "A1"}) {
        const std::string table = choose(code);
        EXPECT_TRUE(table.ends_with(secondTable(code))) << code << "\n" << table;
        const std::string c(code);
        EXPECT_EQ(labels(),
                  std::vector<std::string>({"first.csv: " + c + (c == "A1" ? "/3" : "/20"),
                                            "second.csv: " + c + (c == "A1" ? "/3" : "/20")}));
    }
    // A record more in either recording is measured too.
    second->Add(Frame(5, Side::Console, "A1/1"));
    window.measureResponses();
    EXPECT_TRUE(window.responsesTable()->toPlainText().toStdString().ends_with(secondTable("A1")));
    EXPECT_EQ(labels().size(), 3u);
    first->Add(Frame(5, Side::Console, "A1/1"));
    window.measureResponses();
    EXPECT_EQ(labels().size(), 4u);
    EXPECT_EQ(Responses(*second, "A1").size(), 2u);
}

// Free layout: a channel drawn on any strip, and each strip's value axis automatic, locked or
// set by hand.
TEST_F(ScopeWindowTest, DrawsAnyChannelOnAnyStripWithItsAxisAutomaticLockedOrManual) {
    PlotModel model({}, 10);
    Fill(model);
    ScopeWindow window(model, ScopeSource{});
    window.resize(1200, 700);
    window.show();
    StripChart* chart = window.chart();
    const std::size_t x = *ChannelOf("01"), rates = Channels()[*ChannelOf("04")].Group;
    // The strip of 04 had three channels and now holds four, in the picker as well as in the
    // model.
    window.moveChannel(x, rates);
    EXPECT_EQ(model.GroupOf(x), rates);
    QTreeWidgetItem* group = window.channels()->topLevelItem(static_cast<int>(rates));
    EXPECT_EQ(group->childCount(), 4);
    QImage image = chart->grab().toImage();
    EXPECT_GT(Count(image, chart->plotRect(rates), StripChart::seriesColour(model, x)), 20)
        << "01 is drawn on the rates' strip";
    // Equal colours fall together in the set, so a size of four means that the moved channel
    // shares its colour with none already on the strip.
    std::set<QRgb> colours;
    for (std::size_t c = 0; c < Channels().size(); ++c)
        if (model.GroupOf(c) == rates) colours.insert(StripChart::seriesColour(model, c).rgb());
    EXPECT_EQ(colours.size(), 4u) << "no two lines on a strip look alike";

    const std::size_t angles = Channels()[x].Group;
    const auto fitted = chart->shownRange(angles);
    const struct {
        StripChart::YMode mode;
        double lo, hi; // Manual's
    } cases[] = {
        {StripChart::YMode::Manual, -100, 100},
        {StripChart::YMode::Locked, 0, 0},
    };
    // Each case adds a sample ten times the last peak, starting from the fitted top, so an axis
    // still following the data would have to move.
    double grow = fitted.second;
    for (const auto& c : cases) {
        // Fitting and painting again first makes the range before include the previous case's
        // peak. Locked must hold exactly that range; the two zeros it is given are not used as
        // limits.
        chart->setYScale(angles, StripChart::YMode::Automatic);
        chart->grab();
        const auto before = chart->shownRange(angles);
        chart->setYScale(angles, c.mode, c.lo, c.hi);
        grow *= 10;
        model.Add(Frame(9.999, Side::Vehicle, "02/" + std::to_string(grow)));
        chart->grab();
        EXPECT_EQ(chart->shownRange(angles),
                  c.mode == StripChart::YMode::Manual ? std::pair(c.lo, c.hi) : before)
            << static_cast<int>(c.mode) << ": the data grew, the axis did not";
        EXPECT_EQ(chart->yMode(angles), c.mode);
    }
    chart->setYScale(angles, StripChart::YMode::Automatic);
    chart->grab();
    // The last sample is a hundred times the first fitted top. The axis must reach at least 90 %
    // of it, which a range still locked or set by hand would not.
    EXPECT_GT(chart->shownRange(angles).second, grow * 0.9) << "automatic again";
}

} // namespace
} // namespace poise::scope
