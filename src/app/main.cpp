// poise: the operator console. Without arguments it opens the window and reads no environment
// or settings; Qt is handed the program name alone so that none of its own options apply.
#include "CommandLine.h"
#include "app/Console.h"
#include "qt/QtWindow.h"

#include <QApplication>
#include <QSocketNotifier>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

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

// While the application starts, what the platform layer says is held back: if no display can be
// opened the toolkit would abort with a core dump after a screenful of advice. One line instead,
// naming what was tried, and the program's one exit code.
QtMessageHandler g_toolkitHandler = nullptr;
struct HeldMessage {
    QtMsgType type;
    QByteArray category;
    QString text;
};
std::vector<HeldMessage> g_held;

void holdStartMessages(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (type != QtFatalMsg) {
        g_held.push_back({type, QByteArray(context.category), text});
        return;
    }
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    std::string tried = platform && *platform ? platform : "xcb";
    for (const HeldMessage& m : g_held)
        if (m.category.startsWith("qt.qpa.")) {
            tried += ": " + m.text.trimmed().toStdString();
            break;
        }
    std::fprintf(stderr, "poise: cannot open the display (tried %s)\n", tried.c_str());
    std::fflush(stderr);
    std::_Exit(0);
}

void startHoldingMessages() {
    g_toolkitHandler = qInstallMessageHandler(holdStartMessages);
}

void stopHoldingMessages() {
    qInstallMessageHandler(g_toolkitHandler);
    for (const HeldMessage& m : g_held) {
        const QMessageLogger log(nullptr, 0, nullptr, m.category.constData());
        const QByteArray text = m.text.toLocal8Bit();
        switch (m.type) {
        case QtDebugMsg:
            log.debug("%s", text.constData());
            break;
        case QtInfoMsg:
            log.info("%s", text.constData());
            break;
        default:
            log.warning("%s", text.constData());
            break;
        }
    }
    g_held.clear();
}

} // namespace

int main(int argc, char** argv) {
    const poise::ConsoleCommand command =
        poise::ParseConsoleArguments(std::vector<std::string_view>(argv + 1, argv + argc));
    if (command.kind != poise::ConsoleCommand::Run) {
        std::fputs(command.text.c_str(), command.exitCode == 0 ? stdout : stderr);
        return command.exitCode;
    }
    catchTermination();
    int qtArgc = 1;
    char* qtArgv[] = {argv[0], nullptr};
    startHoldingMessages();
    QApplication app(qtArgc, qtArgv);
    stopHoldingMessages();
    poise::app::ConsoleOptions options;
    options.shown = closeOnTermination;
    return poise::app::runConsole(options);
}
