// poise.exe: the operator console. It reads no arguments, environment or settings. Started from
// a console window, Ctrl+C, Ctrl+Break and closing that console close the window as its close
// button would, so FormClose runs and the exit code stays 0.
#include "win32/Console.h"
#include "win32/Win32Window.h"

#include <objbase.h>
#include <windows.h>

namespace {

HWND g_window = nullptr;

BOOL WINAPI OnConsoleEvent(DWORD event) {
    switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
        if (g_window) ::PostMessageW(g_window, WM_CLOSE, 0, 0);
        // The system ends the process when a close event's handler returns; the program ends
        // itself (with 0) as soon as its window is closed, well before this wait is over.
        if (event == CTRL_CLOSE_EVENT) ::Sleep(4000);
        return TRUE;
    default:
        return FALSE;
    }
}

void CloseWithTheConsole(poise::win32::Win32Window& window) {
    if (!::AttachConsole(ATTACH_PARENT_PROCESS)) return;
    g_window = window.Handle();
    ::SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

} // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int showCommand) {
    // Positions and the font follow the screen's density (the layout scales itself).
    ::SetProcessDPIAware();
    const HRESULT com = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    poise::win32::ConsoleOptions options;
    options.showCommand = showCommand;
    options.shown = CloseWithTheConsole;
    poise::win32::RunConsole(options);
    g_window = nullptr;
    if (SUCCEEDED(com)) ::CoUninitialize();
    ::ExitProcess(0);
}
