// The plot model without a window: what each chart holds after a burst of lines, the markers,
// the counts and messages of lines that were not plotted, the time window live and paused, and
// the drawing helpers (traces that keep their peaks, axis ticks).
#include "PlotModel.h"
#include "Channels.h"
#include "Records.h"
#include "link/Frame.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <cmath>

namespace poise::scope {
namespace {

using test::Frame;
// Builds on Frame and then replaces only the bytes, so the text goes in exactly as given, with no
// checksum added. That is how a test feeds in a bad checksum, a short line or a non-line event;
// time, side and number stay as passed.
Record Raw(double t, Side from, std::string bytes, std::uint64_t number = 0) {
    Record r = Frame(t, from, "", number);
    r.Bytes = std::move(bytes);
    return r;
}

// The code must name a channel, as the lookup result is dereferenced unchecked. The index it gives
// fits both Channels() and the calls of PlotModel that take a channel.
std::size_t Ch(std::string_view code) {
    return *ChannelOf(code);
}

// Drops the times, so that one comparison covers both the values and their order.
std::vector<double> Values(std::span<const Sample> s) {
    std::vector<double> v;
    for (const auto& x : s)
        v.push_back(x.Value);
    return v;
}

TEST(Channels, AreNamedAsTheConsoleNamesTheirBoxes) {
    const auto channels = Channels();
    ASSERT_EQ(std::count_if(channels.begin(), channels.end(),
                            [](const Channel& c) { return c.Kind == ChannelKind::Telemetry; }),
              19);
    // A derived channel has no box of its own, so the loop below leaves it out of the box name
    // check.
    EXPECT_EQ(channels[Ch("15+16")].Kind, ChannelKind::Derived);
    EXPECT_EQ(channels[Ch("31")].Kind, ChannelKind::Parameter);
    EXPECT_TRUE(channels[Ch("31")].Caption.ends_with("B1")) << channels[Ch("31")].Caption;
    EXPECT_EQ(channels[Ch("93")].Kind, ChannelKind::Parameter);
    EXPECT_EQ(channels[Ch("00")].Caption, "PID周期");
    EXPECT_EQ(channels[Ch("01")].Caption, "X轴角度");
    EXPECT_EQ(channels[Ch("06")].Caption, "Z轴角速度");
    EXPECT_EQ(channels[Ch("10")].Caption, "超声波测距");
    EXPECT_EQ(channels[Ch("11")].Caption, "PWM");
    EXPECT_EQ(channels[Ch("16")].Caption, "右轮计数");
    EXPECT_EQ(channels[Ch("81")].Caption, "急停状态");
    // The code is the tail of the box's name: channel 01 must belong to the box named Edit01. A
    // channel tied to the wrong box would still plot, but under another box's name.
    for (const auto& c : channels) {
        EXPECT_FALSE(c.Caption.empty()) << c.Code;
        if (c.Kind != ChannelKind::Derived) {
            EXPECT_EQ("Edit" + std::string(c.Code), Def(c.Box).Name);
        }
    }
    // Angles, rates, accelerations, PWMs, wheel counters, charge and state: one chart each.
    EXPECT_EQ(channels[Ch("01")].Group, channels[Ch("03")].Group);
    EXPECT_EQ(channels[Ch("11")].Group, channels[Ch("14")].Group);
    EXPECT_EQ(channels[Ch("17")].Group, channels[Ch("81")].Group);
    EXPECT_NE(channels[Ch("03")].Group, channels[Ch("04")].Group);
    EXPECT_EQ(channels[Ch("22")].Kind, ChannelKind::Parameter) << "a box, but no telemetry";
    EXPECT_TRUE(NamesBox("22"));
    // Any code that names a box counts here, not just numeric ones, and letter case does not
    // matter: "ip" finds EditIP. 18 has no box, which is why a burst below counts it as unknown.
    EXPECT_TRUE(NamesBox("ip"));
    EXPECT_FALSE(NamesBox("18"));
}

TEST(Channels, TakeTheirNamesAndChartsFromTheCodeTable) {
    std::size_t fromTable = 0;
    for (const Channel& c : Channels()) {
        // Derived channels are computed and have no row in the code table, so only their chart is
        // checked, and they stay out of the count compared with the table's size.
        if (c.Kind == ChannelKind::Derived) {
            EXPECT_EQ(c.Group, static_cast<std::size_t>(ChartGroup::WheelRate));
            continue;
        }
        const CodeDef* row = FindCode(c.Code);
        // Stops the test here on a missing row, as the lines below dereference it.
        ASSERT_NE(row, nullptr) << c.Code;
        ++fromTable;
        EXPECT_EQ(c.Box, row->Box) << c.Code;
        EXPECT_EQ(c.Group, static_cast<std::size_t>(row->Group)) << c.Code;
        // A row with a command is a parameter and one without is not; the two must agree in both
        // directions.
        EXPECT_EQ(c.Kind == ChannelKind::Parameter, !row->Command.empty()) << c.Code;
        // The table's label names a telemetry channel, wherever that label sits in the window.
        if (c.Kind == ChannelKind::Telemetry) {
            EXPECT_EQ(c.Caption, CaptionOf(*row)) << c.Code;
        }
        // Holds for telemetry too, where both sides are empty: 01 has no command, while 93 gives
        // F3.
        EXPECT_EQ(ParameterCommand(c.Code), row->Command) << c.Code;
    }
    // The loop shows that every channel which is not derived has a row; equal counts then show
    // that no row of the table was left without a channel.
    EXPECT_EQ(fromTable, WireCodes().size());
    // A parameter is named by its label and its command; a grid box after the first of its row
    // has no label of its own.
    const std::pair<const char*, const char*> parameters[] = {
        {"21", "平衡角度 A1"}, {"22", "移动速度 A2"}, {"93", "电池数量 F3"},
        {"31", "角度环 B1"},   {"36", "B6"},          {"56", "D6"}};
    for (const auto& [code, caption] : parameters) {
        // Each call to Channels() must give a view of the same storage, or the begin and end used
        // here would belong to different sequences.
        const auto it = std::find_if(Channels().begin(), Channels().end(),
                                     [&](const Channel& c) { return c.Code == code; });
        ASSERT_NE(it, Channels().end()) << code;
        EXPECT_EQ(it->Caption, caption) << code;
    }
    // The sizes must match before the loop indexes both lists with the same g.
    ASSERT_EQ(Groups().size(), ChartGroups().size());
    for (std::size_t g = 0; g < Groups().size(); ++g)
        EXPECT_EQ(Groups()[g].Title, ChartGroups()[g].Title);
}

// Each of the ten vehicle lines ends in exactly one place: four are plotted (1.5, 2.5 and 0.4 on
// 01, -3 on 02), two are parameters, and one each is unknown, bad by checksum, malformed and not a
// number. 4 + 2 + 4 = 10.
TEST(PlotModel, SortsABurstIntoChartsMarkersAndCounts) {
    PlotModel m;
    const Record burst[] = {
        Frame(1.00, Side::Vehicle, "01/1.5", 1),
        Frame(1.01, Side::Vehicle, "02/-3", 2),
        Frame(1.02, Side::Vehicle, "22/14", 3),  // a parameter report
        Frame(1.03, Side::Vehicle, "18/7", 4),   // names no box
        Raw(1.04, Side::Vehicle, "01/9\x01", 5), // bad checksum
        Raw(1.05, Side::Vehicle, "019", 6),      // no slash
        Frame(1.06, Side::Vehicle, "01/ 2.5 ", 7),
        Frame(1.07, Side::Vehicle, "01/abc", 8),
        Frame(1.08, Side::Console, "B1/25", 1),
        Raw(1.09, Side::Console, "A0/0\x01", 2),
        Frame(1.10, Side::Console, "A0/0", 3),
        Frame(1.11, Side::Vehicle, "01/+4e-1", 9),
        Frame(1.12, Side::Vehicle, "ip/127.0.0.1", 10),
    };
    for (const auto& r : burst)
        m.Add(r);

    EXPECT_EQ(Values(m.Samples(Ch("01"))), (std::vector<double>{1.5, 2.5, 0.4}));
    // The sample keeps its record's own time. The refused lines at 1.04 and 1.05 leave no
    // placeholder, so the line at 1.06 is the second sample.
    EXPECT_EQ(m.Samples(Ch("01"))[1].Time, 1.06);
    EXPECT_EQ(Values(m.Samples(Ch("02"))), std::vector<double>{-3});
    EXPECT_TRUE(m.Samples(Ch("03")).empty());

    const auto markers = m.Markers();
    // Only console lines with a good checksum become markers: the broken A0/0 at 1.09 is counted
    // but leaves no mark, the good one at 1.10 does.
    ASSERT_EQ(markers.size(), 2u);
    EXPECT_EQ(markers[0].Label, "B1/25");
    EXPECT_EQ(markers[0].Time, 1.08);
    EXPECT_EQ(markers[1].Label, "A0/0");
    EXPECT_EQ(markers[1].Time, 1.10);

    const SideCounts& v = m.Counts(Side::Vehicle);
    EXPECT_EQ(v.Lines, 10u);
    // These are 22/14 and ip/127.0.0.1. The second has no numeric value, yet it is neither counted
    // as not a number nor reported in a message.
    EXPECT_EQ(v.Parameters, 2u);
    EXPECT_EQ(v.Unknown, 1u);
    EXPECT_EQ(v.BadChecksum, 1u);
    EXPECT_EQ(v.Malformed, 1u);
    EXPECT_EQ(v.NotANumber, 1u);
    const SideCounts& c = m.Counts(Side::Console);
    EXPECT_EQ(c.Lines, 3u);
    EXPECT_EQ(c.BadChecksum, 1u);

    // Messages of both sides share one list in order of arrival, while the line numbers are each
    // side's own. The sum is that of the bytes before the last: for "01/9" it is 0x30 + 0x31 +
    // 0x2F + 0x39 = 0xC9. The unknown code 18 is counted without a message.
    const std::vector<std::string> messages(m.Messages().begin(), m.Messages().end());
    EXPECT_EQ(messages, (std::vector<std::string>{
                            "vehicle line 5: bad checksum 0x01, the bytes before it sum to 0xC9: "
                            "\"01/9\\x01\"",
                            "vehicle line 6: malformed (no \"/\" as third byte): \"019\"",
                            "vehicle line 8: 01 X轴角度 \"abc\" is not a number",
                            "console line 2: bad checksum 0x01, the bytes before it sum to 0xD0: "
                            "\"A0/0\\x01\"",
                        }));
}

// A parameter as a trace: its value from the vehicle's reports and the console's commands, in
// force from each; what was in force at a time, for a loop's responses.
TEST(PlotModel, TracesParametersFromReportsAndCommands) {
    PlotModel m;
    m.Add(Frame(1, Side::Vehicle, "31/600"));
    m.Add(Frame(1, Side::Vehicle, "32/1000"));
    m.Add(Frame(2, Side::Console, "B1/650"));
    m.Add(Frame(3, Side::Console, "B1/soon")); // a value that is no number: kept, not plotted
    m.Add(Frame(4, Side::Vehicle, "31/700"));
    EXPECT_FALSE(m.Enabled(Ch("31"))) << "off until asked for";
    // Report 31 and command B1 feed the same trace, in order of arrival. The samples are kept
    // although the channel is switched off, so that enabling it later shows its past as well.
    EXPECT_EQ(Values(m.Samples(Ch("31"))), (std::vector<double>{600, 650, 700}));
    // Counts the vehicle's three reports (31, 32, 31); the console's two commands are not in this
    // side's count.
    EXPECT_EQ(m.Counts(Side::Vehicle).Parameters, 3u);
    using In = std::vector<std::pair<std::string, std::string>>;
    EXPECT_EQ(m.ParametersAt(0.5), In{});
    EXPECT_EQ(m.ParametersAt(2.5), (In{{"B1", "650"}, {"B2", "1000"}}));
    // A value is in force from its own time on, that time included, and is kept as text. So "soon"
    // replaces 650 at 3, although the trace has no sample for it.
    EXPECT_EQ(m.ParametersAt(3), (In{{"B1", "soon"}, {"B2", "1000"}}));
    EXPECT_EQ(m.ParametersAt(9), (In{{"B1", "700"}, {"B2", "1000"}}));
    EXPECT_EQ(ParameterCommand("93"), "F3");
    EXPECT_EQ(ParameterCommand("01"), "");
}

TEST(PlotModel, NamesTheFileRowOfABadLineAndTellsTheConnection) {
    PlotModel m;
    // With a source name set, a message starts with that name and the record's number, as in
    // "rec.csv:17", instead of with the side and its line number.
    m.SetSourceName("rec.csv");
    Record connect = Raw(0.5, Side::Console, "127.0.0.1:40000", 2);
    connect.What = Event::Connect;
    m.Add(connect);
    m.Add(Raw(1, Side::Vehicle, "x", 17));
    Record overlong = Raw(1, Side::Vehicle, "", 18);
    overlong.What = Event::Overlong;
    // An overlong line comes without its bytes, so the size in the message can only come from
    // Length.
    overlong.Length = 2000000;
    m.Add(overlong);
    Record partial = Raw(2, Side::Vehicle, "01/", 19);
    partial.What = Event::Partial;
    m.Add(partial);
    Record reset = Raw(2, Side::Vehicle, "Connection reset by peer", 20);
    reset.What = Event::Reset;
    m.Add(reset);
    const std::vector<std::string> messages(m.Messages().begin(), m.Messages().end());
    EXPECT_EQ(messages, (std::vector<std::string>{
                            "rec.csv:2: console connected from 127.0.0.1:40000",
                            "rec.csv:17: malformed (shorter than 3 bytes): \"x\"",
                            "rec.csv:18: a line of 2000000 bytes, too long to keep",
                            "rec.csv:19: 3 bytes without a line end when the vehicle closed: "
                            "\"01/\"",
                            "rec.csv:20: the vehicle reset the connection: Connection reset by "
                            "peer",
                        }));
    // The malformed, the overlong and the partial line count as bad; the reset is reported but is
    // not a bad line. After it no console peer is left, although the connect record named one.
    EXPECT_EQ(m.Counts(Side::Vehicle).Bad(), 3u);
    EXPECT_EQ(m.ConsolePeer(), "");
}

TEST(PlotModel, FollowsTheLatestWhileLiveAndStaysPutWhilePaused) {
    // The default retention and a window of 10 seconds, which gives the widths below.
    PlotModel m({}, 10);
    EXPECT_EQ(m.View(3), std::make_pair(-7.0, 3.0)) << "live: the window ends now";
    m.Add(Frame(20, Side::Vehicle, "01/1"));
    EXPECT_EQ(m.View(15), std::make_pair(10.0, 20.0)) << "or at the latest record, if later";

    // Pausing fixes the end of the window at 25, so neither the record at 30 nor a later clock
    // moves it.
    m.Pause(25);
    m.Add(Frame(30, Side::Vehicle, "01/2"));
    EXPECT_EQ(m.View(40), std::make_pair(15.0, 25.0));

    // The factor scales the width and the given time keeps its place: 10 becomes 5 around 20, so
    // 17.5 to 22.5. Doubling about 17.5 then gives 17.5 to 27.5.
    m.Zoom(0.5, 20); // about the window's middle: 20 stays in the middle
    EXPECT_EQ(m.View(40), std::make_pair(17.5, 22.5));
    m.Zoom(2, 17.5); // about its left edge: that edge stays
    EXPECT_EQ(m.View(40), std::make_pair(17.5, 27.5));
    m.Pan(-2);
    EXPECT_EQ(m.View(40), std::make_pair(15.5, 25.5));
    // The limit applies to the window's right end, which stops at the first record, 20.
    m.Pan(-100); // not beyond the first record
    EXPECT_EQ(m.View(40).second, 20);
    // The latest record is at 30 and the window is 10 wide, so its end stops at 40.
    m.Pan(100); // nor further than a window past the latest
    EXPECT_EQ(m.View(40).second, 40);
    m.ShowAll();
    EXPECT_EQ(m.View(40), std::make_pair(20.0, 30.0));

    m.Resume();
    EXPECT_EQ(m.View(50), std::make_pair(40.0, 50.0));
    m.Zoom(0.5, 45);
    m.Pan(-3);
    EXPECT_EQ(m.View(50), std::make_pair(40.0, 50.0)) << "live, the operator cannot move it";
    m.SetSpan(0);
    EXPECT_EQ(m.Span(), PlotModel::kMinSpan);
    // NaN compares false with every number, so a limit written as a plain comparison can let it
    // through; the span must still be a usable width afterwards.
    m.SetSpan(NAN);
    EXPECT_EQ(m.Span(), PlotModel::kMinSpan);
}

TEST(PlotModel, GivesWhatAChartDrawsFromAWindow) {
    PlotModel m;
    for (int i = 0; i < 10; ++i) {
        m.Add(Frame(i, Side::Vehicle, "01/" + std::to_string(i * i)));
        m.Add(Frame(i + 0.5, Side::Vehicle, "02/" + std::to_string(-i)));
    }
    m.Add(Frame(3.5, Side::Console, "A2/14"));
    m.Add(Frame(7, Side::Console, "A0/0"));

    // With the samples just outside, so that the line reaches the edges.
    EXPECT_EQ(Values(m.SamplesIn(Ch("01"), 2.5, 5.5)), (std::vector<double>{4, 9, 16, 25, 36}));
    // The neighbours at 2 and 6 come along even when samples lie exactly on both edges. Before the
    // first record there is only a neighbour to the right, hence the single 0 in the next check.
    EXPECT_EQ(Values(m.SamplesIn(Ch("01"), 3, 5)), (std::vector<double>{4, 9, 16, 25, 36}));
    EXPECT_EQ(Values(m.SamplesIn(Ch("01"), -5, -1)), std::vector<double>{0});
    // Gives the latest sample at or before the time, without interpolation: at 4.99 that is still
    // the 16 from time 4. Before the first sample there is none.
    EXPECT_EQ(m.ValueAt(Ch("01"), 4.99)->Value, 16);
    EXPECT_EQ(m.ValueAt(Ch("01"), 5)->Value, 25);
    EXPECT_FALSE(m.ValueAt(Ch("01"), -0.1));

    const std::size_t angles = Channels()[Ch("01")].Group;
    // Unlike SamplesIn, the range takes only samples inside the window, edges included: 25 is from
    // time 5 and -5 from 5.5, while the 36 at 6 stays out. Switched-off channels do not count, so
    // without 02 the lowest is 9.
    EXPECT_EQ(m.Range(angles, 2.5, 5.5), std::make_pair(-5.0, 25.0));
    m.SetEnabled(Ch("02"), false);
    EXPECT_EQ(m.Range(angles, 2.5, 5.5), std::make_pair(9.0, 25.0));
    m.SetEnabled(Ch("01"), false);
    // Channel 03 has no samples but is in the same chart, which is hidden only once all its
    // channels are off.
    m.SetEnabled(Ch("03"), false);
    EXPECT_FALSE(m.Range(angles, 2.5, 5.5));
    EXPECT_FALSE(m.GroupShown(angles));
    EXPECT_TRUE(m.GroupShown(Channels()[Ch("04")].Group));

    const auto markers = m.MarkersIn(3.5, 6.9);
    ASSERT_EQ(markers.size(), 1u);
    EXPECT_EQ(markers[0].Label, "A2/14");
    // Both ends of the interval belong to it, so an interval of zero length still finds the marker
    // at 7.
    EXPECT_EQ(m.MarkersIn(7, 7).size(), 1u);
    EXPECT_TRUE(m.MarkersIn(7.1, 9).empty());
}

TEST(PlotModel, KeepsOnlyWhatItsRetentionAllows) {
    // The first bound is in seconds, the second a number of entries, and 0 means no bound. With
    // the latest record at 10, five seconds keep 5 to 10, six samples with the edge included; a
    // count of 3 keeps 8, 9 and 10. Markers are trimmed by the same bounds.
    PlotModel bySeconds({5, 0});
    PlotModel byCount({0, 3});
    for (int i = 0; i <= 10; ++i) {
        for (PlotModel* m : {&bySeconds, &byCount}) {
            m->Add(Frame(i, Side::Vehicle, "01/" + std::to_string(i)));
            m->Add(Frame(i, Side::Console, "A2/" + std::to_string(i)));
        }
    }
    EXPECT_EQ(Values(bySeconds.Samples(Ch("01"))), (std::vector<double>{5, 6, 7, 8, 9, 10}));
    EXPECT_EQ(bySeconds.Markers().size(), 6u);
    EXPECT_EQ(bySeconds.First(), 5);
    EXPECT_EQ(Values(byCount.Samples(Ch("01"))), (std::vector<double>{8, 9, 10}));
    EXPECT_EQ(byCount.Markers().front().Label, "A2/8");
    // Far more than the bound, so that what was let go is really given back.
    PlotModel big({0, 100});
    for (int i = 0; i < 100000; ++i)
        big.Add(Frame(i, Side::Vehicle, "05/" + std::to_string(i)));
    ASSERT_EQ(big.Samples(Ch("05")).size(), 100u);
    EXPECT_EQ(big.Samples(Ch("05")).front().Value, 99900);
}

TEST(PlotModel, KeepsItsMessagesBounded) {
    PlotModel m;
    for (std::uint64_t i = 1; i <= PlotModel::kMaxMessages + 20; ++i)
        m.Add(Raw(0, Side::Vehicle, "bad", i));
    EXPECT_EQ(m.Messages().size(), PlotModel::kMaxMessages);
    EXPECT_EQ(m.MessagesDropped(), 20u);
    EXPECT_TRUE(m.Messages().front().starts_with("vehicle line 21:"));
    EXPECT_EQ(m.Counts(Side::Vehicle).Malformed, PlotModel::kMaxMessages + 20);
}

// The whole text must be one finite decimal number, apart from spaces around it and one leading
// plus. Library parsers differ here: strtod takes "0x10", "inf" and "nan", and std::from_chars
// refuses "+3", so swapping one for the other changes these results.
TEST(ParseValue, ReadsDecimalNumbersOnly) {
    const struct {
        const char* text;
        std::optional<double> value;
    } cases[] = {
        {"12", 12},  {"-0.52", -0.52}, {"+3", 3},   {" 7 ", 7},  {"1e3", 1000},
        {"", {}},    {"abc", {}},      {"1,5", {}}, {"++1", {}}, {"0x10", {}},
        {"inf", {}}, {"nan", {}},      {"1 2", {}}, {"-", {}},   {"\xFF", {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ParseValue(c.text), c.value) << c.text;
    }
}

// In these cases the step is (hi - lo) / wanted, rounded up to 1, 2 or 5 times a power of ten: 14
// / 3 = 4.67 gives 5, and 2.6 / 6 = 0.43 gives 0.5. So the number of ticks can differ from the one
// wanted. An empty range or none wanted gives no ticks.
TEST(Ticks, FallOnRoundNumbers) {
    const struct {
        double lo, hi;
        int wanted;
        std::vector<double> ticks;
    } cases[] = {
        {0, 10, 5, {0, 2, 4, 6, 8, 10}},
        {-1.3, 1.3, 4, {-1, 0, 1}},
        {-1.3, 1.3, 6, {-1, -0.5, 0, 0.5, 1}},
        {103, 117, 3, {105, 110, 115}},
        {0.001, 0.0042, 4, {0.001, 0.002, 0.003, 0.004}},
        {0.001, 0.0042, 3, {0.002, 0.004}},
        {5, 5, 4, {}},
        {0, 1, 0, {}},
    };
    for (const auto& c : cases) {
        const auto got = Ticks(c.lo, c.hi, c.wanted);
        // Stops before the loop, which indexes both lists by the size of the first.
        ASSERT_EQ(got.size(), c.ticks.size()) << c.lo << ".." << c.hi;
        for (std::size_t i = 0; i < got.size(); ++i)
            EXPECT_NEAR(got[i], c.ticks[i], 1e-12);
    }
}

TEST(Trace, KeepsEachColumnsPeaksInOrder) {
    // A thousand samples over ten columns: a spike up and one down inside column 3.
    std::vector<Sample> s;
    for (int i = 0; i < 1000; ++i)
        s.push_back({i / 1000.0, 0});
    // Samples 310 and 340 are at 0.31 and 0.34, so with ten columns over 0 to 1 both fall at 3.1
    // and 3.4, inside column 3. Keeping one value per column would lose one of the spikes.
    s[310].Value = 5;
    s[340].Value = -4;
    std::vector<TracePoint> out;
    Trace(s, 0, 1, 10, out);
    // At most four points for each of the ten columns, however many samples there are.
    EXPECT_LE(out.size(), 40u);
    double top = 0, bottom = 0;
    for (std::size_t i = 0; i < out.size(); ++i) {
        if (i > 0) {
            EXPECT_GE(out[i].X, out[i - 1].X) << "points go left to right";
        }
        top = std::max(top, out[i].Value);
        bottom = std::min(bottom, out[i].Value);
    }
    EXPECT_EQ(top, 5);
    EXPECT_EQ(bottom, -4);
    // Sparse samples come through as they are.
    Trace(std::vector<Sample>{{0.05, 1}, {0.5, 2}, {0.95, 3}}, 0, 1, 10, out);
    // The same vector is passed again with the first trace still in it, so a size of 3 also shows
    // that Trace replaces its content instead of appending. X is in columns, not in time: 0.5 of
    // the window times 10 is 5.
    ASSERT_EQ(out.size(), 3u);
    EXPECT_DOUBLE_EQ(out[1].X, 5);
    EXPECT_EQ(out[2].Value, 3);
}

} // namespace
} // namespace poise::scope
