#pragma once
// What a screen reader learns of a control through the system's accessibility: the system's own
// object for it, with the name the layout gives it and, for the log, the role and value of a text.
#include <windows.h>

#include <functional>
#include <string>
#include <utility>

struct IAccessible;

namespace poise::win32 {

// The object a screen reader is given for the client area of `hwnd`, with one reference; none
// when the system cannot make its own object for the window. An empty `name` is no name. With a
// `value`, the window is a text whose value that gives; without, role, value and state are the
// system's.
IAccessible* NewAccessible(HWND hwnd, std::wstring name, std::function<std::wstring()> value = {});

// The answer to WM_GETOBJECT for the client area of `hwnd`, or 0 when none can be given (the
// window then passes the message on, and the system answers for a plain window).
LRESULT AnswerAccessibility(HWND hwnd, WPARAM wParam, std::wstring name,
                            std::function<std::wstring()> value = {});
// The same for our own text window, which no label names.
inline LRESULT AnswerAccessibility(HWND hwnd, WPARAM wParam, std::function<std::wstring()> value) {
    return AnswerAccessibility(hwnd, wParam, std::wstring(), std::move(value));
}

// From now on a screen reader hears `control` called `name`; the rest of what it learns is the
// system's own. For the life of the control.
void NameForScreenReader(HWND control, std::wstring name);

} // namespace poise::win32
