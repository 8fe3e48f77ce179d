// The cursors' readings: values at A and B, and each channel's statistics between them.
#include "Statistics.h"
#include "Records.h"
#include "link/Frame.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

namespace poise::scope {
namespace {

// Fixes the side to the vehicle, so a test gives just the time and the item, a code and its value
// such as "01/2".
Record Frame(double t, const std::string& text) {
    return test::Frame(t, Side::Vehicle, text);
}

TEST(Cursors, StatisticsCoverTheSamplesFromAToBInEitherOrder) {
    const std::vector<Sample> s = {{0, 9}, {1, 1}, {2, -3}, {3, 5}, {4, 100}};
    // Both ends count: from 1 to 3 the samples 1, -3 and 5 give mean 3/3 = 1 and rms sqrt((1 + 9 +
    // 25)/3), while -1 to 0 still takes the sample at 0.
    const struct {
        double a, b;
        std::size_t count;
        double min, max, mean, rms;
    } cases[] = {
        {1, 3, 3, -3, 5, 1, std::sqrt(35.0 / 3)},
        {3, 1, 3, -3, 5, 1, std::sqrt(35.0 / 3)},
        {1.5, 2.5, 1, -3, -3, -3, 3},
        {-1, 0, 1, 9, 9, 9, 9},
    };
    for (const auto& c : cases) {
        const auto st = StatsBetween(s, c.a, c.b);
        ASSERT_TRUE(st) << c.a << " " << c.b;
        EXPECT_EQ(st->Count, c.count);
        EXPECT_DOUBLE_EQ(st->Min, c.min);
        EXPECT_DOUBLE_EQ(st->Max, c.max);
        EXPECT_DOUBLE_EQ(st->Mean, c.mean);
        EXPECT_DOUBLE_EQ(st->Rms, c.rms);
        EXPECT_DOUBLE_EQ(st->PeakToPeak(), c.max - c.min);
    }
    // A range past the last sample, at 4, gives no result instead of statistics with a count of
    // zero.
    EXPECT_FALSE(StatsBetween(s, 4.5, 9));
}

TEST(Cursors, TextHasARowPerChannelWithDashesWhereThereIsNoValue) {
    PlotModel model;
    model.Add(Frame(1, "01/2"));
    model.Add(Frame(2, "01/4"));
    model.Add(Frame(3, "01/9"));
    model.Add(Frame(2.5, "06/1"));
    const std::vector<std::size_t> channels = {*ChannelOf("01"), *ChannelOf("06"),
                                               *ChannelOf("10")};
    const std::string text = CursorText(model, 1.5, 3, channels);
    std::vector<std::string> rows;
    // The read that fails at the end has already added an empty row, which the pop_back below
    // removes.
    for (std::istringstream in(text); std::getline(in, rows.emplace_back());) {
    }
    rows.pop_back();
    ASSERT_EQ(rows.size(), 5u) << text;
    EXPECT_EQ(rows[0], "A\t1.500000 s\tB\t3.000000 s\t\xCE\x94t\t1.500000 s");
    EXPECT_EQ(rows[2].substr(0, rows[2].find('\t')), "01 " + Channels()[*ChannelOf("01")].Caption);
    // The columns are A, B, B - A, min, max, mean, rms and peak to peak. A at 1.5 shows the 2 that
    // arrived at 1, but the statistics take just 4 and 9 from inside the range: mean 6.5, rms
    // sqrt(97/2).
    EXPECT_EQ(rows[2].substr(rows[2].find('\t')), "\t2\t9\t7\t4\t9\t6.5\t6.96419\t5");
    EXPECT_EQ(rows[3].substr(rows[3].find('\t')), "\t-\t1\t-\t1\t1\t1\t1\t0")
        << "no value yet at A";
    EXPECT_EQ(rows[4].substr(rows[4].find('\t')), "\t-\t-\t-\t-\t-\t-\t-\t-");
}

} // namespace
} // namespace poise::scope
