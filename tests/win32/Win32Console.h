#pragma once
// The console under test on real Win32 controls (under Wine here, on Windows itself as well): the
// window with TForm1 over it, built and created as the program does, a stand-in for the modal
// message box, and real input through the system's input queue.
#include "Events.h"
#include "LoopbackPeer.h"
#include "Unit1.h"
#include "win32/ExceptionDisplay.h"
#include "win32/Pad.h"
#include "win32/TextCodec.h"
#include "win32/Win32Window.h"

#include <windows.h>

#include <chrono>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

namespace poise::win32test {

using namespace std::chrono_literals;

// Records what the display was asked to show. `whileOpen` runs while the "box" is up, as the
// real box's own message loop would run.
class RecordingPresenter final : public win32::IMessagePresenter {
  public:
    struct Shown {
        HWND owner;
        std::wstring caption;
        std::wstring text;
    };
    std::vector<Shown> shown;
    std::function<void()> whileOpen;

    void ShowError(HWND owner, const std::wstring& caption, const std::wstring& text) override;
};

// Runs the thread's messages through the window as the program's loop does, until `done` holds
// or the wait ends.
bool PumpUntil(win32::Win32Window& window, const std::function<bool()>& done,
               std::chrono::milliseconds wait = 5s);
// Runs what is waiting now, timers of the coming `span` included.
void PumpFor(win32::Win32Window& window, std::chrono::milliseconds span);

// A key with the modifiers held around it.
struct Key {
    WORD vk;
    bool shift = false, ctrl = false, alt = false;
};

// Real input, as a keyboard and a mouse give it. Each call returns once the window has taken
// all of it: a marker key after the input shows that everything before it has been handled.
class Input {
  public:
    explicit Input(win32::Win32Window& window) : window_(window) {}
    bool Press(Key key);
    bool Press(std::initializer_list<Key> keys);
    bool PressAll(const std::vector<Key>& keys);
    // Key down without its release (a held key repeats this).
    bool Down(WORD vk);
    bool Up(WORD vk);
    // Letters, digits, spaces and "/" typed one after another.
    bool Type(const std::string& text);
    // Mouse at a point of the screen; buttons pressed and released there.
    bool MoveTo(POINT screen);
    bool ButtonDown(DWORD downFlag, POINT screen);
    bool ButtonUp(DWORD upFlag, POINT screen);
    bool Click(HWND control);
    // The same given to the system's input queue without waiting for the window to take it, as
    // an operator does while a handler holds the window.
    static void Queue(std::initializer_list<Key> keys);
    static void QueueClick(HWND control);
    static void QueueClickAt(POINT screen);
    // The point of a control's client area, in screen coordinates.
    static POINT At(HWND control, int x, int y);

  private:
    bool Send(std::vector<INPUT> events);
    win32::Win32Window& window_;
};

struct Win32Console {
    RecordingPresenter presenter;
    win32::MessageBoxPresenter systemBox;
    // The stand-in, or the system's own message box.
    win32::IMessagePresenter& shows;
    win32::ExceptionDisplay display{L"Poise", shows};
    win32::Win32Window window{display};
    TForm1 form{window};
    Input input{window};

    explicit Win32Console(bool create = true, bool systemMessageBox = false);
    ~Win32Console();
    Win32Console(const Win32Console&) = delete;
    Win32Console& operator=(const Win32Console&) = delete;

    // Shown and active, with the keyboard focus in the window.
    bool ShowActive();
    HWND Control(Cid id) const { return window.Control(id); }
    HWND Handle() const { return window.Handle(); }
    // The component whose control has the focus, if any.
    std::optional<Cid> Focused() const;
    std::string FocusedName() const;
    bool Focus(Cid id);
    // What a control shows, as UTF-8.
    std::string Shown(Cid id) const;
    std::string LogText() const { return Shown(Cid::MemoReceive); }
    std::string LastLogLine() const;
    // The selection of a box or the log, as (start, end).
    std::pair<int, int> Selection(Cid id) const;
    // Points the window at the peer and connects as the reconnect button does.
    bool ConnectTo(test::LoopbackPeer& peer);
};

// A top-level window of this thread that takes the activation away from the console.
class OtherWindow {
  public:
    OtherWindow();
    ~OtherWindow();
    HWND Handle() const { return hwnd_; }
    bool Activate(win32::Win32Window& pumpThrough);

  private:
    HWND hwnd_ = nullptr;
};

// Runs once before the first test: the process follows the screen's density, as poise.exe does.
void PrepareProcess();

} // namespace poise::win32test
