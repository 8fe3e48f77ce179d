#pragma once
// The simulator's command line.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace poise::sim {

// Ways to misbehave on purpose, each off by default.
struct Faults {
    double CorruptRate = 0; // share of sent frames whose checksum byte is wrong
    int SplitPieces = 1;    // each frame written in this many pieces...
    int SplitGapMs = 10;    // ...with this long a pause between them
    bool CrLf = false;      // lines end in CR LF instead of LF
    int UnknownEvery = 0;   // one frame under a code that names no box every N rounds
    double FloodRate = 0;   // extra valid frames a second, on top of the telemetry
    long CloseAfter = 0;    // orderly close once this many frames went out
    long ResetAfter = 0;    // reset (RST) once this many frames went out
    long LongLine = 0;      // one line of this many bytes after the parameters

    // A frame whose checksum byte is LF goes out as it is, not respelled.
    bool RawLfChecksum = false;
};

struct Options {
    std::string Host = "127.0.0.1";
    int Port = 8090;
    std::string LogPath;
    std::string ReplayPath; // play a poise-scope recording instead of simulating
    std::uint32_t Seed = 1;
    Faults Fault;
    bool Help = false;
    bool Version = false;
};

// Exit codes, also listed in the help text.
enum ExitCode : int {
    kExitOk = 0,
    kExitUsage = 2,     // a bad option or value
    kExitPortInUse = 3, // the port is taken
    kExitNetwork = 4,   // any other failure to listen
    kExitLog = 5,       // the log file cannot be opened
};

// The options, or the message that says what is wrong with them.
std::variant<Options, std::string> ParseOptions(const std::vector<std::string_view>& args);

std::string HelpText();

} // namespace poise::sim
