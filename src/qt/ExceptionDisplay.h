#pragma once
// The default exception display: every failure that leaves an event handler, or reaches the
// program's start, ends up here and nowhere else.
#include "platform/Text.h"

#include <QString>

class QEvent;
class QObject;
class QWidget;

#include <exception>
#include <functional>

namespace poise::qt {

// Shows one error and returns when the operator has acknowledged it. While it is open the
// event loop keeps running, so timer ticks go on and a further failure can show another.
class IMessagePresenter {
  public:
    virtual ~IMessagePresenter() = default;
    virtual void showError(const QString& caption, const QString& text) = 0;

    // Input the window still takes while a box is open (a stop): true when it has been taken.
    std::function<bool(const QObject*, const QEvent*)> takenByWindow;
    // A control the box must leave in view (停止, which still stops while the box is open).
    const QWidget* keepInView = nullptr;
};

// The message box with the stop icon and a single OK button. While it is open the other windows
// take no input but a stop (its letter, with or without Alt, or a click on 停止).
class MessageBoxPresenter final : public IMessagePresenter {
  public:
    void showError(const QString& caption, const QString& text) override;
};

class ExceptionDisplay {
  public:
    ExceptionDisplay(QString title, IMessagePresenter& presenter);
    ExceptionDisplay(const ExceptionDisplay&) = delete;
    ExceptionDisplay& operator=(const ExceptionDisplay&) = delete;

    // Shows the exception being handled; call only from inside a catch block.
    void showCurrentException();
    void show(const std::exception_ptr& error);
    void show(const Text& message);

    // True while a message is being shown, nested ones included.
    bool isOpen() const { return m_depth > 0; }
    const QString& title() const { return m_title; }

    // Ends whatever drag holds the pointer; the window registers it.
    void setCaptureCanceller(std::function<void()> cancel) { m_cancelCapture = std::move(cancel); }
    // The control a box leaves in view; the window registers it.
    void setKeepInView(const QWidget* control) { m_presenter.keepInView = control; }
    // What the window takes while a box is open; it registers it.
    void setStopFilter(std::function<bool(const QObject*, const QEvent*)> filter) {
        m_presenter.takenByWindow = std::move(filter);
    }

  private:
    QString m_title;
    IMessagePresenter& m_presenter;
    std::function<void()> m_cancelCapture;
    int m_depth = 0;
};

} // namespace poise::qt
