// What the console, the simulator and the scope share about the wire: the verdict on a received
// line and its words, the escaping of line bytes, the address texts and the code table.
#include "link/Codes.h"
#include "link/Endpoint.h"
#include "link/Frame.h"
#include "link/IdTCPClient.h"
#include "link/Line.h"

#include <gtest/gtest.h>

namespace poise {
namespace {

// EncodeFrame closes a frame with a line end. Taking that last byte off leaves the text followed
// by its checksum byte, which is the form a line has once a reader has split it off.
std::string Framed(const std::string& text) {
    std::string f = EncodeFrame(text);
    f.pop_back();
    return f;
}

// The shape is judged before the checksum: "/A2/x" fails on both counts and is reported as
// malformed, and "hello" is malformed although its checksum is right. The checksum is the low byte
// of the sum of the text's bytes: "A2/14" sums to 0x107, so 0x07 would pass and the 0x08 in the
// table does not. A trailing CR is not trimmed; it is taken as the checksum byte and fails.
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
        // The lines hold NUL and control bytes, so failure messages print the escaped form.
        const std::string shown = EscapeLineBytes(c.Line);
        EXPECT_EQ(JudgeLine(c.Line), c.Verdict) << shown;
        EXPECT_EQ(VerdictWord(JudgeLine(c.Line)), c.Word) << shown;
        // The console's own receive path takes exactly the lines judged ok.
        EXPECT_EQ(DecodeLine(c.Line).has_value(), c.Verdict == LineVerdict::Ok) << shown;
    }
}

// Bytes outside printable ASCII and the backslash itself are escaped in every case, as \x and two
// upper-case hex digits. Without the escaped backslash, the plain text C:\x41 would read back as
// C:A.
TEST(Wire, EscapesLineBytesAndReadsThemBack) {
    const struct {
        std::string Bytes;
        // Further bytes to escape, for output where a comma or a quote has a meaning of its own.
        // In the row that uses both, \x222 is an escaped quote followed by the digit 2, since an
        // escape takes exactly two digits.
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
    // Reading accepts hex digits in either case, though writing gives upper case only.
    Text bytes;
    EXPECT_TRUE(UnescapeLineBytes("\\xab\\xAB", bytes));
    EXPECT_EQ(bytes, "\xAB\xAB");
    // A backslash must begin a complete \x escape, even at the very end of the text. Only the
    // refusal is checked, so what `bytes` holds afterwards is left open.
    for (const char* bad : {"\\", "\\x", "\\x4", "\\x4G", "\\y41", "ok\\"})
        EXPECT_FALSE(UnescapeLineBytes(bad, bytes)) << bad;
}

TEST(Wire, ReadsAnAddressWithoutALookup) {
    constexpr std::optional<std::uint32_t> no;
    constexpr std::uint32_t loopback = 0x7F000001u;
    const struct {
        std::string_view Host;
        // The expected result under each LocalhostName mode. The mode matters only for the name
        // itself; numeric addresses read alike in all three.
        std::optional<std::uint32_t> AnyCase, Exact, Refused;
    } cases[] = {
        {"localhost", loopback, loopback, no},
        {"LocalHost", loopback, no, no},
        {"127.0.0.1", loopback, loopback, loopback},
        {"10.20.30.40", 0x0A141E28u, 0x0A141E28u, 0x0A141E28u},
        {"255.255.255.255", 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu},
        {"0.0.0.0", 0u, 0u, 0u},
        {"127.000.0.0001", loopback, loopback, loopback}, // whole numbers, read in decimal
        {"010.0.0.1", 0x0A000001u, 0x0A000001u, 0x0A000001u},
        {"256.1.1.1", no, no, no},
        {"1.2.3", no, no, no},
        {"1.2.3.4.5", no, no, no},
        {"1.2.3.", no, no, no},
        {"1..2.3", no, no, no},
        {" 127.0.0.1", no, no, no},
        {"127.0.0.1 ", no, no, no},
        {"+1.2.3.4", no, no, no},
        {"1.2.3.-4", no, no, no},
        {"1.2.3.99999999999", no, no, no},
        {"localhost.", no, no, no},
        {"vehicle.invalid", no, no, no},
        {"", no, no, no},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ParseIPv4(c.Host, LocalhostName::AnyCase), c.AnyCase) << c.Host;
        EXPECT_EQ(ParseIPv4(c.Host, LocalhostName::Exact), c.Exact) << c.Host;
        EXPECT_EQ(ParseIPv4(c.Host, LocalhostName::Refused), c.Refused) << c.Host;
        // The console's connect reads a host text the same way.
        EXPECT_EQ(TIdTCPClient::ParseAddress(c.Host), c.AnyCase) << c.Host;
    }
}

