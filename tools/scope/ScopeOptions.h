#pragma once
// poise-scope's command line.
#include "Relay.h"

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace poise::scope {

struct Options {
    std::optional<Endpoint> Vehicle;
    Endpoint Listen{0x7F000001, 8091};
    std::string RecordPath;
    std::string OpenPath;
    std::vector<std::string> AlsoOpen; // more recordings after --open's, overlaid
    double Span = 10;
    bool Help = false;
    bool Version = false;
    // Without a window: the responses at the markers of a command, or the wide CSV.
    std::string Responses; // "A1"
    bool Csv = false;
    std::string ExportCsv;
    std::optional<double> From, To;
};

enum ExitCode : int {
    kExitOk = 0,
    kExitUnreadable = 1, // --responses or --export-csv: the recording cannot be read
    kExitUsage = 2,      // a bad option or value
    kExitPortInUse = 3,  // the listening port is taken
    kExitNetwork = 4,    // any other failure to listen
    kExitFile = 5,       // the recording cannot be written or opened
    kExitDisplay = 6,    // the window cannot be opened (no display)
};

std::variant<Options, std::string> ParseOptions(const std::vector<std::string_view>& args);

std::string HelpText();

} // namespace poise::scope
