#pragma once
// What the window takes from the system: the application title, the user's number format and
// the application icon.
#include <windows.h>

#include <string>
#include <string_view>

namespace poise::win32 {

// The title rule over a program file's full path: "C:\Tools\POISE.EXE" gives "Poise".
std::wstring ApplicationTitle(std::wstring_view programFilePath);
// The same for this process's own program file.
std::wstring ApplicationTitle();

// A decimal separator as one byte of the code page; "." when it is not one byte.
char DecimalSeparator(std::wstring_view separator);
// The user's own, from the locale settings.
char UserDecimalSeparator();

// The application icon at the given size, painted from the core's picture. The caller owns it.
HICON CreateApplicationIcon(int size);

} // namespace poise::win32
