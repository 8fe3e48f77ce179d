#include "win32/Console.h"

#include "Events.h"
#include "Unit1.h"
#include "win32/ExceptionDisplay.h"
#include "win32/Platform.h"
#include "win32/Win32Window.h"

#include <atomic>

namespace poise::win32 {

namespace {

std::atomic<HWND> g_consoleWindow{nullptr};

BOOL WINAPI OnConsoleEvent(DWORD event) {
    return CloseForConsoleEvent(event) ? TRUE : FALSE;
}

} // namespace

bool CloseForConsoleEvent(DWORD event) {
    switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
        if (HWND window = g_consoleWindow) ::PostMessageW(window, WM_CLOSE, 0, 0);
        // The system ends the process when a close event's handler returns; the program ends
        // itself (with 0) as soon as its window is closed, well before this wait is over.
        if (event == CTRL_CLOSE_EVENT) ::Sleep(4000);
        return true;
    default:
        return false;
    }
}

void CloseWithTheConsole(Win32Window& window) {
    g_consoleWindow = window.Handle();
    if (::AttachConsole(ATTACH_PARENT_PROCESS)) ::SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

int RunConsole(const ConsoleOptions& options) {
    MessageBoxPresenter messageBox;
    ExceptionDisplay display(options.title.empty() ? ApplicationTitle() : options.title,
                             options.presenter ? *options.presenter : messageBox);
    try {
        Win32Window window(display);
        TForm1 form(window, options.serial);
        window.Attach(form);
        struct Detach {
            Win32Window& window;
            ~Detach() { window.Detach(); }
        } detach{window};
        // A failure in the creation step is shown and creation goes on.
        window.Dispatch([](TForm1& f) { RaiseCreate(f); });
        window.SetOnClosed([] { ::PostQuitMessage(0); });
        window.Show(options.showCommand);
        if (options.shown) options.shown(window);
        MSG msg;
        while (::GetMessageW(&msg, nullptr, 0, 0) > 0)
            window.ProcessMessage(msg);
    } catch (...) {
        display.ShowCurrentException();
    }
    g_consoleWindow = nullptr;
    return 0;
}

} // namespace poise::win32
