#pragma once
// The program from start to end: creates the window and TForm1, runs the creation step, shows
// the window and runs the message loop until the window is closed. Always 0.
#include "MSCommLib_OCX.h"

#include <windows.h>

#include <functional>
#include <string>

namespace poise::win32 {

class IMessagePresenter;
class Win32Window;

struct ConsoleOptions {
    // The application title; derived from the program file when empty.
    std::wstring title;
    SerialDeviceFactory serial = ClosedPortDevice();
    // The system's message box when null.
    IMessagePresenter* presenter = nullptr;
    // How the process was asked to show its window.
    int showCommand = SW_SHOWNORMAL;
    // Called once the window is shown, before the message loop runs.
    std::function<void(Win32Window&)> shown;
};

// Returns 0 in every case, as the process exit code must be.
int RunConsole(const ConsoleOptions& options = {});

// Started from a console window, Ctrl+C, Ctrl+Break and the closing of that console close
// `window` as its close button would, so FormClose runs and the exit code stays 0.
void CloseWithTheConsole(Win32Window& window);
// What the console's events do (they come on a thread of their own); false for those left to
// the system.
bool CloseForConsoleEvent(DWORD event);

} // namespace poise::win32
