// poise.exe: the operator console. It reads no arguments, environment or settings. Started from
// a console window, it closes with that console's Ctrl+C, Ctrl+Break or close (Console.cpp).
#include "win32/Console.h"
#include "win32/Win32Window.h"

#include <objbase.h>
#include <windows.h>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int showCommand) {
    // Positions and the font follow the screen's density (the layout scales itself).
    ::SetProcessDPIAware();
    const HRESULT com = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    poise::win32::ConsoleOptions options;
    options.showCommand = showCommand;
    options.shown = poise::win32::CloseWithTheConsole;
    poise::win32::RunConsole(options);
    if (SUCCEEDED(com)) ::CoUninitialize();
    ::ExitProcess(0);
}
