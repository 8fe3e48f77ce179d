/*
 * Builds the scope's main window and drives it from a timer: a frame moves records from the live
 * inbox into the plot model, lists new messages, refreshes the labels now and then, and redraws
 * the charts while the model runs. Pausing, span, channel choice and strip are kept in the shared
 * PlotModel, which the charts, tables and exports work from. Without an inbox the same window
 * shows a recording, paused from the start. Response measurements follow the view, but the
 * costlier parts are cached by command and model version.
 */
#include "qt/ScopeWindow.h"

#include "Responses.h"
#include "Statistics.h"
#include "qt/OverlayChart.h"
#include "qt/StripChart.h"

#include <QClipboard>
#include <QCloseEvent>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFile>
#include <QFileDialog>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QShortcut>
#include <QSplitter>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace poise::scope {

namespace {

// Holds a channel's index on its tree row. Group rows carry no such data, which is how the check
// and menu handlers tell the two apart.
constexpr int kChannelRole = Qt::UserRole + 1;

QString Utf8(std::string_view s) {
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

// Faults are listed only when they occurred, except that the vehicle's unknown codes are shown
// even at 0. A vehicle with 120 lines, 2 of them malformed, reads "vehicle: 120 lines (2
// malformed, 0 unknown code)"; a console without faults gets no brackets.
QString SideCountsText(const char* side, const SideCounts& c, bool vehicle) {
    QString text = QStringLiteral("%1 %2 lines").arg(QLatin1String(side)).arg(c.Lines);
    QStringList bad;
    if (c.BadChecksum) bad << QStringLiteral("%1 bad checksum").arg(c.BadChecksum);
    if (c.Malformed) bad << QStringLiteral("%1 malformed").arg(c.Malformed);
    if (c.Overlong) bad << QStringLiteral("%1 overlong").arg(c.Overlong);
    if (c.Partial) bad << QStringLiteral("%1 cut off").arg(c.Partial);
    if (vehicle) {
        bad << QStringLiteral("%1 unknown code").arg(c.Unknown);
        if (c.NotANumber) bad << QStringLiteral("%1 not a number").arg(c.NotANumber);
    }
    if (!bad.isEmpty()) text += " (" + bad.join(", ") + ")";
    return text;
}

} // namespace

ScopeWindow::ScopeWindow(PlotModel& model, ScopeSource source, QWidget* parent)
    : QWidget(parent), m_model(model), m_source(std::move(source)) {
    // Has to come before build(), which hands this clock to the strip chart. With no clock given,
    // time stands at 0.
    if (!m_source.now) m_source.now = [] { return 0.0; };
    setWindowTitle(m_source.file.isEmpty() ? QStringLiteral("poise-scope")
                                           : QStringLiteral("poise-scope - %1").arg(m_source.file));
    build();
    fillChannels();
    if (!m_source.inbox) {
        // A recording opens whole; the wheel zooms in on what matters.
        setPaused(true);
        m_model.ShowAll();
        showSpan();
    }
    applyOrigin();
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &ScopeWindow::frame);
    m_timer.start(kFrameMs);
    // The first frame runs at once rather than after a timer period; for a recording it is also
    // the one frame that fills in the labels.
    frame();
}

