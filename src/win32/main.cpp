// poise.exe: the operator console. Without arguments it opens the window and reads no
// environment or settings. Started from a console window, it closes with that console's Ctrl+C,
// Ctrl+Break or close (Console.cpp).
#include "CommandLine.h"
#include "win32/Console.h"
#include "win32/Win32Window.h"

#include <objbase.h>
#include <windows.h>

#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace {

// A window program has no console of its own: the text goes to the handle it was started with
// (a pipe or a file), else to the console it was started from, else into a message box.
void Print(const poise::ConsoleCommand& command) {
    const bool error = command.exitCode != 0;
    std::string text;
    for (const char c : command.text)
        text += c == '\n' ? std::string("\r\n") : std::string(1, c);
    HANDLE out = ::GetStdHandle(error ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE);
    bool opened = false;
    if ((out == nullptr || out == INVALID_HANDLE_VALUE) && ::AttachConsole(ATTACH_PARENT_PROCESS)) {
        out = ::CreateFileW(L"CONOUT$", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, 0, nullptr);
        opened = out != INVALID_HANDLE_VALUE;
    }
    DWORD written = 0;
    const bool wrote =
        out != nullptr && out != INVALID_HANDLE_VALUE &&
        ::WriteFile(out, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) &&
        written == text.size();
    if (opened) ::CloseHandle(out);
    if (!wrote)
        ::MessageBoxA(nullptr, command.text.c_str(), "poise",
                      MB_OK | (error ? MB_ICONERROR : MB_ICONINFORMATION));
}

} // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int showCommand) {
    const poise::ConsoleCommand command = poise::ParseConsoleArguments(
        std::vector<std::string_view>(__argv + (__argc > 0 ? 1 : 0), __argv + __argc));
    if (command.kind != poise::ConsoleCommand::Run) {
        Print(command);
        ::ExitProcess(static_cast<UINT>(command.exitCode));
    }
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
