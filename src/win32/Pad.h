#pragma once
// The mouse pad: a window class of our own with a raised outer and a lowered inner bevel and a
// centred caption. It captures the pointer for every mouse button, reports presses, moves and
// releases in its own pixels, and the end of a drag that lost the pointer without a release.
#include "Events.h"

#include <windows.h>

#include <functional>
#include <string>

namespace poise::win32 {

class Pad {
  public:
    std::function<void(MouseButton, ShiftState, int x, int y)> OnPress;
    std::function<void(ShiftState, int x, int y)> OnMove;
    std::function<void(MouseButton, ShiftState, int x, int y)> OnRelease;
    std::function<void()> OnCaptureLost;

    // The child window at `bounds` of `parent`; one per window.
    Pad(HWND parent, const RECT& bounds, HFONT font, HINSTANCE instance);
    ~Pad();
    Pad(const Pad&) = delete;
    Pad& operator=(const Pad&) = delete;

    HWND Handle() const { return hwnd_; }
    void SetCaption(std::wstring caption);
    const std::wstring& Caption() const { return caption_; }
    bool IsDragging() const { return held_ != 0; }
    // Ends a drag without its release; reports OnCaptureLost when one was on.
    void CancelDrag();

  private:
    static LRESULT CALLBACK WindowProc(HWND, UINT, WPARAM, LPARAM);
    LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam);
    void Paint();
    void Press(MouseButton button, WPARAM wParam, LPARAM lParam);
    void Release(MouseButton button, WPARAM wParam, LPARAM lParam);

    HWND hwnd_ = nullptr;
    HFONT font_;
    std::wstring caption_;
    WPARAM held_ = 0; // MK_LBUTTON, MK_RBUTTON, MK_MBUTTON while a drag is on
};

} // namespace poise::win32