// Creates the widgets and wires them up. Several handlers use members made further down, such as
// m_chart, m_code and m_split, so nothing may trigger them while this runs. That is why the combo
// boxes and the span box are filled before their signals are connected: adding the first item to
// an empty combo box already changes its current index.
void ScopeWindow::build() {
    auto* top = new QHBoxLayout;
    m_pause = new QPushButton(tr("Pause"), this);
    m_pause->setToolTip(tr("Pause or resume the charts (Space)"));
    m_pause->setEnabled(m_source.inbox != nullptr);
    connect(m_pause, &QPushButton::clicked, this, [this] { setPaused(!m_model.Paused()); });
    m_showAll = new QPushButton(tr("Show all"), this);
    m_showAll->setToolTip(tr("While paused: everything kept, end to end"));
    connect(m_showAll, &QPushButton::clicked, this, [this] {
        m_model.ShowAll();
        viewMoved();
    });
    m_span = new QDoubleSpinBox(this);
    m_span->setRange(PlotModel::kMinSpan, PlotModel::kMaxSpan);
    m_span->setDecimals(2);
    m_span->setSuffix(tr(" s"));
    m_span->setValue(m_model.Span());
    m_span->setToolTip(tr("Seconds the charts show"));
    connect(m_span, &QDoubleSpinBox::valueChanged, this, [this](double v) {
        // Nothing to do when the box merely reports the span already in force; this saves
        // measuring the responses again.
        if (std::abs(v - m_model.Span()) < 1e-9) return;
        m_model.SetSpan(v);
        if (m_code && m_code->currentIndex() > 0) measureResponses();
        m_chart->update();
    });
    m_status = new QLabel(this);
    m_status->setTextInteractionFlags(Qt::TextSelectableByMouse);
    top->addWidget(m_pause);
    top->addWidget(new QLabel(tr("Window:"), this));
    top->addWidget(m_span);
    top->addWidget(m_showAll);
    auto* exportButton = new QPushButton(tr("Export"), this);
    auto* exportMenu = new QMenu(exportButton);
    exportMenu->addAction(tr("The view as CSV..."), this, [this] { exportAs(0); });
    exportMenu->addAction(tr("A to B as CSV..."), this, [this] { exportAs(1); });
    exportMenu->addAction(tr("The charts as PNG or SVG..."), this, [this] { exportAs(2); });
    exportMenu->addAction(tr("The charts from A to B as PNG or SVG..."), this,
                          [this] { exportAs(3); });
    exportButton->setMenu(exportMenu);
    exportButton->setToolTip(tr("Write what is shown to a file"));
    m_filter = new QLineEdit(this);
    m_filter->setPlaceholderText(tr("all"));
    m_filter->setToolTip(tr("Show only the markers of these codes, e.g. \"A1 A2\""));
    m_filter->setMaximumWidth(110);
    connect(m_filter, &QLineEdit::textChanged, this, [this](const QString& text) {
        // Typing "a1, a2;" gives the codes A1 and A2: case is folded, a run of spaces, commas and
        // semicolons is one separator, and empty pieces are dropped.
        m_chart->setMarkerFilter(
            text.toUpper().split(QRegularExpression("[\\s,;]+"), Qt::SkipEmptyParts));
    });
    m_origin = new QComboBox(this);
    m_origin->addItem(tr("the scope's start"));
    m_origin->addItem(tr("the console's connect"));
    m_origin->addItem(tr("the last marker"));
    // Must stay the last item: applyOrigin() goes by index, and leaving this one out must not
    // shift the others. It is offered only when the start's wall time is known.
    if (m_source.startWallMs) m_origin->addItem(tr("the wall clock"));
    m_origin->setToolTip(tr("Where the time axis counts from"));
    connect(m_origin, &QComboBox::currentIndexChanged, this, [this] { applyOrigin(); });
    top->addWidget(exportButton);
    top->addSpacing(8);
    top->addWidget(new QLabel(tr("Markers:"), this));
    top->addWidget(m_filter);
    top->addWidget(new QLabel(tr("Time from:"), this));
    top->addWidget(m_origin);
    top->addSpacing(12);
    top->addWidget(m_status, 1);

    m_channels = new QTreeWidget(this);
    m_channels->setHeaderHidden(true);
    m_channels->setRootIsDecorated(false);
    m_channels->setMinimumWidth(170);
    m_channels->setMaximumWidth(240);
    // Ticking a group's box sets its children's boxes, and each of those arrives here as a change
    // of its own. The group's own change has no channel and is passed over.
    connect(m_channels, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* item, int) {
        const QVariant ch = item->data(0, kChannelRole);
        if (!ch.isValid()) return;
        m_model.SetEnabled(static_cast<std::size_t>(ch.toInt()),
                           item->checkState(0) == Qt::Checked);
        m_chart->update();
    });

    m_channels->setContextMenuPolicy(Qt::CustomContextMenu);
    m_channels->setToolTip(tr("Right-click a channel to draw it on another strip"));
    connect(m_channels, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        QTreeWidgetItem* item = m_channels->itemAt(at);
        const QVariant ch = item ? item->data(0, kChannelRole) : QVariant();
        if (!ch.isValid()) return;
        const auto c = static_cast<std::size_t>(ch.toInt());
        QMenu menu(this);
        menu.addSection(tr("Draw on the strip"));
        for (std::size_t g = 0; g < Groups().size(); ++g) {
            // The action keeps the channel's and the strip's indexes, not the tree item:
            // moveChannel() clears the tree, and the item clicked on is deleted with it.
            QAction* a =
                menu.addAction(Utf8(Groups()[g].Title), this, [this, c, g] { moveChannel(c, g); });
            a->setCheckable(true);
            a->setChecked(m_model.GroupOf(c) == g);
        }
        menu.exec(m_channels->viewport()->mapToGlobal(at));
    });

    m_chart = new StripChart(m_model, m_source.now, this);
    connect(m_chart, &StripChart::viewChanged, this, &ScopeWindow::viewMoved);

    m_counts = new QLabel(this);
    m_counts->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Long counts wrap rather than widen the window past the screen.
    m_counts->setWordWrap(true);
    m_status->setWordWrap(true);
    // With the width ignored, the text's own length has no say in the layout; the labels take the
    // width they are given and wrap within it.
    for (QLabel* l : {m_counts, m_status})
        l->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_messages = new QPlainTextEdit(this);
    m_messages->setReadOnly(true);
    // The box keeps as many lines as the model's own limit on messages and drops the oldest by
    // itself.
    m_messages->setMaximumBlockCount(static_cast<int>(PlotModel::kMaxMessages));
    m_messages->setPlaceholderText(tr("Lines that could not be plotted, and the connection's "
                                      "comings and goings, are listed here."));

    const QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    m_readings = new QPlainTextEdit(this);
    m_readings->setReadOnly(true);
    m_readings->setFont(fixed);
    m_readings->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_readings->setPlaceholderText(tr("Point at the charts and press A, then B: the values at "
                                      "both cursors and the statistics between them. Escape "
                                      "takes them away."));
    auto* copy = new QPushButton(tr("Copy"), this);
    copy->setToolTip(tr("Copy the readings as tab-separated text"));
    connect(copy, &QPushButton::clicked, this,
            [this] { QGuiApplication::clipboard()->setText(cursorText()); });
    auto* cursors = new QWidget(this);
    auto* cursorsLayout = new QHBoxLayout(cursors);
    cursorsLayout->setContentsMargins(0, 0, 0, 0);
    cursorsLayout->addWidget(m_readings, 1);
    cursorsLayout->addWidget(copy, 0, Qt::AlignTop);
    connect(m_chart, &StripChart::cursorsChanged, this, &ScopeWindow::showCursors);

    m_code = new QComboBox(this);
    m_code->addItem(tr("(none)"));
    // The item's text is for reading, its data is the bare command that measureResponses() looks
    // up. "(none)" has no data and so comes back as an empty code.
    for (const Drive& d : Drives())
        m_code->addItem(
            QStringLiteral("%1 %2 \u2192 %3").arg(Utf8(d.Command), Utf8(d.What), Utf8(d.Signal)),
            Utf8(d.Command));
    m_code->setToolTip(tr("The command whose markers are measured as step responses"));
    connect(m_code, &QComboBox::currentIndexChanged, this, [this](int index) {
        // The table and the overlay want room: a third of the height at least.
        const QList<int> sizes = m_split->sizes();
        const int total = sizes.value(0) + sizes.value(1);
        // With 900 pixels in all and 110 for the tabs, 110 is under 300, so the split becomes 540
        // and 360. Tabs already given a third or more keep the operator's size, and going back to
        // "(none)" moves nothing.
        if (index > 0 && sizes.value(1) < total / 3)
            m_split->setSizes({total * 3 / 5, total * 2 / 5});
        measureResponses();
    });
    m_responses = new QPlainTextEdit(this);
    m_responses->setReadOnly(true);
    m_responses->setFont(fixed);
    m_responses->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_overlay = new OverlayChart(this);
    auto* split = new QSplitter(Qt::Horizontal, this);
    split->addWidget(m_responses);
    split->addWidget(m_overlay);
    split->setSizes({480, 520});
    auto* responses = new QWidget(this);
    auto* responsesLayout = new QVBoxLayout(responses);
    responsesLayout->setContentsMargins(0, 0, 0, 0);
    responsesLayout->addWidget(m_code, 0, Qt::AlignLeft);
    responsesLayout->addWidget(split, 1);

    m_tabs = new QTabWidget(this);
    m_tabs->addTab(m_messages, tr("Messages"));
    // showCursors() brings this tab forward by its index, 1, so the order of these calls matters.
    m_tabs->addTab(cursors, tr("Cursors A-B"));
    m_tabs->addTab(responses, tr("Responses"));

    auto* right = m_split = new QSplitter(Qt::Vertical, this);
    right->addWidget(m_chart);
    right->addWidget(m_tabs);
    right->setStretchFactor(0, 1);
    right->setStretchFactor(1, 0);
    // The charts take what the tabs below do not need; a drag gives the tabs more.
    for (QPlainTextEdit* e : {m_messages, m_readings, m_responses})
        e->setMinimumHeight(40);
    m_tabs->setMinimumHeight(90);
    right->setSizes({10000, 110});

    auto* middle = new QHBoxLayout;
    middle->addWidget(m_channels);
    middle->addWidget(right, 1);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addLayout(middle, 1);
    layout->addWidget(m_counts);

    // The cursors go where the pointer is over the charts, whichever widget has the focus.
    for (const bool a : {true, false}) {
        auto* key = new QShortcut(QKeySequence(a ? Qt::Key_A : Qt::Key_B), this);
        connect(key, &QShortcut::activated, this, [this, a] { m_chart->placeCursor(a); });
    }
    auto* space = new QShortcut(QKeySequence(Qt::Key_Space), this);
    connect(space, &QShortcut::activated, this, [this] {
        // A recording has nothing to resume, so Space does nothing there, just as the Pause button
        // is disabled.
        if (m_source.inbox) setPaused(!m_model.Paused());
    });
    // Room on a 1366 x 768 screen for the frame and a panel.
    QSize size(1200, 700);
    // The margins leave space for the window frame: an available area of 1366 x 728 gives 1200 x
    // 680. Without a primary screen the full 1200 x 700 is used.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        size = size.boundedTo(screen->availableGeometry().size() - QSize(16, 48));
    resize(size);
}

