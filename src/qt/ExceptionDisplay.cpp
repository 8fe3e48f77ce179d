#include "qt/ExceptionDisplay.h"

#include "KeyRules.h"
#include "Scaling.h"
#include "platform/Exceptions.h"
#include "qt/TextCodec.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QEventLoop>
#include <QMessageBox>
#include <QPointer>
#include <QScreen>
#include <QWidget>

#include <exception>
#include <optional>

namespace poise::qt {

namespace {

bool isInput(QEvent::Type type) {
    switch (type) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::InputMethod:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::ContextMenu:
    case QEvent::Close:
        return true;
    default:
        return false;
    }
}

bool isKey(QEvent::Type type) {
    return type == QEvent::KeyPress || type == QEvent::KeyRelease ||
           type == QEvent::ShortcutOverride;
}

// The box's own rules for input while it is open: a stop goes to the window whatever it was
// meant for; the other windows take nothing from the operator; and for its first moments the
// box takes no keys, since a box that opens while the operator is typing would be closed unseen
// by the Enter already on its way.
class BoxInput final : public QObject {
  public:
    BoxInput(const QWidget& box, const IMessagePresenter& presenter)
        : m_box(box), m_presenter(presenter) {
        m_opened.start();
        qApp->installEventFilter(this);
    }
    ~BoxInput() override { qApp->removeEventFilter(this); }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        const QEvent::Type type = event->type();
        if (!isInput(type)) return false;
        if (m_presenter.takenByWindow && m_presenter.takenByWindow(watched, event)) return true;
        const auto* w = qobject_cast<const QWidget*>(watched);
        const bool inBox = w && (w == &m_box || m_box.isAncestorOf(w));
        if (inBox) return isKey(type) && m_opened.elapsed() < kMessageBoxDeafMs;
        // What the window system brings for another window; the program's own events (a close
        // on SIGTERM) go through.
        return w && event->spontaneous();
    }

  private:
    const QWidget& m_box;
    const IMessagePresenter& m_presenter;
    QElapsedTimer m_opened;
};

} // namespace

void MessageBoxPresenter::showError(const QString& caption, const QString& text) {
    // Owned by the active window, so a box opened from a box stays above it. The box keeps the
    // other windows from the operator itself, so that a stop still reaches the window.
    QMessageBox box(QMessageBox::Critical, caption, text, QMessageBox::Ok,
                    QApplication::activeWindow());
    box.setTextFormat(Qt::PlainText);
    box.setWindowModality(Qt::NonModal);
    const BoxInput input(box, *this);
    QEventLoop loop;
    QObject::connect(&box, &QDialog::finished, &loop, &QEventLoop::quit);
    box.show();
    if (keepInView && keepInView->isVisible()) {
        // Above 停止 where the screen has room, else below it.
        const QPoint stop = keepInView->mapToGlobal(QPoint(0, 0));
        const QRect frame = box.frameGeometry();
        const QScreen* screen = keepInView->screen();
        const ScreenRect to = KeepClearOf(
            ScreenRect{frame.left(), frame.top(), frame.left() + frame.width(),
                       frame.top() + frame.height()},
            ScreenRect{stop.x(), stop.y(), stop.x() + keepInView->width(),
                       stop.y() + keepInView->height()},
            screen ? std::optional<int>(screen->availableGeometry().top()) : std::nullopt);
        if (to.Left != frame.left() || to.Top != frame.top()) box.move(to.Left, to.Top);
    }
    box.activateWindow();
    loop.exec(QEventLoop::DialogExec);
}

ExceptionDisplay::ExceptionDisplay(QString title, IMessagePresenter& presenter)
    : m_title(std::move(title)), m_presenter(presenter) {}

void ExceptionDisplay::showCurrentException() {
    show(std::current_exception());
}

void ExceptionDisplay::show(const std::exception_ptr& error) {
    show(MessageOf(error));
}

void ExceptionDisplay::show(const Text& message) {
    if (QWidget* grabber = QWidget::mouseGrabber()) grabber->releaseMouse();
    if (m_cancelCapture) m_cancelCapture();

    // Either widget can be deleted while the box runs its event loop; its QPointer then turns
    // null.
    const QPointer<QWidget> window = QApplication::activeWindow();
    const QPointer<QWidget> focus = QApplication::focusWidget();
    ++m_depth;
    struct Leave {
        int& depth;
        // Counts down on an exception as well; isOpen() stays true until focus is restored.
        ~Leave() { --depth; }
    } leave{m_depth};
    m_presenter.showError(m_title, toDisplay(DisplayMessage(message)));
    if (window) window->activateWindow();
    if (focus) focus->setFocus(Qt::ActiveWindowFocusReason);
}

} // namespace poise::qt
