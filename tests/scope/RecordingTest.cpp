// The recording file: rows as written for each kind of record, the round trip of any bytes, and
// each way a file can be wrong (named by its row), cut off, or touched by a spreadsheet.
#include "Recording.h"
#include "link/Frame.h"

#include <gtest/gtest.h>

#include <sstream>

namespace poise::scope {
namespace {

// Checks the recording format in both directions: FormatRecord turns a record into a row, and
// ReadRecording turns text back into records plus a list of problems. Line and Of build the
// records, and ReadText gathers everything one read gives, so a test can compare what was kept
// with what was reported. Rows are numbered as lines of the file: the header is 1 and the first
// record 2. A bad row costs that row and leaves the read successful, while a wrong header makes
// the whole read fail.
Record Line(double t, Side from, std::string bytes) {
    Record r;
    r.Time = t;
    r.From = from;
    r.Bytes = std::move(bytes);
    return r;
}

// The note travels in Bytes, whatever the event: the unfinished text of a partial line, the
// address of a connect or the reason of a reset. Length matters for an overlong line, whose bytes
// are not kept.
Record Of(double t, Side from, Event what, std::string note = {}, std::uint64_t length = 0) {
    Record r = Line(t, from, std::move(note));
    r.What = what;
    r.Length = length;
    return r;
}

// A true ok can come with problems: it says that the text was a recording, not that each row was
// good.
struct Read {
    bool ok;
    std::vector<Record> records;
    std::vector<RecordingProblem> problems;
};

Read ReadText(const std::string& text) {
    std::istringstream in(text);
    Read r;
    r.ok = ReadRecording(
        in, [&](Record&& rec) { r.records.push_back(std::move(rec)); }, r.problems);
    return r;
}

// RecordingHeader has no line end of its own, and without one the first row would run into the
// header.
std::string Header() {
    return std::string(RecordingHeader()) + "\n";
}

TEST(RecordingFormat, WritesOneReadableRowPerRecord) {
    // Code and value are filled for ok lines, and value also holds the length of an overlong one;
    // otherwise both stay empty, but the commas remain so that there are six fields. The checksum
    // is the low byte of the sum of the text's bytes: 01/-0.52 adds up to 0x182, hence \x82. For
    // 01/12 the sum is 0xF3, so the 0x05 there is reported as bad.
    const struct {
        Record record;
        const char* row;
    } cases[] = {
        {Line(3.214003, Side::Vehicle, EncodeFrame("01/-0.52").substr(0, 9)),
         "3.214003,vehicle,ok,01,-0.52,01/-0.52\\x82\n"},
        {Line(0.5, Side::Console, EncodeFrame("B1/25").substr(0, 6)),
         "0.500000,console,ok,B1,25,B1/25\\x09\n"},
        {Line(1, Side::Vehicle, "01/12\x05"), "1.000000,vehicle,bad-checksum,,,01/12\\x05\n"},
        {Line(1, Side::Console, "hello"), "1.000000,console,malformed,,,hello\n"},
        {Line(2, Side::Vehicle, ""), "2.000000,vehicle,malformed,,,\n"},
        {Line(2, Side::Vehicle, "10/a,\"b\"\\"), // value bytes a spreadsheet would split on
         "2.000000,vehicle,bad-checksum,,,10/a\\x2C\\x22b\\x22\\x5C\n"},
        {Of(4, Side::Vehicle, Event::Partial, "01/3"), "4.000000,vehicle,partial,,,01/3\n"},
        {Of(4, Side::Vehicle, Event::Overlong, {}, 2000000),
         "4.000000,vehicle,overlong,,2000000,\n"},
        {Of(0.25, Side::Console, Event::Connect, "127.0.0.1:40112"),
         "0.250000,console,connect,,,127.0.0.1:40112\n"},
        {Of(9, Side::Vehicle, Event::Close), "9.000000,vehicle,close,,,\n"},
        {Of(9, Side::Console, Event::Reset, "Connection reset by peer"),
         "9.000000,console,reset,,,Connection reset by peer\n"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FormatRecord(c.record), c.row);
        // Reading the row back must give an equal record. Times are written with six decimals, so
        // a case with a finer time would fail here.
        const Read back = ReadText(Header() + c.row);
        ASSERT_TRUE(back.ok) << c.row;
        ASSERT_EQ(back.records.size(), 1u) << c.row;
        Record expected = c.record;
        // The cases leave Number unset; the reader sets it to 2, the line after the header.
        expected.Number = 2;
        EXPECT_EQ(back.records[0], expected) << c.row;
    }
}

TEST(RecordingFormat, CarriesEveryByteValueUnchanged) {
    std::string all;
    // LF is left out because it ends a line on the link and so cannot occur inside one. The
    // counter is an int, since an unsigned char would wrap at 255 and never end the loop.
    for (int b = 0; b < 256; ++b)
        if (b != '\n') all.push_back(static_cast<char>(b));
    const std::string row = FormatRecord(Line(1, Side::Vehicle, all));
    // The length 2 covers CR and the double quote. Either one raw in the row could be taken for a
    // line end or the start of a quoted field.
    EXPECT_EQ(row.find_first_of(std::string("\r\"", 2)), std::string::npos);
    EXPECT_EQ(row.find('\n'), row.size() - 1);
    const Read back = ReadText(Header() + row);
    ASSERT_EQ(back.records.size(), 1u);
    // Compared inside EXPECT_TRUE so that a failure does not print 255 raw bytes.
    EXPECT_TRUE(back.records[0].Bytes == all);
}

TEST(RecordingFormat, NamesTheRowOfEachBadOneAndKeepsTheRest) {
    // 0xC5 is the right checksum for 01/5: 0x30 + 0x31 + 0x2F + 0x35.
    const std::string good = FormatRecord(Line(1, Side::Vehicle, "01/5\xC5"));
    const struct {
        const char* row;
        const char* message;
    } cases[] = {
        {"1.0,vehicle,ok,01,5\n", "5 fields where 6 belong (time,from,status,code,value,line)"},
        {"soon,vehicle,ok,01,5,01/5\\xC5\n", "the time \"soon\" is not a number of seconds"},
        {"-1,vehicle,ok,01,5,01/5\\xC5\n", "the time \"-1\" is not a number of seconds"},
        {"1.5,robot,ok,01,5,01/5\\xC5\n", "\"robot\" is neither vehicle nor console"},
        {"1.5,vehicle,fine,01,5,01/5\\xC5\n", "unknown status \"fine\""},
        {"1.5,vehicle,ok,01,5,01/5\\x9\n", "the line field has a \\ that starts no \\xNN"},
        {"1.5,vehicle,ok,01,5,01/5\\q94\n", "the line field has a \\ that starts no \\xNN"},
        {"1.5,vehicle,overlong,,many,\n",
         "an overlong line's value must be its length, not \"many\""},
        {"1.5,vehicle,ok,01,5,\"01/5\n", "a quote is not closed"},
        {"0.5,vehicle,ok,01,5,01/5\\xC5\n", "the time 0.5 goes back before the row above"},
    };
    for (const auto& c : cases) {
        const Read r = ReadText(Header() + good + c.row + good);
        EXPECT_TRUE(r.ok);
        ASSERT_EQ(r.problems.size(), 1u) << c.row;
        EXPECT_EQ(r.problems[0].Line, 3u);
        EXPECT_EQ(r.problems[0].Message, c.message) << c.row;
        ASSERT_EQ(r.records.size(), 2u) << "the rows around a bad one are kept";
        EXPECT_EQ(r.records[1].Number, 4u);
    }
    EXPECT_EQ(Describe("rec.csv", {3, "unknown status \"fine\""}),
              "rec.csv:3: unknown status \"fine\"");
}

// A time that lost its decimal point is far ahead of every row after it; one that lost a digit
// may fall behind the row above. Either way that row is named and left out, no other.
TEST(RecordingFormat, OneRowsBadTimeCostsThatRowAlone) {
    // The row number is the index in times plus 2, so 1200000 at index 2 is row 4. The row blamed
    // is the one that disagrees with its neighbours: 1200000 against the three after it, 0.2
    // against the two before it. In lastRowEarly leaving out either 2.0 or 1.5 would restore the
    // order, and the later row is named.
    const struct {
        const char* name;
        std::vector<const char*> times;
        std::uint64_t badRow; // 0: none
        const char* message;
    } cases[] = {
        {"inOrder", {"1.0", "1.0", "1.5", "2.0"}, 0, ""},
        {"pointLost",
         {"1.0", "1.1", "1200000", "1.3", "1.4", "1.5"},
         4,
         "the time 1200000 lies after the rows below it"},
        {"firstRowLate", {"9000", "1.1", "1.2"}, 2, "the time 9000 lies after the rows below it"},
        {"digitLost",
         {"1.0", "1.1", "0.2", "1.3", "1.4"},
         4,
         "the time 0.2 goes back before the row above"},
        {"dipThenBack", {"1.0", "0.5", "1.0"}, 3, "the time 0.5 goes back before the row above"},
        {"lastRowEarly", {"1.0", "2.0", "1.5"}, 4, "the time 1.5 goes back before the row above"},
    };
    for (const auto& c : cases) {
        std::string text = Header();
        // Times are kept as text because the messages quote them exactly as the file has them.
        for (const char* t : c.times)
            text += std::string(t) + ",vehicle,ok,01,5,01/5\\xC5\n";
        const Read r = ReadText(text);
        EXPECT_TRUE(r.ok) << c.name;
        const std::size_t bad = c.badRow ? 1 : 0;
        ASSERT_EQ(r.problems.size(), bad) << c.name;
        if (bad) {
            EXPECT_EQ(r.problems[0].Line, c.badRow) << c.name;
            EXPECT_EQ(r.problems[0].Message, c.message) << c.name;
        }
        ASSERT_EQ(r.records.size(), c.times.size() - bad) << c.name;
        for (std::size_t i = 0; i < r.records.size(); ++i) {
            // Holds trivially when badRow is 0, since record numbers start at 2.
            EXPECT_NE(r.records[i].Number, c.badRow) << c.name;
            if (i > 0) {
                // Equal times are in order, as the inOrder case has them.
                EXPECT_GE(r.records[i].Time, r.records[i - 1].Time) << c.name;
            }
        }
    }
}

TEST(RecordingFormat, OpensACutOffFileUpToItsLastWholeRow) {
    const std::string whole = Header() + FormatRecord(Line(1, Side::Vehicle, "01/5\xC5")) +
                              FormatRecord(Line(2, Side::Vehicle, "01/6\xC6"));
    const std::string next = FormatRecord(Line(3, Side::Vehicle, "01/7\xC7"));
    // Cut anywhere in the last row, even where what is left would read as a good row.
    for (std::size_t cut = 1; cut < next.size(); ++cut) {
        // The longest cut drops just the LF and leaves a complete-looking row, which must still be
        // reported: without its line end, a value such as 12 could be the start of 125.
        const Read r = ReadText(whole + next.substr(0, cut));
        EXPECT_TRUE(r.ok);
        ASSERT_EQ(r.records.size(), 2u) << "cut after " << cut << " bytes";
        ASSERT_EQ(r.problems.size(), 1u);
        EXPECT_EQ(r.problems[0].Line, 4u);
        EXPECT_EQ(r.problems[0].Message, "cut off before its line end; read up to line 3");
    }
    // Text that stops right after a line end is not cut off, so it gives no problem.
    EXPECT_TRUE(ReadText(whole).problems.empty());
}

TEST(RecordingFormat, RefusesWhatIsNoRecording) {
    for (const std::string text :
         {"", "hello\n", "time,from,status\n1,vehicle,ok\n", "01/5\xC5\n02/6\x96\n"}) {
        const Read r = ReadText(text);
        EXPECT_FALSE(r.ok) << text;
        ASSERT_FALSE(r.problems.empty());
        EXPECT_EQ(r.problems[0].Line, 1u);
        EXPECT_TRUE(r.records.empty());
    }
}

TEST(RecordingFormat, ReadsWhatASpreadsheetSavesBack) {
    // A byte-order mark, CR LF line ends, quoted fields, rounded times and empty rows.
    const std::string text = "\xEF\xBB\xBF\"time\",\"from\",status,code,value,line\r\n"
                             "1.5,vehicle,ok,1,5,\"01/5\\xC5\"\r\n"
                             ",,,,,\r\n"
                             "2,\"console\",ok,A0,0,\"A0/0\\xD0\"\r\n";
    // The first row's code has become 1 instead of 01, yet no problem is expected: the record's
    // bytes come from the line field. The row of bare commas is skipped silently.
    const Read r = ReadText(text);
    ASSERT_TRUE(r.ok);
    // The message is evaluated only if the check fails, so indexing the empty list does no harm
    // when it passes.
    EXPECT_TRUE(r.problems.empty()) << r.problems[0].Message;
    ASSERT_EQ(r.records.size(), 2u);
    EXPECT_EQ(r.records[0].Bytes, "01/5\xC5");
    EXPECT_EQ(r.records[0].Time, 1.5);
    EXPECT_EQ(r.records[1].Bytes, "A0/0\xD0");
    EXPECT_EQ(r.records[1].From, Side::Console);
}

} // namespace
} // namespace poise::scope
