#pragma once
// What a screen reader learns of the log through the system's accessibility: a text whose value
// is the log's text, named as a standard control is, by the label just before it.
#include <windows.h>

#include <functional>
#include <string>

struct IAccessible;

namespace poise::win32 {

// The object a screen reader is given for the client area of `hwnd`, with one reference; none
// when the system cannot make its own object for the window.
IAccessible* NewTextAccessible(HWND hwnd, std::function<std::wstring()> value);

// The answer to WM_GETOBJECT for the client area of `hwnd`, or 0 when none can be given (the
// window then passes the message on, and the system answers for a plain window).
LRESULT AnswerAccessibility(HWND hwnd, WPARAM wParam, std::function<std::wstring()> value);

} // namespace poise::win32
