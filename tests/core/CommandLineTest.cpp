// The console's command line, shared by both windows.
#include "CommandLine.h"

#include <gtest/gtest.h>

namespace poise {
namespace {

TEST(ConsoleCommandLine, EachArgumentListHasItsOutcome) {
    // Built from ProjectVersion() so that a new version number needs no change here.
    const std::string version = "poise " + std::string(ProjectVersion()) + "\n";
    const struct {
        std::vector<std::string_view> args;
        ConsoleCommand::Kind kind;
        int exitCode;
        // Only as many characters as this holds are compared, so a row may stop in mid-sentence,
        // as the one ending in "takes" does.
        std::string starts; // the printed text begins with this
    } cases[] = {
        {{}, ConsoleCommand::Run, 0, ""},
        {{"--help"}, ConsoleCommand::Help, 0, "Usage: poise\n"},
        {{"-h"}, ConsoleCommand::Help, 0, "Usage: poise\n"},
        {{"--version"}, ConsoleCommand::Version, 0, version},
        {{"--bogus"}, ConsoleCommand::UsageError, 2, "poise: unknown option \"--bogus\"\n"},
        {{"192.168.1.1"}, ConsoleCommand::UsageError, 2, "poise: unknown option \"192.168.1.1\""},
        {{""}, ConsoleCommand::UsageError, 2, "poise: unknown option \"\""},
        {{"--help", "x"}, ConsoleCommand::UsageError, 2, "poise: \"--help\" takes nothing"},
        {{"--version", "--help"}, ConsoleCommand::UsageError, 2, "poise: \"--version\" takes"},
    };
    for (const auto& c : cases) {
        const ConsoleCommand got = ParseConsoleArguments(c.args);
        // front() on an empty vector is undefined, so the row without arguments needs a label of
        // its own. The label is the first argument only: the rows for "--help" and for "--help"
        // with "x" report the same one.
        const std::string label = c.args.empty() ? "(none)" : std::string(c.args.front());
        EXPECT_EQ(got.kind, c.kind) << label;
        EXPECT_EQ(got.exitCode, c.exitCode) << label;
        // A text shorter than the expected start makes substr return what there is, so the
        // comparison fails instead of throwing.
        EXPECT_EQ(got.text.substr(0, c.starts.size()), c.starts) << label;
        if (c.kind == ConsoleCommand::UsageError) {
            EXPECT_TRUE(got.text.ends_with("Try 'poise --help'.\n")) << got.text;
        }
    }
}

TEST(ConsoleCommandLine, TheVersionIsADottedNumber) {
    const std::string_view v = ProjectVersion();
    // Has to be an ASSERT: front() and back() below are undefined on an empty view, so the test
    // must end here.
    ASSERT_FALSE(v.empty());
    EXPECT_EQ(v.find_first_not_of("0123456789."), std::string_view::npos) << v;
    EXPECT_TRUE(v.front() != '.' && v.back() != '.') << v;
}

TEST(ConsoleCommandLine, HelpNamesItsOptionsAndExitCodes) {
    const std::string help = ParseConsoleArguments({"--help"}).text;
    // Looks for each piece anywhere in the help, so its wording and order can change around them.
    for (const char* text : {"--help", "--version", "Exit codes: 0", "2 bad option"})
        EXPECT_NE(help.find(text), std::string::npos) << text;
}

} // namespace
} // namespace poise
