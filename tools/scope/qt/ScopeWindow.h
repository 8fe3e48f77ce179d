#pragma once
// The scope's window: the channel picker on the left, the charts, a status line with the link
// and the counts of lines that were not plotted; below the charts the messages that name them,
// the cursors' readings, and the responses at a drive command's markers with their overlay. A
// frame timer (30 a second) takes what the relay delivered into the model and draws.
#include "Inbox.h"
#include "PlotModel.h"
#include "Recorder.h"

#include <QTimer>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class QDoubleSpinBox;
class QLabel;
class QLineEdit;
class QMessageBox;
class QPlainTextEdit;
class QPushButton;
class QComboBox;
class QTabWidget;
class QSplitter;

namespace poise::scope {
class OverlayChart;
}
class QTreeWidget;
class QTreeWidgetItem;

namespace poise::scope {

class StripChart;

struct ScopeSource {
    Inbox* inbox = nullptr;       // live records; none for a recording opened from a file
    Recorder* recorder = nullptr; // where they are written, if anywhere
    QString recordPath;
    QString listening;           // "127.0.0.1:8091"
    QString vehicle;             // "127.0.0.1:8090"
    QString file;                // the recording shown, when not live
    std::function<double()> now; // seconds on the records' clock
    // Whether a console's link runs through this window now; closing then asks first.
    std::function<bool()> consoleRelayed;
    // The local wall-clock time of the records' zero, in ms since 1970 as local time; 0 when
    // unknown (a file).
    qint64 startWallMs = 0;
    // More recordings opened beside the one shown, by name: their responses are overlaid.
    std::vector<std::pair<QString, const PlotModel*>> others;
};

class ScopeWindow final : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kFrameMs = 33;
    static constexpr int kFramesPerLabelUpdate = 8;
    static constexpr std::size_t kMostResponses = 300; // measured in view
    static constexpr std::size_t kMostRuns = 12;       // overlaid from each recording

    ScopeWindow(PlotModel& model, ScopeSource source, QWidget* parent = nullptr);

    StripChart* chart() const { return m_chart; }
    QTreeWidget* channels() const { return m_channels; }
    QPushButton* pauseButton() const { return m_pause; }
    QLabel* statusLabel() const { return m_status; }
    QLabel* countsLabel() const { return m_counts; }
    QPlainTextEdit* messages() const { return m_messages; }
    QMessageBox* closeQuestionBox() const { return m_asking; }
    QPlainTextEdit* cursorReadings() const { return m_readings; }
    QPlainTextEdit* responsesTable() const { return m_responses; }
    QComboBox* responsesCode() const { return m_code; }
    OverlayChart* overlay() const { return m_overlay; }
    QComboBox* timeOrigin() const { return m_origin; }
    QLineEdit* markerFilter() const { return m_filter; }
    // The cursors' readings as copied: what the A-B tab shows.
    QString cursorText() const;
    // The view, or the A-B range when both cursors are set and `range` asks for it, as a wide
    // CSV; the error, or empty.
    QString exportCsv(const QString& path, bool range);
    // Draws a channel on another group's strip (the channel list's menu does it too).
    void moveChannel(std::size_t channel, std::size_t group);
    // The charts from cursor A to B (or as they are, without both) as PNG or SVG; the error, or
    // empty. The view is as it was afterwards.
    QString exportImage(const QString& path, bool range);
    // Measures the responses at the chosen command's markers again.
    void measureResponses();

    // Takes what waits in the inbox into the model and draws; the frame timer calls it.
    void frame();
    void setPaused(bool paused);
    // Closes without asking (a signal to end, say).
    void closeNow();
    static QString closeQuestion();

  protected:
    void closeEvent(QCloseEvent* event) override;

  private:
    void build();
    void fillChannels();
    void updateLabels();
    void showNewMessages();
    void showSpan();
    void showCursors();
    void applyOrigin();
    void viewMoved();
    void exportAs(int what);

    PlotModel& m_model;
    ScopeSource m_source;
    QTimer m_timer;
    std::vector<Record> m_taken;
    std::uint64_t m_frames = 0;
    std::uint64_t m_shownMessages = 0; // messages the model has had so far that were shown
    std::uint64_t m_droppedForDisplay = 0;
    QString m_recorderError;
    bool m_closeNow = false;
    QMessageBox* m_asking = nullptr; // the close question, while it is open

    StripChart* m_chart = nullptr;
    QTreeWidget* m_channels = nullptr;
    QPushButton* m_pause = nullptr;
    QPushButton* m_showAll = nullptr;
    QDoubleSpinBox* m_span = nullptr;
    QLabel* m_status = nullptr;
    QLabel* m_counts = nullptr;
    QPlainTextEdit* m_messages = nullptr;
    QTabWidget* m_tabs = nullptr;
    QSplitter* m_split = nullptr;
    QPlainTextEdit* m_readings = nullptr;
    QPlainTextEdit* m_responses = nullptr;
    QComboBox* m_code = nullptr;
    OverlayChart* m_overlay = nullptr;
    QComboBox* m_origin = nullptr;
    QLineEdit* m_filter = nullptr;

    // What the last measure found that does not depend on the view, and for what: the command
    // and the version of each recording's records (the one shown first).
    QString m_keptCode;
    std::vector<std::uint64_t> m_keptVersions;
    std::string m_othersTable;
};

} // namespace poise::scope
