// What the console, the simulator and the scope share about the wire: the verdict on a received
// line and its words, and the escaping of line bytes.
#include "link/Frame.h"
#include "link/Line.h"

#include <gtest/gtest.h>

namespace poise {
namespace {

std::string Framed(const std::string& text) {
    std::string f = EncodeFrame(text);
    f.pop_back();
    return f;
}

TEST(Wire, JudgesALineAsTheConsoleReadsIt) {
    const struct {
        std::string Line;
        LineVerdict Verdict;
        const char* Word;
    } cases[] = {
        {Framed("01/-0.52"), LineVerdict::Ok, "ok"},
        {Framed("B1/"), LineVerdict::Ok, "ok"},
        {Framed(std::string("A3/\0\xFF", 5)), LineVerdict::Ok, "ok"},
        {"A2/14\x08", LineVerdict::BadChecksum, "bad-checksum"},
        {Framed("A2/14") + "\r", LineVerdict::BadChecksum, "bad-checksum"},
        {"A2/", LineVerdict::BadChecksum, "bad-checksum"}, // the "/" read as its checksum
        {Framed("hello"), LineVerdict::Malformed, "malformed"},
        {"", LineVerdict::Malformed, "malformed"},
        {"A2", LineVerdict::Malformed, "malformed"},
        {"/A2/x", LineVerdict::Malformed, "malformed"},
    };
    for (const auto& c : cases) {
        const std::string shown = EscapeLineBytes(c.Line);
        EXPECT_EQ(JudgeLine(c.Line), c.Verdict) << shown;
        EXPECT_EQ(VerdictWord(JudgeLine(c.Line)), c.Word) << shown;
        // The console's own receive path takes exactly the lines judged ok.
        EXPECT_EQ(DecodeLine(c.Line).has_value(), c.Verdict == LineVerdict::Ok) << shown;
    }
}

TEST(Wire, EscapesLineBytesAndReadsThemBack) {
    const struct {
        std::string Bytes;
        std::string_view Also;
        std::string Shown;
    } cases[] = {
        {"B1/25", "", "B1/25"},
        {"a b~", "", "a b~"},
        {std::string("\0\t\n\r\x1F\x7F\x80\xFF", 8), "",
         "\\x00\\x09\\x0A\\x0D\\x1F\\x7F\\x80\\xFF"},
        {"C:\\x41", "", "C:\\x5Cx41"}, // a backslash never reads back as an escape
        {"1,\"2\"", "", "1,\"2\""},
        {"1,\"2\"\\", ",\"", "1\\x2C\\x222\\x22\\x5C"},
        {"\xE4\xBD\xA0", ",\"", "\\xE4\\xBD\\xA0"},
        {"", ",\"", ""},
    };
    for (const auto& c : cases) {
        const std::string shown = EscapeLineBytes(c.Bytes, c.Also);
        EXPECT_EQ(shown, c.Shown);
        Text back;
        ASSERT_TRUE(UnescapeLineBytes(shown, back)) << shown;
        EXPECT_EQ(back, c.Bytes) << shown;
    }
    Text bytes;
    EXPECT_TRUE(UnescapeLineBytes("\\xab\\xAB", bytes));
    EXPECT_EQ(bytes, "\xAB\xAB");
    for (const char* bad : {"\\", "\\x", "\\x4", "\\x4G", "\\y41", "ok\\"})
        EXPECT_FALSE(UnescapeLineBytes(bad, bytes)) << bad;
}

} // namespace
} // namespace poise