// The tree is rebuilt rather than patched, because the row moves beneath another group and the
// rows' colours are asked for again from the model.
void ScopeWindow::moveChannel(std::size_t channel, std::size_t group) {
    m_model.SetGroup(channel, group);
    fillChannels();
    m_chart->update();
}

void ScopeWindow::fillChannels() {
    // Setting the check boxes below would otherwise raise itemChanged for each row, and its
    // handler would write the states straight back into the model and redraw the chart.
    const QSignalBlocker block(m_channels);
    m_channels->clear();
    const auto channels = Channels();
    for (std::size_t g = 0; g < Groups().size(); ++g) {
        auto* group = new QTreeWidgetItem(m_channels, {Utf8(Groups()[g].Title)});
        // The group's box is worked out from its children: ticked, empty or in between. It needs
        // no state of its own here.
        group->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable | Qt::ItemIsAutoTristate);
        QFont bold = group->font(0);
        bold.setBold(true);
        group->setFont(0, bold);
        for (std::size_t c = 0; c < channels.size(); ++c) {
            if (m_model.GroupOf(c) != g) continue;
            auto* item = new QTreeWidgetItem(group, {Utf8(channels[c].Code) + " " +
                                                     QString::fromStdString(channels[c].Caption)});
            item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
            item->setData(0, kChannelRole, static_cast<int>(c));
            item->setCheckState(0, m_model.Enabled(c) ? Qt::Checked : Qt::Unchecked);
            item->setForeground(0, StripChart::seriesColour(m_model, c));
        }
    }
    m_channels->expandAll();
}

