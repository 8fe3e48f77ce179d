#include "qt/ExceptionDisplay.h"

#include "platform/Exceptions.h"
#include "qt/TextCodec.h"

#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QWidget>

#include <exception>

namespace poise::qt {

void MessageBoxPresenter::showError(const QString& caption, const QString& text) {
    // Owned by the active window, so a box opened from a box stays above it.
    QMessageBox box(QMessageBox::Critical, caption, text, QMessageBox::Ok,
                    QApplication::activeWindow());
    box.setTextFormat(Qt::PlainText);
    box.setWindowModality(Qt::ApplicationModal);
    box.exec();
}

ExceptionDisplay::ExceptionDisplay(QString title, IMessagePresenter& presenter)
    : m_title(std::move(title)), m_presenter(presenter) {}

void ExceptionDisplay::showCurrentException() {
    try {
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

    const QPointer<QWidget> window = QApplication::activeWindow();
    const QPointer<QWidget> focus = QApplication::focusWidget();
    ++m_depth;
    struct Leave {
        int& depth;
        ~Leave() { --depth; }
    } leave{m_depth};
    m_presenter.showError(m_title, toDisplay(DisplayMessage(message)));
    if (window) window->activateWindow();
    if (focus) focus->setFocus(Qt::ActiveWindowFocusReason);
}

} // namespace poise::qt
