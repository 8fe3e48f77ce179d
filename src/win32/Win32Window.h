#pragma once
// The operator window on the Win32 API: one native control per row of the stored layout, the
// window model the handlers of TForm1 work through, and the one point where window messages
// reach them.
#include "BoxText.h"
#include "DispatchGuard.h"
#include "KeyRules.h"
#include "Layout.h"
#include "Scaling.h"
#include "WindowModel.h"
#include "platform/Socket.h"
#include "win32/ApplicationWindow.h"
#include "win32/ExceptionDisplay.h"

#include <windows.h>

#include <array>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace poise {
class TForm1;
}

namespace poise::win32 {

class LogWindow;
class Pad;

class Win32Window final : public IWindowModel {
  public:
    // A box shows at most this many characters of a text set by the program, the last of them
    // "…": the edit control slows down with the square of a line's length (a 64 KiB line, the
    // longest the link takes, costs seconds under Wine), and nobody reads further in a box 65
    // pixels wide. A box still gives back all of its bytes; the log keeps every line whole.
    static constexpr std::size_t kMostShown = 4096;

    explicit Win32Window(ExceptionDisplay& display,
                         HINSTANCE instance = ::GetModuleHandleW(nullptr));
    ~Win32Window() override;
    Win32Window(const Win32Window&) = delete;
    Win32Window& operator=(const Win32Window&) = delete;

    // Events reach `form` from now on; the window also hands it the user's number format.
    void Attach(TForm1& form);
    // No event reaches a form any more; call before the form goes.
    void Detach();
    // Runs one event of TForm1. What it throws goes to the exception display; false then, and
    // false when no form is attached.
    bool Dispatch(const std::function<void(TForm1&)>& event);

    // Shows the window as the process was asked to (SW_SHOWNORMAL, SW_SHOWMAXIMIZED, ...).
    void Show(int showCommand = SW_SHOWNORMAL);
    // Called once the window is closed and FormClose has run.
    void SetOnClosed(std::function<void()> closed) { onClosed_ = std::move(closed); }
    bool IsClosed() const { return hwnd_ == nullptr; }

    // One message of the thread's queue: the window's keyboard rules first, then the control's
    // own handling. The program's message loop and the tests both take this road.
    void ProcessMessage(MSG& msg);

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
    // presses are dropped. False once the window is to close.
    bool PumpWhileWaiting() override;

    HWND Handle() const { return hwnd_; }
    HWND ApplicationHandle() const { return application_.Handle(); }
    // The native control built for a component; null for those without a face.
    HWND Control(Cid id) const { return controls_[Index(id)]; }
    std::optional<Cid> ComponentOf(HWND control) const;
    Pad& PadControl() const { return *pad_; }
    LogWindow& Log() const { return *log_; }
    HFONT Font() const { return font_; }
    const LayoutScale& Scale() const { return scale_; }
    bool TimerRunning() const { return timerRunning_; }
    // The timer runs but is stopped while the window waits for the quiet link's socket.
    bool WaitingOnLink() const { return waitSocket_ != net::kNoSocket; }

  private:
    static std::size_t Index(Cid id) { return static_cast<std::size_t>(id); }
    static LRESULT CALLBACK WindowProc(HWND, UINT, WPARAM, LPARAM);
    LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam);

    void Build();
    HWND BuildComponent(const ComponentDef& def);
    void ConnectPad();
    void Close();
    // Where the window opens: at its stored place, moved into the work area of its screen.
    static ScreenRect Placement(const ScreenRect& stored);
    void DropQueuedInput();
    // A press or a typed character of the queue, given to the guard in its terms (a stop among
    // them is carried out). A key press other than Enter and Space is turned into its
    // characters first, which follow in the queue.
    void OfferToGuard(const MSG& msg);
    // What of the queue a held window does not deliver: every press but a close request.
    bool DropWhileHeld(const MSG& msg);
    bool StopThroughBox(const MSG& msg);
    void FlushLog() const;
    // A tick; one that read nothing on a quiet link stops the timer and waits on the socket,
    // whose first byte, close or error runs the next tick at once.
    void Tick();
    void WaitOnLink();
    // Ends the wait when what an event did to the link needs the ticks again.
    void RecheckLinkWait();
    void WakeFromLink();
    void StartTicking();
    void StopTicking();
    RECT Stored(const ComponentDef& def) const;

    // The keyboard rules the controls do not have by themselves (Keyboard.cpp).
    bool PreTranslate(const MSG& msg);
    bool HandleKeyDown(Cid focused, const MSG& msg);
    bool HandleCharacter(Cid focused, const MSG& msg, bool alt);
    bool RaiseTyped(Cid sender, std::wstring_view typed);
    void MoveFocus(Cid to);
    void Click(Cid button);

    std::wstring ShownText(Cid id) const;

    ExceptionDisplay& display_;
    HINSTANCE instance_;
    TForm1* form_ = nullptr;
    std::unique_ptr<DispatchGuard> guard_;
    bool closing_ = false;
    HWND hwnd_ = nullptr;
    HFONT font_ = nullptr;
    ApplicationWindow application_;
    LayoutScale scale_;
    std::array<HWND, kComponentCount> controls_{};
    std::array<BoxText<std::wstring>, kComponentCount> texts_{};
    std::unique_ptr<Pad> pad_;
    std::unique_ptr<LogWindow> log_;
    HWND savedFocus_ = nullptr;
    wchar_t pendingHighSurrogate_ = 0;
    int dispatching_ = 0;
    mutable std::vector<std::wstring> pendingLog_;
    bool timerRunning_ = false;
    bool ticking_ = false;
    net::SocketHandle waitSocket_ = net::kNoSocket;
    std::function<void()> onClosed_;
};

} // namespace poise::win32
