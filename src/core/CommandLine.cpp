/*
 * Decides from the arguments after the program name whether the window opens, a text is printed or
 * a usage error is reported. The parser prints nothing and ends nothing itself: it fills a
 * ConsoleCommand, and its caller acts on the kind, text and exit code.
 */
#include "CommandLine.h"

namespace poise {

namespace {

constexpr std::string_view kHelp = R"(Usage: poise
       poise --help | --version

The operator console for a two-wheeled self-balancing vehicle: one window from which to watch,
drive and tune the vehicle over one TCP connection. Type the vehicle's address into the IP box
(127.0.0.1 for poise-sim on this machine) and press the reconnect button (R).
Without arguments it opens the window; it reads no settings.

Options:
  --help, -h  show this text
  --version   show the version

Exit codes: 0 when the window is closed (also by SIGINT or SIGTERM), 2 bad option.
)";

} // namespace

ConsoleCommand ParseConsoleArguments(const std::vector<std::string_view>& args) {
    ConsoleCommand command;
    if (args.empty()) return command;
    const std::string_view arg = args.front();
    // Each option counts only as the sole argument, so "--help --version" falls through to the
    // usage error.
    if (args.size() == 1 && (arg == "--help" || arg == "-h")) {
        command.kind = ConsoleCommand::Help;
        command.text = kHelp;
    } else if (args.size() == 1 && arg == "--version") {
        command.kind = ConsoleCommand::Version;
        command.text = "poise " + std::string(ProjectVersion()) + "\n";
    } else {
        command.kind = ConsoleCommand::UsageError;
        // Only the first argument is judged: "--help x" reports that --help takes nothing after
        // it, while "x --help" reports the unknown option "x".
        const bool known = arg == "--help" || arg == "-h" || arg == "--version";
        command.text = "poise: " +
                       (known ? "\"" + std::string(arg) + "\" takes nothing after it"
                              : "unknown option \"" + std::string(arg) + "\"") +
                       "\nTry 'poise --help'.\n";
        command.exitCode = 2;
    }
    return command;
}

} // namespace poise