// Lists the enabled channels at both cursors. The result is empty until both are set, so the Copy
// button then puts an empty text on the clipboard.
QString ScopeWindow::cursorText() const {
    const auto a = m_chart->cursorA(), b = m_chart->cursorB();
    if (!a || !b) return {};
    std::vector<std::size_t> shown;
    for (std::size_t c = 0; c < Channels().size(); ++c)
        if (m_model.Enabled(c)) shown.push_back(c);
    return QString::fromStdString(CursorText(m_model, *a, *b, shown));
}

// Follows the cursors as they are placed or taken away: the full table for two, a prompt for the
// missing one, nothing for none. Placing a cursor brings the tab forward; removing both leaves the
// current tab alone.
void ScopeWindow::showCursors() {
    const auto a = m_chart->cursorA(), b = m_chart->cursorB();
    if (a && b) {
        m_readings->setPlainText(cursorText());
    } else if (a || b) {
        m_readings->setPlainText(tr("%1 at %2 s: now B (or A) for the other")
                                     .arg(a ? "A" : "B")
                                     .arg(a ? *a : *b, 0, 'f', 6));
    } else {
        m_readings->clear();
    }
    if (a || b) m_tabs->setCurrentIndex(1);
}

// Measures the chosen command's responses and hands them to three places: the table, the notes
// beside the chart's markers and the overlay. It is called when the command, the view or the span
// changes and regularly while live, so the work that covers whole recordings is kept between calls
// in m_othersTable and the overlay, guarded by m_keptCode and m_keptVersions.
void ScopeWindow::measureResponses() {
    const QString code = m_code->currentData().toString();
    std::vector<std::pair<double, QString>> notes;
    if (code.isEmpty()) {
        m_responses->clear();
        m_chart->setMarkerNotes({});
        m_overlay->setRuns({}, {});
        // The overlay has just been emptied. Forgetting the code makes picking the same command
        // again count as a change, so the overlay is filled anew.
        m_keptCode.clear();
        return;
    }
    const std::string c = code.toStdString();
    // The dereference relies on DriveOf() knowing every command in the box; those are taken from
    // Drives().
    const Drive& drive = *DriveOf(c);
    // Those in view (the latest few hundred of them): the table, the numbers beside the markers
    // and the overlay stay quick however many commands a session holds.
    const auto [t0, t1] = m_model.View(m_source.now());
    const auto responses = Responses(m_model, c, t0, t1, kMostResponses);
    // The overlay and the other recordings' tables cover whole recordings, not the view: they
    // are measured again only when the command or a recording's records change.
    std::vector<std::uint64_t> versions{m_model.Version()};
    for (const auto& other : m_source.others)
        versions.push_back(other.second->Version());
    // Compares everything but the first version. If the kept ones are 41, 7 and the new ones 42,
    // 7, the overlay is measured again while the other recordings' table stays. The size check has
    // to come before std::equal: on the first call m_keptVersions is empty and has no second
    // element to start from.
    const bool sameOthers =
        code == m_keptCode && m_keptVersions.size() == versions.size() &&
        std::equal(versions.begin() + 1, versions.end(), m_keptVersions.begin() + 1);
    // front() is reached only when sameOthers holds, which implies that the kept list has as many
    // entries as the new one, at least one.
    if (!sameOthers || m_keptVersions.front() != versions.front()) {
        std::vector<std::pair<std::string, const PlotModel*>> models;
        // The file's name is passed along only when there are other recordings to tell it from.
        models.emplace_back(m_source.others.empty() ? std::string() : m_source.file.toStdString(),
                            &m_model);
        for (const auto& [name, model] : m_source.others)
            models.emplace_back(name.toStdString(), model);
        m_overlay->setRuns(Runs(models, c, kMostRuns), Utf8(drive.Unit));
    }
    if (!sameOthers) {
        m_othersTable.clear();
        for (const auto& [name, model] : m_source.others)
            m_othersTable +=
                "\n" + name.toStdString() + "\n" +
                FormatResponses(Responses(*model, c, -HUGE_VAL, HUGE_VAL, kMostResponses), drive,
                                false);
    }
    m_keptCode = code;
    m_keptVersions = std::move(versions);
    // Turns a metric that may be missing into text, empty when it is. A rise of 0.123 s and an
    // overshoot of 8.4 % without a settling time end up as the note "rise 0.123 s, OS 8 %".
    const auto one = [](const char* name, std::optional<double> v, const char* unit, int digits) {
        return v ? QStringLiteral("%1 %2%3")
                       .arg(QLatin1String(name))
                       .arg(*v, 0, 'f', digits)
                       .arg(QLatin1String(unit))
                 : QString();
    };
    for (const Response& r : responses) {
        QStringList parts;
        for (const QString& p :
             {one("rise", r.Metrics.Rise, " s", 3), one("OS", r.Metrics.Overshoot, " %", 0),
              one("settle", r.Metrics.Settling, " s", 2)})
            if (!p.isEmpty()) parts << p;
        // A response with none of the three metrics gets no note at all, rather than an empty one.
        if (!parts.isEmpty()) notes.emplace_back(r.Time, parts.join(QStringLiteral(", ")));
    }
    std::string table = FormatResponses(responses, drive, false);
    // File names head the tables only when several recordings are compared. The own table is fresh
    // on every call, the rest is the kept text.
    if (!m_source.others.empty())
        table = m_source.file.toStdString() + "\n" + table + m_othersTable;
    m_responses->setPlainText(QString::fromStdString(table));
    m_chart->setMarkerNotes(std::move(notes));
}

