#pragma once
// The program from start to end: creates the window and TForm1, runs the creation step, shows
// the window and runs the event loop until the window is closed. Always 0.
#include "MSCommLib_OCX.h"

#include <QString>

#include <functional>

namespace poise::qt {
class IMessagePresenter;
class QtWindow;
} // namespace poise::qt

namespace poise::app {

struct ConsoleOptions {
    // The application title; derived from the program file when empty.
    QString title;
    SerialDeviceFactory serial = ClosedPortDevice();
    // The modal message box when null.
    qt::IMessagePresenter* presenter = nullptr;
    // Called once the window is shown, before the event loop runs.
    std::function<void(qt::QtWindow&)> shown;
};

// Needs a QApplication. Returns 0 in every case, as the process exit code must be.
int runConsole(const ConsoleOptions& options = {});

} // namespace poise::app
