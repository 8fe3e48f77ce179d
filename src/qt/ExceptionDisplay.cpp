/*
 * Presents errors in a modal box and restores window activation and focus afterwards.
 * showCurrentException sorts the active exception into a message; show frees the pointer,
 * remembers window and focus and hands the text to the presenter, and MessageBoxPresenter blocks
 * in exec() until the box closes. That nested event loop can bring show in again, which is why
 * open messages are counted rather than flagged.
 */
#include "qt/ExceptionDisplay.h"

#include "KeyRules.h"
#include "platform/Exceptions.h"
#include "qt/TextCodec.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QMessageBox>
#include <QPointer>
#include <QWidget>

#include <exception>

namespace poise::qt {

namespace {

// A box that opens while the operator is typing would be closed unseen by the Enter already on
// its way; for its first moments it takes no keys.
class EarlyKeyGuard final : public QObject {
  public:
    explicit EarlyKeyGuard(const QWidget& box) : m_box(box) {
        m_opened.start();
        qApp->installEventFilter(this);
    }
    ~EarlyKeyGuard() override { qApp->removeEventFilter(this); }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        const QEvent::Type type = event->type();
        if (type != QEvent::KeyPress && type != QEvent::KeyRelease &&
            type != QEvent::ShortcutOverride)
            return false;
        // Past this time keys go through again, so the guard can stay installed until the box
        // closes.
        if (m_opened.elapsed() >= kMessageBoxDeafMs) return false;
        const auto* w = qobject_cast<const QWidget*>(watched);
        return w && (w == &m_box || m_box.isAncestorOf(w));
    }

  private:
    const QWidget& m_box;
    QElapsedTimer m_opened;
};

} // namespace

void MessageBoxPresenter::showError(const QString& caption, const QString& text) {
    // Owned by the active window, so a box opened from a box stays above it.
    QMessageBox box(QMessageBox::Critical, caption, text, QMessageBox::Ok,
                    QApplication::activeWindow());
    box.setTextFormat(Qt::PlainText);
    box.setWindowModality(Qt::ApplicationModal);
    // Declared after the box, so it is destroyed first and its reference to the box stays valid.
    const EarlyKeyGuard guard(box);
    box.exec();
}

ExceptionDisplay::ExceptionDisplay(QString title, IMessagePresenter& presenter)
    : m_title(std::move(title)), m_presenter(presenter) {}

void ExceptionDisplay::showCurrentException() {
    try {
        // Rethrows the exception in flight to sort it by type; with none active this ends in
        // std::terminate.
        throw;
    } catch (const Exception& e) {
        show(e.Message());
    } catch (const std::exception& e) {
        show(e.what());
    } catch (...) {
        show({});
    }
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