TEST(Wire, ReadsAnAddressAndAPort) {
    const struct {
        std::string_view Text;
        // The lowest port accepted: port 0 passes with 0 here and is refused with 1. The upper
        // bound stays 65535.
        int MinPort;
        const char* Described; // nullptr: refused
    } cases[] = {
        {"localhost:8090", 1, "127.0.0.1:8090"},
        {"10.0.0.7:1", 1, "10.0.0.7:1"},
        {"127.0.0.2:0", 0, "127.0.0.2:0"},
        {"127.0.0.1:65535", 1, "127.0.0.1:65535"},
        {"127.0.0.1:000080", 1, "127.0.0.1:80"},
        {"127.0.0.1:0", 1, nullptr},
        {"127.0.0.1:65536", 0, nullptr},
        {"127.0.0.1:99999999999", 0, nullptr},
        {"127.0.0.1:+80", 0, nullptr},
        {"127.0.0.1: 80", 0, nullptr},
        {"127.0.0.1:", 0, nullptr},
        {"127.0.0.1", 0, nullptr},
        {":80", 0, nullptr},
        {"1.2.3:8090", 0, nullptr},
        {"robot.local:8090", 0, nullptr},
        {"LOCALHOST:8090", 0, nullptr},
    };
    for (const auto& c : cases) {
        const auto e = ParseEndpoint(c.Text, c.MinPort, LocalhostName::Exact);
        // Both sides turn a refusal into the same word, so a null Described is never compared as a
        // string. Describe writes the parsed values, not the typed text: port 000080 comes out as
        // 80.
        EXPECT_EQ(e ? net::Describe(*e) : "refused", c.Described ? c.Described : "refused")
            << c.Text;
    }
}

TEST(Wire, TheCodeTableHoldsEachNumberedBoxOnce) {
    std::size_t numbered = 0;
    // A numbered box is an edit named "Edit" plus two digits. The digit test is needed because a
    // name like "EditIP" has the same length and prefix.
    for (const ComponentDef& d : Components())
        if (d.Type == Kind::TEdit && d.Name.size() == 6 && d.Name.starts_with("Edit") &&
            d.Name.find_first_not_of("0123456789", 4) == std::string_view::npos)
            ++numbered;
    // Equal counts alone would let one box appear twice and another be left out; the lookups in
    // the loop below rule that out.
    EXPECT_EQ(WireCodes().size(), numbered);
    for (const CodeDef& c : WireCodes()) {
        const ComponentDef& box = Def(c.Box);
        // The console's own lookup puts a reported value in this box.
        EXPECT_EQ(FindByName("Edit" + std::string(c.Code)), c.Box) << c.Code;
        // Addresses are compared, not contents: if two rows shared a code or a box, the lookup
        // could return only one of them and the other would fail here.
        EXPECT_EQ(FindCode(c.Code), &c) << c.Code;
        EXPECT_EQ(FindCode(c.Box), &c) << c.Code;
        // Parameters are the values that can be set, so exactly their boxes are editable and
        // exactly their rows carry a command.
        const bool parameter = c.Group == ChartGroup::Parameters;
        EXPECT_EQ(box.ReadOnly, !parameter) << c.Code;
        EXPECT_EQ(c.Command.empty(), !parameter) << c.Code;
        EXPECT_NE(c.Group, ChartGroup::WheelRate) << c.Code;
        if (c.Label) {
            // The label a screen reader names the box by.
            ASSERT_FALSE(LabelsOf(c.Box).empty()) << c.Code;
            EXPECT_EQ(LabelsOf(c.Box).front(), *c.Label) << c.Code;
            EXPECT_FALSE(CaptionOf(c).empty()) << c.Code;
            // These bytes are the full-width colon in UTF-8; a caption must come without it.
            EXPECT_FALSE(CaptionOf(c).ends_with("\xEF\xBC\x9A")) << c.Code;
        } else {
            EXPECT_TRUE(CaptionOf(c).empty()) << c.Code;
        }
    }
    EXPECT_EQ(FindCode("18"), nullptr);
    EXPECT_EQ(FindCode("B1"), nullptr); // a command code, not a reported one
    EXPECT_EQ(FindCode(Cid::EditIP), nullptr);
    // Parameters is the last enumerator, so this size gives every group an entry and lets the enum
    // value index the table.
    EXPECT_EQ(ChartGroups().size(), static_cast<std::size_t>(ChartGroup::Parameters) + 1);
}

TEST(Wire, TheCodeTableNamesBoxesAndCharts) {
    const struct {
        std::string_view Code;
        std::string_view Caption;
        // Empty for values that are only reported.
        std::string_view Command;
        std::string_view Chart, Unit;
    } cases[] = {
        {"00", "PID周期", "", "PID cycle", "ms"},
        {"03", "Z轴角度", "", "Angles", "deg"},
        {"04", "X轴角速度", "", "Angular rates", "deg/s"},
        {"09", "Z轴加速度", "", "Accelerations", "m/s\xC2\xB2"},
        {"10", "超声波测距", "", "Distance", "cm"},
        {"12", "转向PWM", "", "PWMs", "duty"},
        {"16", "右轮计数", "", "Wheel counters", "counts"},
        {"81", "急停状态", "", "Charge and state", "V, 0/1"},
        {"21", "平衡角度", "A1", "Parameters", "as set"},
        {"31", "角度环", "B1", "Parameters", "as set"},
        {"36", "", "B6", "Parameters", "as set"},
        {"56", "", "D6", "Parameters", "as set"},
        {"93", "电池数量", "F3", "Parameters", "as set"},
    };
    for (const auto& c : cases) {
        const CodeDef* row = FindCode(c.Code);
        ASSERT_NE(row, nullptr) << c.Code;
        EXPECT_EQ(CaptionOf(*row), c.Caption) << c.Code;
        EXPECT_EQ(row->Command, c.Command) << c.Code;
        // Indexing by enum value needs the chart table in enumerator order; a swapped entry would
        // show as a wrong title or unit.
        const ChartGroupDef& chart = ChartGroups()[static_cast<std::size_t>(row->Group)];
        EXPECT_EQ(chart.Title, c.Chart) << c.Code;
        EXPECT_EQ(chart.Unit, c.Unit) << c.Code;
    }
}

} // namespace
} // namespace poise
