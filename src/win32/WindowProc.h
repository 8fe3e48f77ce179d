#pragma once
// Our window classes keep the object a window stands for with the window itself, from its first
// message on: CreateWindowEx is handed the object, and every message then goes to it.
#include <windows.h>

namespace poise::win32 {

// The object of `hwnd`, or none before its first message.
template <class T> T* ObjectOf(HWND hwnd, UINT message, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        auto* created = static_cast<T*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
        ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(created));
        return created;
    }
    return reinterpret_cast<T*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA));
}

} // namespace poise::win32
