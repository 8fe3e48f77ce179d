#pragma once
// The application's own window, as the platform's application object keeps one: never seen
// itself, it owns the operator window and carries the task-bar button with the application's
// title and icon, so that the operator window's caption stays "Form1" with no icon in it.
#include <windows.h>

#include <string>

namespace poise::win32 {

class ApplicationWindow {
  public:
    ApplicationWindow(const std::wstring& title, HINSTANCE instance);
    ~ApplicationWindow();
    ApplicationWindow(const ApplicationWindow&) = delete;
    ApplicationWindow& operator=(const ApplicationWindow&) = delete;

    HWND Handle() const { return hwnd_; }
    // The window that takes the activation and the close meant for the application.
    void SetMainWindow(HWND main) { main_ = main; }
    // Shows the task-bar button; a request to start minimised minimises the application.
    void Show(int showCommand);

  private:
    static LRESULT CALLBACK WindowProc(HWND, UINT, WPARAM, LPARAM);
    LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam);

    HWND hwnd_ = nullptr;
    HWND main_ = nullptr;
    HICON icon_ = nullptr;
    HICON smallIcon_ = nullptr;
};

} // namespace poise::win32
