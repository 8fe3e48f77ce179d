// poise: the operator console. It reads no arguments, environment or settings; Qt is handed
// the program name alone so that none of its own options apply either.
#include "app/Console.h"
#include "qt/QtWindow.h"

#include <QApplication>
#include <QSocketNotifier>

#include <csignal>
#include <unistd.h>

namespace {

int g_stopPipe[2] = {-1, -1};

void requestStop(int) {
    const char byte = 0;
    [[maybe_unused]] const auto n = ::write(g_stopPipe[1], &byte, 1);
}

// SIGTERM and SIGINT close the window as its close button would, so FormClose runs and the
// exit code stays 0. A signal that comes before the window is up waits in the pipe.
void catchTermination() {
    if (::pipe(g_stopPipe) != 0) return;
    struct sigaction sa = {};
    sa.sa_handler = requestStop;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
}

void closeOnTermination(poise::qt::QtWindow& window) {
    if (g_stopPipe[0] < 0) return;
    auto* notifier = new QSocketNotifier(g_stopPipe[0], QSocketNotifier::Read, &window);
    QObject::connect(notifier, &QSocketNotifier::activated, &window, [&window, notifier] {
        char byte;
        [[maybe_unused]] const auto n = ::read(g_stopPipe[0], &byte, 1);
        notifier->setEnabled(false);
        window.close();
        // Also ends a message box that is open at the time.
        QCoreApplication::quit();
    });
}

} // namespace

int main(int, char** argv) {
    catchTermination();
    int qtArgc = 1;
    char* qtArgv[] = {argv[0], nullptr};
    QApplication app(qtArgc, qtArgv);
    poise::app::ConsoleOptions options;
    options.shown = closeOnTermination;
    return poise::app::runConsole(options);
}
