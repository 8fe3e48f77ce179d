// The log's wording for received lines, the fault shapes of sent frames, and the command line.
#include "Wire.h"
#include "Options.h"
#include "link/Frame.h"
#include "link/Line.h"

#include <gtest/gtest.h>

namespace poise::sim {
namespace {

// Gives a line as a receiver holds it after splitting at LF: the text and its checksum byte.
// "A2/14" becomes "A2/14\x07", the checksum being the low byte of the sum of the text's bytes,
// here 0x107.
std::string Line(const std::string& text) {
    std::string f = EncodeFrame(text);
    f.pop_back();
    return f;
}

// A line is malformed when it lacks the code and slash, even if its checksum is right, as with
// "hello". It is then logged whole, checksum byte included, while the other verdicts leave that
// byte out of the text. The backslash is escaped too, so a logged "\x5C" cannot be mistaken for
// sent characters. The rows with explicit lengths need them for the zero byte to be kept.
TEST(Wire, DescribesEachReceivedLineWithItsVerdict) {
    const struct {
        std::string Line;
        std::string Logged;
    } table[] = {
        {Line("A2/14"), "ok A2/14"},
        {Line("B1/"), "ok B1/"},
        {"A2/14\x08", "bad-checksum A2/14 got 0x08 want 0x07"},
        // CR LF from the sender: the CR is taken as the checksum.
        {Line("A2/14") + "\r", "bad-checksum A2/14\\x07 got 0x0D want 0x0E"},
        {Line("hello"), "malformed hello\\x14"},
        {"", "malformed "},
        {"A2", "malformed A2"},
        {Line(std::string("A3/\xD7\xF3\\", 6)), "ok A3/\\xD7\\xF3\\x5C"},
        {Line(std::string("A3/\0", 4)), "ok A3/\\x00"},
    };
    for (const auto& c : table)
        EXPECT_EQ(DescribeLine(c.Line), c.Logged) << EscapeLineBytes(c.Line);
}

// Gives the byte stream a receiver would see, where the borders between pieces no longer show.
std::string Joined(const std::vector<std::string>& pieces) {
    std::string all;
    for (const auto& p : pieces)
        all += p;
    return all;
}

TEST(Wire, ShapesFramesAsTheFaultsSay) {
    Faults plain;
    EXPECT_EQ(ShapeFrame("A2/14", false, plain), std::vector<std::string>{"A2/14\x07\n"});

    Faults crlf;
    // The CR goes between checksum and LF. A receiver that splits at LF then takes the CR for the
    // checksum, which is the bad-checksum case in the table above.
    crlf.CrLf = true;
    EXPECT_EQ(Joined(ShapeFrame("A2/14", false, crlf)), "A2/14\x07\r\n");

    Faults split;
    split.SplitPieces = 3;
    const auto pieces = ShapeFrame("01/12.34", false, split);
    // The frame has 10 bytes: eight of text, the checksum and the LF. The test fixes the number of
    // pieces and their joined content but not their sizes.
    ASSERT_EQ(pieces.size(), 3u);
    EXPECT_EQ(Joined(pieces), EncodeFrame("01/12.34"));
    for (const auto& p : pieces)
        EXPECT_FALSE(p.empty());
    // More pieces than bytes: one byte each.
    split.SplitPieces = 64;
    // "B1/" with checksum and LF is five bytes, so 64 pieces are cut down to five and none is
    // empty.
    EXPECT_EQ(ShapeFrame("B1/", false, split).size(), 5u);
}

TEST(Wire, CorruptedFramesFailTheirChecksumButKeepTheirLineEnd) {
    // Texts whose checksums sit just below LF and at 0xFF, where a careless +1 would go wrong.
    for (const std::string& text :
         {std::string("A2/14"), std::string("01/0.00"), std::string("\x09"), std::string("\xFF")}) {
        // The corrupted checksum must be wrong and yet not LF. Adding one to 0x09 would give 0x0A
        // and end the line a byte early, and 0xFF would wrap to 0.
        const std::string frame = Joined(ShapeFrame(text, true, Faults{}));
        // The two extra bytes are checksum and LF. This has to hold before the checksum is read at
        // size minus two.
        ASSERT_EQ(frame.size(), text.size() + 2);
        EXPECT_EQ(frame.find('\n'), frame.size() - 1) << EscapeLineBytes(text);
        // The cast matters where char is signed, since 0xFF would otherwise read as -1 and not as
        // 255.
        EXPECT_NE(static_cast<unsigned char>(frame[frame.size() - 2]), Checksum(text));
    }
}

// The length asked for counts the checksum but not the LF. Four is the shortest possible: a
// two-character code, the slash, an empty value and the checksum.
TEST(Wire, LongTextMakesAValidLineOfTheLengthAsked) {
    for (const long bytes : {4L, 5L, 1000L, 65537L, 300000L}) {
        const Text t = LongText(bytes);
        const std::string line = Line(t);
        EXPECT_EQ(static_cast<long>(line.size()), bytes);
        EXPECT_TRUE(DecodeLine(line).has_value());
        // The search covers the checksum byte as well, so LongText must choose a text whose sum
        // does not end in 0x0A.
        EXPECT_EQ(line.find('\n'), std::string::npos);
    }
}

// Lets the tests write the arguments as a braced list. The result holds either the options or an
// error text, so std::get<Options> on a refused command line throws and fails the test.
std::variant<Options, std::string> Parse(std::vector<std::string_view> args) {
    return ParseOptions(args);
}

TEST(SimOptions, DefaultsListenOnLoopbackAt8090WithNoFaults) {
    const auto o = std::get<Options>(Parse({}));
    EXPECT_EQ(o.Host, "127.0.0.1");
    EXPECT_EQ(o.Port, 8090);
    EXPECT_TRUE(o.LogPath.empty());
    EXPECT_EQ(o.Fault.CorruptRate, 0);
    EXPECT_EQ(o.Fault.SplitPieces, 1);
    EXPECT_FALSE(o.Fault.CrLf);
    EXPECT_EQ(o.Fault.CloseAfter, 0);
    EXPECT_EQ(o.Fault.ResetAfter, 0);
}

// Mixes "--name value" with "--name=value"; "--crlf" is a flag and takes no value.
TEST(SimOptions, TakesEveryOptionInBothSpellings) {
    const auto o = std::get<Options>(Parse({"--host",
                                            "127.0.0.2",
                                            "--port=0",
                                            "--log",
                                            "/tmp/x.log",
                                            "--seed",
                                            "9",
                                            "--corrupt-rate=0.25",
                                            "--split",
                                            "3",
                                            "--split-gap=7",
                                            "--crlf",
                                            "--unknown-every",
                                            "4",
                                            "--flood",
                                            "500",
                                            "--close-after",
                                            "10",
                                            "--reset-after=20",
                                            "--long-line",
                                            "70000"}));
    EXPECT_EQ(o.Host, "127.0.0.2");
    EXPECT_EQ(o.Port, 0);
    EXPECT_EQ(o.LogPath, "/tmp/x.log");
    EXPECT_EQ(o.Seed, 9u);
    // An exact comparison is fine here because 0.25 has an exact binary form.
    EXPECT_EQ(o.Fault.CorruptRate, 0.25);
    EXPECT_EQ(o.Fault.SplitPieces, 3);
    EXPECT_EQ(o.Fault.SplitGapMs, 7);
    EXPECT_TRUE(o.Fault.CrLf);
    EXPECT_EQ(o.Fault.UnknownEvery, 4);
    EXPECT_EQ(o.Fault.FloodRate, 500);
    EXPECT_EQ(o.Fault.CloseAfter, 10);
    EXPECT_EQ(o.Fault.ResetAfter, 20);
    EXPECT_EQ(o.Fault.LongLine, 70000);
    EXPECT_TRUE(std::get<Options>(Parse({"--help"})).Help);
    EXPECT_TRUE(std::get<Options>(Parse({"--version"})).Version);
}

// Several rows sit just outside a limit: 65536 for the port, 0 for the pieces, 3 for the long
// line. "nan" needs its own row because every ordered comparison with it is false, so a check for
// too small or too large would let it through.
TEST(SimOptions, RejectsBadOptionsNamingTheCulprit) {
    const struct {
        std::vector<std::string_view> Args;
        std::string Names;
    } table[] = {
        {{"--bogus"}, "--bogus"},
        {{"--port"}, "--port needs a value"},
        {{"--port", "65536"}, "--port"},
        {{"--port", "-1"}, "--port"},
        {{"--port", "80x"}, "--port"},
        {{"--host", "localhost"}, "--host"}, // an address, never a name to look up
        {{"--host", "::1"}, "--host"},
        {{"--corrupt-rate", "1.5"}, "--corrupt-rate"},
        {{"--corrupt-rate", "nan"}, "--corrupt-rate"},
        {{"--split", "0"}, "--split"},
        {{"--close-after", "0"}, "--close-after"},
        {{"--long-line", "3"}, "--long-line"},
        {{"--log="}, "--log"},
        {{"--crlf=1"}, "--crlf=1"},
        {{"8090"}, "8090"},
    };
    for (const auto& c : table) {
        const auto r = Parse(c.Args);
        // Has to stop the test on a wrongly accepted line, since the next statement reads the
        // error text.
        ASSERT_TRUE(std::holds_alternative<std::string>(r)) << c.Names;
        // The message need only contain the given words, so its wording can change as long as it
        // names the option.
        EXPECT_NE(std::get<std::string>(r).find(c.Names), std::string::npos)
            << std::get<std::string>(r);
    }
}

// "--split " carries a trailing space because "--split-gap" would otherwise satisfy the search.
TEST(SimOptions, HelpNamesEveryOption) {
    const std::string help = HelpText();
    for (const char* name :
         {"--host", "--port", "--log", "--seed", "--help", "-h", "--version", "--corrupt-rate",
          "--split ", "--split-gap", "--crlf", "--unknown-every", "--flood", "--close-after",
          "--reset-after", "--long-line", "Exit codes"})
        EXPECT_NE(help.find(name), std::string::npos) << name;
}

// A frame whose checksum byte would be LF: spelled with one more zero, as the console does, or
// sent raw when asked, so that a console's reading of it can be tried.
TEST(Wire, AvoidsAChecksumOfLineFeedUnlessToldToSendItRaw) {
    // Checks the premise first: the bytes of "A2/62" add up to 0x10A, whose low byte is LF.
    // Appending ".0" adds 0x5E and gives 0x68 for the same number.
    ASSERT_EQ(Checksum("A2/62"), '\n');
    EXPECT_EQ(Joined(ShapeFrame("A2/62", false, Faults{})), EncodeFrame("A2/62.0"));
    EXPECT_EQ(Joined(ShapeFrame("A2/14", false, Faults{})), EncodeFrame("A2/14"));
    const auto raw = std::get<Options>(Parse({"--raw-lf-checksum"})).Fault;
    EXPECT_TRUE(raw.RawLfChecksum);
    // The first LF is the checksum and the second ends the frame. A receiver splitting at LF gets
    // "A2/62" and then an empty line.
    EXPECT_EQ(Joined(ShapeFrame("A2/62", false, raw)), "A2/62\n\n");
    EXPECT_NE(HelpText().find("--raw-lf-checksum"), std::string::npos);
}

} // namespace
} // namespace poise::sim