// Brings the window in line after the view has changed, by the chart's own signal or by "Show
// all". The origin is worked out again because the last connect and the last marker are looked up
// relative to the view's end.
void ScopeWindow::viewMoved() {
    showSpan();
    applyOrigin();
    // What is measured is what is in view.
    if (m_code->currentIndex() > 0) measureResponses();
    m_chart->update();
}

// Sets what the time axis counts from and its caption, by the index of the entry chosen in
// build(). Two of the choices depend on the view, so this is called again whenever the view moves
// and regularly while live.
void ScopeWindow::applyOrigin() {
    const auto view = m_model.View(m_source.now());
    switch (m_origin->currentIndex()) {
    case 1: {
        const auto& connects = m_model.ConsoleConnects();
        // The connect of the session in view: the last before the view's end.
        const auto it = std::upper_bound(connects.begin(), connects.end(), view.second);
        // With connects at 2 s and 50 s and a view ending at 40 s, upper_bound stops at 50 and the
        // one before it, 2, is taken. A view that ends before the first connect counts from 0. The
        // search needs the connects in ascending order.
        const double at = it == connects.begin() ? 0 : *std::prev(it);
        m_chart->setTimeOrigin(
            at, tr("time (s since the console connected at %1 s)").arg(at, 0, 'f', 3));
        break;
    }
    case 2: {
        // The search begins at the oldest time kept, not at the view's start, so a marker that
        // lies left of the view can still be the origin.
        const auto markers = m_model.MarkersIn(m_model.First(), view.second);
        const double at = markers.empty() ? 0 : markers.back().Time;
        const QString what =
            markers.empty() ? QString() : QString::fromStdString(markers.back().Label);
        m_chart->setTimeOrigin(
            at, tr("time (s since the last marker, %1 at %2 s)").arg(what).arg(at, 0, 'f', 3));
        break;
    }
    case 3:
        // The negative origin adds the start's wall time to the scope's times: a start at
        // 36,000,000 ms gives -36,000, and 5 s on the scope then counts as 36,005 s.
        m_chart->setTimeOrigin(-m_source.startWallMs / 1000.0, tr("time of day (the wall clock)"),
                               true);
        break;
    default:
        m_chart->setTimeOrigin(0, tr("time (s since the scope started)"));
        break;
    }
}

