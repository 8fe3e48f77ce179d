/*
 * Creates a window without extent that carries the task-bar button and passes activation and close
 * requests on to the main window. hwnd_ is set and cleared by the window procedure, at WM_NCCREATE
 * and WM_NCDESTROY, not by the constructor. Until SetMainWindow() has been called, a close request
 * is dropped and activation gets default handling.
 */
#include "win32/ApplicationWindow.h"

#include "win32/Platform.h"
#include "win32/WindowProc.h"

namespace poise::win32 {

namespace {
constexpr wchar_t kClassName[] = L"PoiseApplication";
} // namespace

ApplicationWindow::ApplicationWindow(const std::wstring& title, HINSTANCE instance) {
    WNDCLASSEXW wc = {};
    wc.cbSize = sizeof wc;
    // Registering the same class name twice fails, so a further object finds the class and skips
    // this.
    if (!::GetClassInfoExW(instance, kClassName, &wc)) {
        wc.lpfnWndProc = &ApplicationWindow::WindowProc;
        wc.hInstance = instance;
        wc.lpszClassName = kClassName;
        ::RegisterClassExW(&wc);
    }
    // No extent of its own: only its task-bar button is ever seen.
    const int x = ::GetSystemMetrics(SM_CXSCREEN) / 2, y = ::GetSystemMetrics(SM_CYSCREEN) / 2;
    ::CreateWindowExW(0, kClassName, title.c_str(),
                      WS_POPUP | WS_CAPTION | WS_CLIPSIBLINGS | WS_SYSMENU | WS_MINIMIZEBOX, x, y,
                      0, 0, nullptr, nullptr, instance, this);
    // WM_NCCREATE has already stored the handle during the call above; null here means that
    // creation failed.
    if (!hwnd_) return;
    icon_ = CreateApplicationIcon(::GetSystemMetrics(SM_CXICON));
    smallIcon_ = CreateApplicationIcon(::GetSystemMetrics(SM_CXSMICON));
    ::SendMessageW(hwnd_, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon_));
    ::SendMessageW(hwnd_, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(smallIcon_));
}

ApplicationWindow::~ApplicationWindow() {
    // The window goes before the icons it was given.
    if (hwnd_) ::DestroyWindow(hwnd_);
    if (icon_) ::DestroyIcon(icon_);
    if (smallIcon_) ::DestroyIcon(smallIcon_);
}

void ApplicationWindow::Show(int showCommand) {
    switch (showCommand) {
    case SW_MINIMIZE:
    case SW_SHOWMINIMIZED:
    case SW_SHOWMINNOACTIVE:
    case SW_FORCEMINIMIZE:
        ::ShowWindow(hwnd_, SW_SHOWMINNOACTIVE);
        break;
    default:
        ::ShowWindow(hwnd_, SW_SHOWNA);
        break;
    }
}

LRESULT CALLBACK ApplicationWindow::WindowProc(HWND hwnd, UINT message, WPARAM wParam,
                                               LPARAM lParam) {
    auto* self = ObjectOf<ApplicationWindow>(hwnd, message, lParam);
    // Messages such as WM_GETMINMAXINFO arrive before WM_NCCREATE, when no object is tied to the
    // window yet.
    if (!self) return ::DefWindowProcW(hwnd, message, wParam, lParam);
    if (message == WM_NCCREATE) self->hwnd_ = hwnd;
    return self->HandleMessage(message, wParam, lParam);
}

LRESULT ApplicationWindow::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_ACTIVATE:
        // The task-bar button was pressed: the operator means the window, or the box above it.
        if (LOWORD(wParam) != WA_INACTIVE && !HIWORD(wParam) && main_ && ::IsWindow(main_)) {
            ::SetActiveWindow(::GetLastActivePopup(main_));
            return 0;
        }
        break;
    // Returning 0 keeps the default handling from destroying this window, which goes only with its
    // object.
    case WM_CLOSE:
        // Closing the application closes its window, with all that the window's close does.
        if (main_ && ::IsWindow(main_)) ::PostMessageW(main_, WM_CLOSE, 0, 0);
        return 0;
    // The handle is cleared so that the destructor does not destroy the window again; the default
    // handling gets the saved copy.
    case WM_NCDESTROY: {
        HWND gone = hwnd_;
        hwnd_ = nullptr;
        return ::DefWindowProcW(gone, message, wParam, lParam);
    }
    default:
        break;
    }
    return ::DefWindowProcW(hwnd_, message, wParam, lParam);
}

} // namespace poise::win32
