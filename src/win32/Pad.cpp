/*
 * Wraps one child window in an object and turns its mouse messages into callbacks. WindowProc
 * finds the object for a message and passes it to HandleMessage, which sends button messages to
 * Press and Release. These keep held_, the set of buttons down, which decides when the pointer is
 * captured and let go. A drag ends in Release once no button is left, or in OnCaptureLost when the
 * capture is taken away or CancelDrag is called.
 */
#include "win32/Pad.h"

#include "win32/WindowProc.h"

#include <windowsx.h>

namespace poise::win32 {

namespace {

constexpr wchar_t kClassName[] = L"PoisePad";
constexpr WPARAM kButtons = MK_LBUTTON | MK_RBUTTON | MK_MBUTTON;

void Register(HINSTANCE instance, WNDPROC proc) {
    WNDCLASSEXW wc = {};
    // Later pads reuse the class that the first one registered.
    if (::GetClassInfoExW(instance, kClassName, &wc)) return;
    wc.cbSize = sizeof wc;
    // The style lacks CS_DBLCLKS, so a quick second click arrives as a plain button-down and
    // starts a drag like the first.
    wc.lpfnWndProc = proc;
    wc.hInstance = instance;
    wc.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
    wc.hbrBackground = ::GetSysColorBrush(COLOR_BTNFACE);
    wc.lpszClassName = kClassName;
    ::RegisterClassExW(&wc);
}

ShiftState ShiftOf(WPARAM wParam) {
    ShiftState s;
    s.Shift = wParam & MK_SHIFT;
    s.Ctrl = wParam & MK_CONTROL;
    // Mouse messages carry no flag for Alt, so it is read from the keyboard state.
    s.Alt = ::GetKeyState(VK_MENU) < 0;
    s.Left = wParam & MK_LBUTTON;
    s.Right = wParam & MK_RBUTTON;
    s.Middle = wParam & MK_MBUTTON;
    return s;
}

WPARAM FlagOf(MouseButton b) {
    switch (b) {
    case MouseButton::Left:
        return MK_LBUTTON;
    case MouseButton::Right:
        return MK_RBUTTON;
    case MouseButton::Middle:
        return MK_MBUTTON;
    }
    return 0;
}

void Line(HDC dc, int x0, int y0, int x1, int y1) {
    ::MoveToEx(dc, x0, y0, nullptr);
    ::LineTo(dc, x1, y1);
}

} // namespace

// hwnd_ is not taken from the creation call's result: WindowProc sets it at WM_NCCREATE, while
// that call is still running. If creation fails it is null.
Pad::Pad(HWND parent, const RECT& r, HFONT font, HINSTANCE instance) : font_(font) {
    Register(instance, &Pad::WindowProc);
    ::CreateWindowExW(0, kClassName, L"", WS_CHILD | WS_VISIBLE, r.left, r.top, r.right - r.left,
                      r.bottom - r.top, parent, nullptr, instance, this);
}

Pad::~Pad() {
    // The parent may have destroyed the window already; WM_NCDESTROY has then set hwnd_ to null
    // and nothing is left to do.
    if (hwnd_ && ::IsWindow(hwnd_)) {
        ::SetWindowLongPtrW(hwnd_, GWLP_USERDATA, 0);
        ::DestroyWindow(hwnd_);
    }
}

LRESULT CALLBACK Pad::WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* self = ObjectOf<Pad>(hwnd, message, lParam);
    if (!self) return ::DefWindowProcW(hwnd, message, wParam, lParam);
    // Must come before HandleMessage, which passes hwnd_ on to DefWindowProcW.
    if (message == WM_NCCREATE) self->hwnd_ = hwnd;
    return self->HandleMessage(message, wParam, lParam);
}

void Pad::SetCaption(std::wstring caption) {
    // An unchanged caption costs no repaint. A new one needs the background erased, because Paint
    // draws the text transparently and the old letters would show through.
    if (caption == caption_) return;
    caption_ = std::move(caption);
    ::InvalidateRect(hwnd_, nullptr, TRUE);
}

void Pad::CancelDrag() {
    // With no drag on, nothing is reported, so the window can call this at every deactivation.
    if (!held_) return;
    held_ = 0; // before the release, so that its WM_CAPTURECHANGED is not taken for a loss
    if (::GetCapture() == hwnd_) ::ReleaseCapture();
    if (OnCaptureLost) OnCaptureLost();
}