// Writes the view, or the stretch between the cursors, and returns an empty string on success or
// else the message to show. If a range is asked for without both cursors the view is written.
QString ScopeWindow::exportCsv(const QString& path, bool range) {
    auto [t0, t1] = m_model.View(m_source.now());
    // The cursors may have been placed in either order; minmax puts the earlier one in t0.
    if (range && m_chart->cursorA() && m_chart->cursorB())
        std::tie(t0, t1) = std::minmax(*m_chart->cursorA(), *m_chart->cursorB());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return tr("cannot write %1: %2").arg(path, file.errorString());
    const std::string csv = WideCsv(m_model, t0, t1);
    // A write may go no further than QFile's buffer, so a full disk can show up only at the flush;
    // both results are checked before success is reported.
    if (file.write(csv.data(), static_cast<qint64>(csv.size())) !=
            static_cast<qint64>(csv.size()) ||
        !file.flush())
        return tr("cannot write %1: %2").arg(path, file.errorString());
    return {};
}

// The chart exports what the model has in view, so for a range the model is paused, set to the
// stretch between the cursors, and put back afterwards. The error is held until then, so that a
// failed export restores the view too.
QString ScopeWindow::exportImage(const QString& path, bool range) {
    const auto a = m_chart->cursorA(), b = m_chart->cursorB();
    if (!range || !a || !b) return m_chart->exportImage(path);
    const bool wasPaused = m_model.Paused();
    const double span = m_model.Span();
    const auto before = m_model.View(m_source.now());
    m_model.Pause(m_source.now());
    m_model.SetView(std::min(*a, *b), std::max(*a, *b));
    const QString error = m_chart->exportImage(path);
    // Undone in turn: the ends of the view, the span, then Resume, and that only if the model was
    // running on entry. A pause the operator made stays in force.
    m_model.SetView(before.first, before.second);
    m_model.SetSpan(span);
    if (!wasPaused) m_model.Resume();
    m_chart->update();
    return error;
}

