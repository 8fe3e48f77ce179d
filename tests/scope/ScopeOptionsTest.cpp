// poise-scope's command line, and poise-sim's --replay beside its other options.
#include "ScopeOptions.h"
#include "Options.h"

#include <gtest/gtest.h>

namespace poise::scope {
namespace {

// Feeds argument lists to the two command-line parsers and looks at which alternative of the
// returned variant comes back: the parsed options or an error text. Accepted lines are checked
// field by field, refused ones against a table of messages. Parse turns a braced list into a
// vector that lives as long as the call and hands it to the scope's parser; the simulator's parser
// is called directly.
std::variant<Options, std::string> Parse(std::vector<std::string_view> args) {
    return ParseOptions(args);
}

TEST(ScopeOptions, TakesTheLinkAndTheFiles) {
    // One line mixes both spellings of a value: the next word, and after an equals sign. Port 0 is
    // good for --listen, while the table of errors below has it refused for --vehicle.
    const auto parsed = Parse({"--vehicle", "localhost:8090", "--listen=127.0.0.2:0", "--record",
                               "r.csv", "--span", "2.5"});
    // The streamed std::get runs only when the assertion fails, when the variant does hold a
    // string; on success it would throw.
    ASSERT_TRUE(std::holds_alternative<Options>(parsed)) << std::get<std::string>(parsed);
    const auto& o = std::get<Options>(parsed);
    EXPECT_EQ(Describe(*o.Vehicle), "127.0.0.1:8090");
    EXPECT_EQ(Describe(o.Listen), "127.0.0.2:0");
    EXPECT_EQ(o.RecordPath, "r.csv");
    EXPECT_EQ(o.Span, 2.5);

    const auto open = Parse({"--open", "r.csv"});
    ASSERT_TRUE(std::holds_alternative<Options>(open));
    EXPECT_EQ(std::get<Options>(open).OpenPath, "r.csv");
    // The first file goes to OpenPath and further bare words to AlsoOpen in their order, even with
    // --span between them. A bare word before --open is an unknown option, as the table below
    // checks.
    const auto several = Parse({"--open", "a.csv", "b.csv", "--span", "3", "c.csv"});
    ASSERT_TRUE(std::holds_alternative<Options>(several)) << std::get<std::string>(several);
    EXPECT_EQ(std::get<Options>(several).OpenPath, "a.csv");
    EXPECT_EQ(std::get<Options>(several).AlsoOpen, std::vector<std::string>({"b.csv", "c.csv"}));
    EXPECT_EQ(Describe(std::get<Options>(Parse({"--vehicle", "10.0.0.7:1"})).Listen),
              "127.0.0.1:8091");
}

TEST(ScopeOptions, SaysWhatIsWrong) {
    // A null error asks only for the start of the --vehicle message, so that the full text is
    // spelled out once and the other malformed addresses need just a line each.
    const struct {
        std::vector<std::string_view> args;
        const char* error;
    } cases[] = {
        {{}, "--vehicle HOST:PORT is needed (or --open FILE)"},
        {{"--vehicle"}, "--vehicle needs a value"},
        {{"--vehicle", "robot.local:8090"},
         "--vehicle wants HOST:PORT (localhost or a dotted quad, a port from 1 to 65535), not "
         "\"robot.local:8090\""},
        {{"--vehicle", "1.2.3:8090"}, nullptr},
        {{"--vehicle", "1.2.3.256:8090"}, nullptr},
        {{"--vehicle", "1.2.3.4.5:8090"}, nullptr},
        {{"--vehicle", "1.2.3.4:0"}, nullptr},
        {{"--vehicle", "1.2.3.4:65536"}, nullptr},
        {{"--vehicle", "1.2.3.4:+80"}, nullptr},
        {{"--vehicle", "1.2.3.4"}, nullptr},
        {{"--vehicle", "127.0.0.1:9", "--listen", "127.0.0.1:x"},
         "--listen wants ADDR:PORT (localhost or a dotted quad, a port from 0 to 65535), not "
         "\"127.0.0.1:x\""},
        {{"--vehicle", "127.0.0.1:8091"},
         "--vehicle and --listen are the same address; the scope would talk to itself"},
        {{"--vehicle", "127.0.0.1:9", "--span", "0"},
         "--span wants seconds from 0.1 to 3600, not \"0\""},
        {{"--vehicle", "127.0.0.1:9", "--record", ""}, "--record wants a file name"},
        {{"--open", "a.csv", "--vehicle", "127.0.0.1:9"},
         "--open plots a recording; it takes no --vehicle or --record"},
        {{"--vehicle", "127.0.0.1:9", "--colour", "red"}, "unknown option \"--colour\""},
        {{"--responses", "A1"}, "--responses and --export-csv need --open FILE"},
        {{"--open", "a.csv", "--responses", "B1"},
         "--responses wants a command that moves the vehicle (A1, A2, A3), not \"B1\""},
        {{"--open", "a.csv", "--responses", "A1", "--export-csv", "o.csv"},
         "--responses and --export-csv are separate runs"},
        {{"--open", "a.csv", "--csv"}, "--csv goes with --responses"},
        {{"--open", "a.csv", "b.csv", "--responses", "A1"},
         "--responses and --export-csv read one recording"},
        {{"b.csv", "--open", "a.csv"}, "unknown option \"b.csv\""},
        {{"--open", "a.csv", "--responses", "A1", "--from", "1"},
         "--from and --to go with --export-csv"},
        {{"--open", "a.csv", "--export-csv", "o.csv", "--from", "2", "--to", "1"},
         "--from must come before --to"},
        {{"--open", "a.csv", "--export-csv", "o.csv", "--to", "soon"},
         "--to wants seconds on the recording's clock, not \"soon\""},
    };
    for (const auto& c : cases) {
        const auto parsed = Parse(c.args);
        // The last argument names the failing case. The first case has no arguments, and back() on
        // an empty vector is undefined, hence the check.
        ASSERT_TRUE(std::holds_alternative<std::string>(parsed))
            << (c.args.empty() ? "" : c.args.back());
        if (c.error) {
            EXPECT_EQ(std::get<std::string>(parsed), c.error);
        } else {
            // Null is for malformed --vehicle values only; a null beside another option would fail
            // on this prefix.
            EXPECT_TRUE(std::get<std::string>(parsed).starts_with("--vehicle wants HOST:PORT"))
                << std::get<std::string>(parsed);
        }
    }
}

// The simulator's parser must take --replay along with --port, list it in the help, and name the
// kind of value it lacks when --replay stands last.
TEST(SimReplayOption, IsOneMoreFileOption) {
    const auto parsed = sim::ParseOptions({"--replay", "r.csv", "--port", "0"});
    ASSERT_TRUE(std::holds_alternative<sim::Options>(parsed));
    EXPECT_EQ(std::get<sim::Options>(parsed).ReplayPath, "r.csv");
    EXPECT_NE(sim::HelpText().find("--replay FILE"), std::string::npos);
    EXPECT_EQ(std::get<std::string>(sim::ParseOptions({"--replay"})),
              "--replay needs a value: a recording file");
}

} // namespace
} // namespace poise::scope
