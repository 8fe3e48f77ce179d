#include "win32/Console.h"

#include "Events.h"
#include "Unit1.h"
#include "win32/ExceptionDisplay.h"
#include "win32/Platform.h"
#include "win32/Win32Window.h"

namespace poise::win32 {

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
    return 0;
}

} // namespace poise::win32