// The number comes from the export menu: 0 is the view as CSV, 1 is A to B as CSV, 2 is the view
// as an image, 3 is A to B as an image.
void ScopeWindow::exportAs(int what) {
    const bool range = what == 1 || what == 3, image = what >= 2;
    // Asked here because both export functions quietly fall back to the whole view when a cursor
    // is missing.
    if (range && !(m_chart->cursorA() && m_chart->cursorB())) {
        QMessageBox::information(this, windowTitle(),
                                 tr("Set both cursors first: point and press A, then B."));
        return;
    }
    const QString path = QFileDialog::getSaveFileName(
        this, tr("Export"), {}, image ? tr("Images (*.png *.svg)") : tr("CSV (*.csv)"));
    // An empty path means that the dialog was cancelled.
    if (path.isEmpty()) return;
    const QString error = image ? exportImage(path, range) : exportCsv(path, range);
    if (!error.isEmpty()) {
        QMessageBox::warning(this, windowTitle(), error);
    } else {
        m_model.Note("exported to " + path.toStdString());
    }
}

void ScopeWindow::showSpan() {
    // The box shows the span rounded; taking that back would cut the ends off the view.
    const QSignalBlocker block(m_span);
    // With two decimals a span of 12.3456 becomes 12.35, too far off for the 1e-9 check in the
    // box's handler to hold it back.
    m_span->setValue(m_model.Span());
}

QString ScopeWindow::closeQuestion() {
    return tr("a console is connected through this window: closing ends its link");
}

// Closes without asking. The flag is set first because closeEvent() reads it, both before putting
// the question and after the answer.
void ScopeWindow::closeNow() {
    m_closeNow = true;
    // While the question is open, the close it asks about goes ahead.
    if (m_asking) {
        m_asking->done(QMessageBox::Close);
        return;
    }
    close();
}

// Asks first when a console's link would end with the window. Cancel is the default button and
// keeps the window open. The question runs its own event loop, so frames go on meanwhile, and
// closeNow() can end it from there.
void ScopeWindow::closeEvent(QCloseEvent* event) {
    if (!m_closeNow && !m_asking && m_source.consoleRelayed && m_source.consoleRelayed()) {
        QMessageBox box(QMessageBox::Question, windowTitle(), closeQuestion(),
                        QMessageBox::Close | QMessageBox::Cancel, this);
        box.setDefaultButton(QMessageBox::Cancel);
        // Points to a local box, so it is valid only while exec() runs and is reset right after;
        // closeNow() goes by it to tell whether there is a box to end.
        m_asking = &box;
        const int answer = box.exec();
        m_asking = nullptr;
        if (answer != QMessageBox::Close && !m_closeNow) {
            event->ignore();
            return;
        }
    }
    event->accept();
}

// The one place where the button's text, "Show all" and the model's state are changed together.
// The labels are refreshed at once, since the next regular update may be several frames away.
void ScopeWindow::setPaused(bool paused) {
    if (paused) {
        m_model.Pause(m_source.now());
    } else {
        m_model.Resume();
    }
    m_pause->setText(paused ? tr("Resume") : tr("Pause"));
    m_showAll->setEnabled(paused);
    updateLabels();
    m_chart->update();
}

