#pragma once
// The console's command line, the same for both windows: with no arguments the window opens;
// --help and --version print and end; anything else is a usage error.
#include <string>
#include <string_view>
#include <vector>

namespace poise {

// The project's version, as set in one place for every program.
std::string_view ProjectVersion();

struct ConsoleCommand {
    enum Kind { Run, Help, Version, UsageError };
    Kind kind = Run;
    std::string text; // standard output for Help and Version, standard error for UsageError
    int exitCode = 0;
};

// The arguments after the program name.
ConsoleCommand ParseConsoleArguments(const std::vector<std::string_view>& args);

} // namespace poise
