#pragma once
// The default exception display: every failure that leaves an event handler, or reaches the
// program's start, ends up here and nowhere else.
#include "KeyRules.h"
#include "platform/Text.h"

#include <windows.h>

#include <chrono>
#include <exception>
#include <functional>
#include <string>

namespace poise::win32 {

// Shows one error and returns when the operator has acknowledged it. While it is open the
// thread's messages keep flowing, so timer ticks go on and a further failure can show another.
class IMessagePresenter {
  public:
    virtual ~IMessagePresenter() = default;
    virtual void ShowError(HWND owner, const std::wstring& caption, const std::wstring& text) = 0;

    // While a box is open the window takes no input but a stop: true when it has taken it.
    std::function<bool(const MSG&)> TakenByWindow;
    HWND Window = nullptr;
    // A control the box must leave in view (停止, which still stops while the box is open).
    HWND KeepInView = nullptr;
};

// The system's message box: stop icon, one OK button, modal to its owner. The window stays
// enabled under it, so that a click on 停止 can reach it, and takes nothing from the operator but
// a stop (TakenByWindow); the box takes its letter too. For its first half second it takes no
// other keys, so that a key already on its way (an Enter typed into a box) cannot
// close it unseen. Ctrl+C copies its text, as the system's own box does where it can.
class MessageBoxPresenter final : public IMessagePresenter {
  public:
    static constexpr std::chrono::milliseconds kDeafAtFirst{kMessageBoxDeafMs};
    void ShowError(HWND owner, const std::wstring& caption, const std::wstring& text) override;
    // What Ctrl+C puts on the clipboard for a box with this caption, text and button.
    static std::wstring ClipboardText(const std::wstring& caption, const std::wstring& text,
                                      const std::wstring& button);
};

class ExceptionDisplay {
  public:
    ExceptionDisplay(std::wstring title, IMessagePresenter& presenter);
    ExceptionDisplay(const ExceptionDisplay&) = delete;
    ExceptionDisplay& operator=(const ExceptionDisplay&) = delete;

    // Shows the exception being handled; call only from inside a catch block.
    void ShowCurrentException();
    void Show(const std::exception_ptr& error);
    void Show(const Text& message);

    // True while a message is being shown, nested ones included.
    bool IsOpen() const { return depth_ > 0; }
    const std::wstring& Title() const { return title_; }

    // The window a box belongs to when none of the application's windows is active.
    void SetOwner(HWND owner) {
        owner_ = owner;
        presenter_.Window = owner;
    }
    // The control a box leaves in view; the window registers it.
    void SetKeepInView(HWND control) { presenter_.KeepInView = control; }
    // What the window takes while a box is open; it registers it.
    void SetStopFilter(std::function<bool(const MSG&)> filter) {
        presenter_.TakenByWindow = std::move(filter);
    }

  private:
    std::wstring title_;
    IMessagePresenter& presenter_;
    HWND owner_ = nullptr;
    int depth_ = 0;
};

} // namespace poise::win32