// Appends what has been added since the last call, going by running totals because the model
// discards old messages. With 100 held, 250 dropped and 200 already shown, the total is 350 and
// 150 are new: the box gets "(50 more messages not shown)" and then the 100 still held.
void ScopeWindow::showNewMessages() {
    const auto& messages = m_model.Messages();
    const std::uint64_t total = m_model.MessagesDropped() + messages.size();
    std::uint64_t fresh = total - m_shownMessages;
    QStringList lines;
    if (fresh > messages.size()) {
        lines << tr("(%1 more messages not shown)").arg(fresh - messages.size());
        fresh = messages.size();
    }
    for (std::size_t i = messages.size() - fresh; i < messages.size(); ++i)
        lines << QString::fromStdString(messages[i]);
    // One append a frame: the box lays itself out and scrolls once, not once a message.
    if (!lines.isEmpty()) m_messages->appendPlainText(lines.join(QLatin1Char('\n')));
    m_shownMessages = total;
}

void ScopeWindow::updateLabels() {
    QStringList status;
    if (m_source.inbox) {
        status << tr("listening on %1, vehicle at %2").arg(m_source.listening, m_source.vehicle);
        const auto& console = m_model.ConsolePeer();
        status << (console.empty() ? tr("no console")
                                   : tr("console %1").arg(QString::fromStdString(console)));
        if (m_source.recorder) {
            status << (m_recorderError.isEmpty() ? tr("recording to %1 (%2 rows)")
                                                       .arg(m_source.recordPath)
                                                       .arg(m_source.recorder->Rows())
                                                 : tr("recording stopped"));
        }
    } else {
        status << tr("recording %1").arg(m_source.file);
    }
    // Said only of a live session; a recording is paused from the moment it opens.
    if (m_model.Paused() && m_source.inbox) status << tr("paused");
    m_status->setText(status.join(QStringLiteral(" · ")));
    QString counts = SideCountsText("vehicle:", m_model.Counts(Side::Vehicle), true) +
                     QStringLiteral(" · ") +
                     SideCountsText("console:", m_model.Counts(Side::Console), false) +
                     QStringLiteral(" · %1 markers").arg(m_model.Markers().size());
    if (m_droppedForDisplay)
        counts += tr(" · %1 lines came too fast to plot").arg(m_droppedForDisplay);
    m_counts->setText(counts);
}

// One timer tick. New records go into the model before anything is listed, measured or drawn, so
// that the rest of the frame works on the same, current data.
void ScopeWindow::frame() {
    if (m_source.inbox) {
        // Take() fills m_taken and returns a count of lines left out, which adds up over the
        // session for the counts label. The loop adds whatever m_taken holds, so it counts on
        // Take() replacing the previous frame's records.
        m_droppedForDisplay += m_source.inbox->Take(m_taken);
        for (const Record& r : m_taken)
            m_model.Add(r);
    }
    // The first error is kept and ends the checking, so it is noted once and not on every frame.
    // updateLabels() goes by the same string to say that recording has stopped.
    if (m_source.recorder && m_recorderError.isEmpty()) {
        if (const std::string error = m_source.recorder->Error(); !error.empty()) {
            m_recorderError = QString::fromStdString(error);
            m_model.Note(error);
        }
    }
    showNewMessages();
    // The counts change with every line; read at a glance, they need no more than a few
    // updates a second, and each costs a text layout. Those of an opened recording never change.
    if (m_source.inbox ? ++m_frames % kFramesPerLabelUpdate == 0 : m_frames++ == 0) {
        updateLabels();
        // Live, what the cursors and the responses cover may still be coming in.
        if (m_source.inbox) {
            // A connect or marker that has just come in can become the new origin.
            applyOrigin();
            if (m_code->currentIndex() > 0) measureResponses();
            // The text is set directly rather than through showCursors(), which would pull the
            // operator back to the cursors' tab at every update.
            if (m_chart->cursorA() && m_chart->cursorB()) m_readings->setPlainText(cursorText());
        }
    }
    // A paused chart changes only when the operator moves it, which redraws it there and then.
    if (!m_model.Paused()) m_chart->update();
}

} // namespace poise::scope
