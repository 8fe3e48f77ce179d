/*
 * Builds the window and then the form that works on it, attaches the two, runs the creation step
 * and blocks in the event loop until the window's closed signal quits it. The exception display
 * comes first, outside the try block, so it outlives both and can show whatever escapes them. Such
 * a failure still returns 0.
 */
#include "app/Console.h"

#include "Events.h"
#include "Unit1.h"
#include "qt/ExceptionDisplay.h"
#include "qt/Icon.h"
#include "qt/Platform.h"
#include "qt/QtWindow.h"

#include <QApplication>

#include <memory>

namespace poise::app {

int runConsole(const ConsoleOptions& options) {
    QApplication::setWindowIcon(qt::applicationIcon());
    qt::MessageBoxPresenter messageBox;
    qt::ExceptionDisplay display(options.title.isEmpty()
                                     ? qt::applicationTitle(QCoreApplication::applicationFilePath())
                                     : options.title,
                                 options.presenter ? *options.presenter : messageBox);
    try {
        qt::QtWindow window(display);
        TForm1 form(window, options.serial);
        window.attach(form);
        // Declared after the form, so it is destroyed before it: the window lets go of the form
        // while the form still exists, on an exception too.
        struct Detach {
            qt::QtWindow& window;
            ~Detach() { window.detach(); }
        } detach{window};
        // A failure in the creation step is shown and creation goes on.
        window.dispatch([](TForm1& f) { RaiseCreate(f); });
        QObject::connect(&window, &qt::QtWindow::closed, qApp, &QCoreApplication::quit);
        window.show();
        if (options.shown) options.shown(window);
        QApplication::exec();
    } catch (...) {
        display.showCurrentException();
    }
    return 0;
}

} // namespace poise::app
