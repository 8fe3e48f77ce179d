// poise-scope: a relay on the console's link to the vehicle, with live strip charts of the
// telemetry, the console's commands as markers, and recordings to look at again.
#include "CommandLine.h"
#include "Recorder.h"
#include "Relay.h"
#include "Responses.h"
#include "ScopeOptions.h"
#include "qt/ScopeWindow.h"

#include <QApplication>
#include <QDateTime>
#include <QTimer>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <iostream>

namespace {

// A signal handler may do very little, so this one only raises a flag. The 50 ms timer in main
// reads it inside the event loop and closes the window from there.
volatile std::sig_atomic_t g_stop = 0;
extern "C" void OnSignal(int) {
    g_stop = 1;
}

using namespace poise::scope;

// Loads a recording into the model; false (and the reason on stderr) when it is none.
bool Load(const std::string& path, PlotModel& model) {
    std::vector<std::string> problems;
    std::string error;
    const bool ok = LoadRecording(path, model, problems, error);
    for (const auto& p : problems)
        std::cerr << "poise-scope: " << p << "\n";
    if (!ok && (problems.empty() || problems.back() != error))
        std::cerr << "poise-scope: " << error << "\n";
    return ok;
}

// --responses and --export-csv: the recording read, the table or the CSV written, no window.
int Batch(const Options& o) {
    PlotModel model;
    std::vector<std::string> problems;
    std::string error;
    if (!LoadRecording(o.OpenPath, model, problems, error)) {
        std::cerr << "poise-scope: " << error << "\n";
        return kExitUnreadable;
    }
    for (const auto& p : problems)
        std::cerr << "poise-scope: " << p << "\n";
    if (!o.Responses.empty()) {
        std::cout << FormatResponses(Responses(model, o.Responses), *DriveOf(o.Responses), o.Csv);
        return std::cout.flush() ? kExitOk : kExitUnreadable;
    }
    const double t0 = o.From.value_or(model.First()), t1 = o.To.value_or(model.Latest());
    std::ofstream out(o.ExportCsv, std::ios::binary | std::ios::trunc);
    if (out) out << WideCsv(model, t0, t1);
    if (!out.flush()) {
        std::cerr << "poise-scope: cannot write " << o.ExportCsv << ": " << std::strerror(errno)
                  << "\n";
        return kExitUnreadable;
    }
    return kExitOk;
}

// Without a display the toolkit would abort with a core dump after a screenful of advice: one
// line instead, and the exit code that says so.
void NoDisplay(QtMsgType type, const QMessageLogContext&, const QString&) {
    // While this handler is installed, anything short of a fatal message is swallowed. An unset
    // and an empty QT_QPA_PLATFORM are both reported below as xcb.
    if (type != QtFatalMsg) return;
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    std::fprintf(stderr, "poise-scope: cannot open the display (tried %s)\n",
                 platform && *platform ? platform : "xcb");
    std::fflush(stderr);
    // Returning would let the toolkit abort. _Exit runs no destructors or exit handlers and need
    // not flush stdio, hence the fflush before it.
    std::_Exit(kExitDisplay);
}

} // namespace

int main(int argc, char** argv) {
    const auto start = Relay::Clock::now();
    std::vector<std::string_view> args(argv + 1, argv + argc);
    auto parsed = ParseOptions(args);
    if (auto* error = std::get_if<std::string>(&parsed)) {
        std::cerr << "poise-scope: " << *error << "\nTry 'poise-scope --help'.\n";
        return kExitUsage;
    }
    const auto& options = std::get<Options>(parsed);
    if (options.Help) {
        std::cout << HelpText();
        return kExitOk;
    }
    if (options.Version) {
        std::cout << "poise-scope " << poise::ProjectVersion() << "\n";
        return kExitOk;
    }
    if (!options.Responses.empty() || !options.ExportCsv.empty()) return Batch(options);
    struct sigaction sa {};
    sa.sa_handler = OnSignal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    const QtMessageHandler toolkitHandler = qInstallMessageHandler(NoDisplay);
    QApplication app(argc, argv);
    qInstallMessageHandler(toolkitHandler);
    QApplication::setApplicationName(QStringLiteral("poise-scope"));

    const bool live = options.OpenPath.empty();
    // Live, the charts keep the last ten minutes; a recording is shown whole.
    PlotModel model(live ? Retention{600, 1 << 18} : Retention{}, options.Span);
    Inbox inbox;
    Recorder recorder;
    std::unique_ptr<Relay> relay;
    ScopeSource source;
    source.now = [start] {
        return std::chrono::duration<double>(Relay::Clock::now() - start).count();
    };
    std::deque<PlotModel> others;
    if (!live) {
        if (!Load(options.OpenPath, model)) return kExitFile;
        source.file = QString::fromStdString(options.OpenPath);
        for (const std::string& path : options.AlsoOpen) {
            if (!Load(path, others.emplace_back())) return kExitFile;
            source.others.emplace_back(QString::fromStdString(path), &others.back());
        }
    } else {
        if (!options.RecordPath.empty()) {
            if (const auto error = recorder.Open(options.RecordPath); !error.empty()) {
                std::cerr << "poise-scope: " << error << "\n";
                return kExitFile;
            }
            source.recorder = &recorder;
            source.recordPath = QString::fromStdString(options.RecordPath);
        }
        relay = std::make_unique<Relay>(*options.Vehicle, options.Listen, start,
                                        [&](std::vector<Record>& batch) {
                                            if (source.recorder) recorder.Add(batch);
                                            inbox.Put(batch);
                                        });
        bool inUse = false;
        if (const auto error = relay->Listen(inUse); !error.empty()) {
            std::cerr << "poise-scope: " << error << "\n";
            return inUse ? kExitPortInUse : kExitNetwork;
        }
        // Consoles are let in once the vehicle answers: its first answer comes before the
        // port is announced, so a console that connects then meets it.
        relay->Start();
        std::cout << "listening on " << Describe(relay->Listening()) << std::endl;
        source.inbox = &inbox;
        source.listening = QString::fromStdString(Describe(relay->Listening()));
        source.vehicle = QString::fromStdString(Describe(*options.Vehicle));
        source.consoleRelayed = [&relay] { return relay->ConsoleRelayed(); };
        const QDateTime wall = QDateTime::currentDateTime().addMSecs(-static_cast<qint64>(
            std::chrono::duration<double, std::milli>(Relay::Clock::now() - start).count()));
        source.startWallMs = wall.toMSecsSinceEpoch() + wall.offsetFromUtc() * 1000LL;
    }

    ScopeWindow window(model, source);
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, &window, [&] {
        if (g_stop) window.closeNow();
    });
    watch.start(50);
    window.show();
    QApplication::exec();
    if (relay) relay->Stop();
    recorder.Close();
    return kExitOk;
}
