// poise-sim: a simulated self-balancing vehicle for the Poise console.
#include "Options.h"
#include "Replay.h"
#include "Server.h"
#include "Signals.h"

#include "CommandLine.h"

#include <csignal>
#include <iostream>

namespace {
// A signal handler may portably write this type, and volatile makes the main code reread it.
volatile std::sig_atomic_t g_stop = 0;
} // namespace

int main(int argc, char** argv) {
    using namespace poise::sim;
    std::vector<std::string_view> args(argv + 1, argv + argc);
    auto parsed = ParseOptions(args);
    if (auto* error = std::get_if<std::string>(&parsed)) {
        std::cerr << "poise-sim: " << *error << "\nTry 'poise-sim --help'.\n";
        return kExitUsage;
    }
    auto& options = std::get<Options>(parsed);
    // Help wins when both flags are set, and neither path touches the signal setup.
    if (options.Help) {
        std::cout << HelpText();
        return kExitOk;
    }
    if (options.Version) {
        std::cout << "poise-sim " << poise::ProjectVersion() << "\n";
        return kExitOk;
    }
    // Comes before the mode is chosen because replay and server both take this flag.
    StopOn(g_stop);
    if (!options.ReplayPath.empty()) return RunReplay(options, g_stop, std::cout, std::cerr);

    // The move guts the options inside parsed, so every read of them must come earlier.
    Server server(std::move(options), std::cout, std::cerr);
    if (const int rc = server.Open(); rc != kExitOk) return rc;
    return server.Run(g_stop);
}
