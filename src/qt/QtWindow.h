#pragma once
// The operator window on Qt Widgets: one widget per row of the stored layout, the window model
// the handlers of TForm1 work through, and the one point where widget events reach them.
#include "BoxText.h"
#include "DispatchGuard.h"
#include "Layout.h"
#include "Scaling.h"
#include "WindowModel.h"
#include "platform/Socket.h"
#include "qt/ExceptionDisplay.h"

#include <QString>
#include <QTimer>
#include <QWidget>

#include <array>
#include <functional>
#include <memory>

class QLineEdit;
class QKeyEvent;
class QPushButton;
class QSocketNotifier;

namespace poise {
class TForm1;
}

namespace poise::qt {

class LogView;
class PadFrame;

class QtWindow final : public QWidget, public IWindowModel {
    Q_OBJECT
  public:
    explicit QtWindow(ExceptionDisplay& display, QWidget* parent = nullptr);
    ~QtWindow() override;

    // Events reach `form` from now on; the window also hands it the user's number format.
    void attach(TForm1& form);
    // No event reaches a form any more; call before the form goes.
    void detach();
    // Runs one event of TForm1. What it throws goes to the exception display; false then, and
    // false when no form is attached.
    bool dispatch(const std::function<void(TForm1&)>& event);

    // IWindowModel
    std::optional<Cid> FindComponent(std::string_view name) const override;
    Text GetText(Cid box) const override;
    void SetText(Cid box, const Text& text) override;
    bool HasFocus(Cid box) const override;
    void SelectAll(Cid box) override;
    void RightAlign(Cid box) override;
    int Tag(Cid component) const override;
    void AppendLog(const Text& line) override;
    void AppendLogLines(std::span<const Text> lines) override;
    void SetPadCaption(const Text& caption) override;
    PadSize GetPadSize() const override;
    void SetTimerEnabled(bool enabled) override;
    // While a connect attempt waits: the window draws, takes a close request and a stop; other
    // presses are dropped. False once the window is closing.
    bool PumpWhileWaiting() override;

    // The widget built for a component; null for those without a face.
    QWidget* widget(Cid id) const { return m_widgets[index(id)]; }
    QLineEdit* box(Cid id) const;
    QPushButton* button(Cid id) const;
    LogView* log() const;
    PadFrame* pad() const;
    // Ticks while the poll timer is on and the link has something to read or send; a silent
    // link is waited on instead, and its next byte, close or error brings a tick at once.
    const QTimer& timer() const { return m_timer; }
    bool timerEnabled() const { return m_timerEnabled; }
    bool waitingOnLink() const;
    const LayoutScale& scale() const { return m_scale; }

  signals:
    // The window was closed and FormClose has run.
    void closed();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

  private:
    static std::size_t index(Cid id) { return static_cast<std::size_t>(id); }

    void build();
    QWidget* buildComponent(const ComponentDef& def);
    void connectEvents();
    void tick();
    // The link's socket while it is quiet, else none.
    net::SocketHandle waitSocket() const;
    void waitOnLink();
    void wakeFromLink();

  public:
    std::optional<Cid> componentOf(const QObject* object) const;

  private:
    // The keyboard rules the toolkit does not have by itself.
    bool handleKey(Cid focused, QKeyEvent* event);
    bool raiseTyped(Cid sender, const QString& typed);
    void moveFocus(Cid from, int step);
    void click(Cid button);

    ExceptionDisplay& m_display;
    TForm1* m_form = nullptr;
    std::unique_ptr<DispatchGuard> m_guard;
    bool m_closing = false;
    LayoutScale m_scale;
    std::array<QWidget*, kComponentCount> m_widgets{};
    std::array<BoxText<QString>, kComponentCount> m_texts{};
    QTimer m_timer;
    bool m_timerEnabled = false;
    std::unique_ptr<QSocketNotifier> m_linkNotifier;
};

} // namespace poise::qt