void Pad::Press(MouseButton button, WPARAM wParam, LPARAM lParam) {
    held_ |= FlagOf(button);
    if (::GetCapture() != hwnd_) ::SetCapture(hwnd_);
    if (OnPress) OnPress(button, ShiftOf(wParam), GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
}

void Pad::Release(MouseButton button, WPARAM wParam, LPARAM lParam) {
    // The message's flags name the buttons still down. With left and right held (1 | 2 = 3),
    // releasing left leaves 2 and the capture stays; releasing right leaves 0 and frees it.
    held_ = wParam & kButtons;
    if (!held_ && ::GetCapture() == hwnd_) ::ReleaseCapture();
    if (OnRelease) OnRelease(button, ShiftOf(wParam), GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
}

LRESULT Pad::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_LBUTTONDOWN:
        Press(MouseButton::Left, wParam, lParam);
        return 0;
    case WM_RBUTTONDOWN:
        Press(MouseButton::Right, wParam, lParam);
        return 0;
    case WM_MBUTTONDOWN:
        Press(MouseButton::Middle, wParam, lParam);
        return 0;
    case WM_LBUTTONUP:
        Release(MouseButton::Left, wParam, lParam);
        return 0;
    case WM_RBUTTONUP:
        Release(MouseButton::Right, wParam, lParam);
        return 0;
    case WM_MBUTTONUP:
        Release(MouseButton::Middle, wParam, lParam);
        return 0;
    case WM_MOUSEMOVE:
        // Moves are reported with no button down too. The coordinates are signed: during a capture
        // the pointer can be left of the pad, and a low word of 0xFFFB means -5.
        if (OnMove) OnMove(ShiftOf(wParam), GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
        return 0;
    case WM_CAPTURECHANGED:
        // Another window took the pointer: the release will not come here.
        if (held_) {
            // Cleared before the callback, so that IsDragging is already false inside it.
            held_ = 0;
            if (OnCaptureLost) OnCaptureLost();
        }
        return 0;
    case WM_CANCELMODE:
        CancelDrag();
        // Goes on to the default handling, which the system expects for this message.
        break;
    case WM_CONTEXTMENU:
        return 0; // the right button drags like the others
    case WM_PAINT:
        Paint();
        return 0;
    case WM_NCDESTROY: {
        // Default handling still needs the handle after the member has been cleared.
        HWND gone = hwnd_;
        hwnd_ = nullptr;
        return ::DefWindowProcW(gone, message, wParam, lParam);
    }
    default:
        break;
    }
    return ::DefWindowProcW(hwnd_, message, wParam, lParam);
}

void Pad::Paint() {
    PAINTSTRUCT ps;
    HDC dc = ::BeginPaint(hwnd_, &ps);
    RECT r;
    ::GetClientRect(hwnd_, &r);
    HPEN light = ::CreatePen(PS_SOLID, 1, ::GetSysColor(COLOR_BTNHIGHLIGHT));
    HPEN shadow = ::CreatePen(PS_SOLID, 1, ::GetSysColor(COLOR_BTNSHADOW));
    // Kept to be selected again at the end, since a pen must be out of the device context before
    // it is deleted.
    const HGDIOBJ oldPen = ::SelectObject(dc, light);
    // LineTo leaves out its end point, hence the + 1 on the horizontal lines. With a client width
    // of 100 and inset 0, rt is 99 and the line to 100 paints 0 to 99; with inset 1 it paints 1 to
    // 98. The end points the vertical lines leave out are painted by the horizontal ones that
    // follow.
    const auto bevel = [&](int inset, HPEN topLeft, HPEN bottomRight) {
        const int l = r.left + inset, t = r.top + inset;
        const int rt = r.right - 1 - inset, b = r.bottom - 1 - inset;
        ::SelectObject(dc, topLeft);
        Line(dc, l, b, l, t);
        Line(dc, l, t, rt + 1, t);
        ::SelectObject(dc, bottomRight);
        Line(dc, rt, t + 1, rt, b);
        Line(dc, l, b, rt + 1, b);
    };
    bevel(0, light, shadow); // raised outer bevel
    bevel(1, shadow, light); // lowered inner bevel
    ::SelectObject(dc, oldPen);
    ::DeleteObject(light);
    ::DeleteObject(shadow);

    const HGDIOBJ oldFont = ::SelectObject(dc, font_);
    ::SetBkMode(dc, TRANSPARENT);
    ::SetTextColor(dc, ::GetSysColor(COLOR_BTNTEXT));
    ::DrawTextW(dc, caption_.c_str(), static_cast<int>(caption_.size()), &r,
                DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    ::SelectObject(dc, oldFont);
    ::EndPaint(hwnd_, &ps);
}

} // namespace poise::win32
