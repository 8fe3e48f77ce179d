// Step responses measured at the console's commands, checked against a second-order system whose
// rise, overshoot, settling and period are worked out here from its own formula; the wide CSV.
#include "Responses.h"
#include "Records.h"
#include "link/Frame.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <numbers>
#include <sstream>

namespace poise::scope {
namespace {

using test::Frame;

std::string Text(double v, int decimals) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
    return buf;
}

// The unit step response of an underdamped second-order system.
struct SecondOrder {
    double zeta, omega;
    double Wd() const { return omega * std::sqrt(1 - zeta * zeta); }
    double operator()(double t) const {
        if (t <= 0) return 0;
        const double phi = std::acos(zeta);
        return 1 -
               std::exp(-zeta * omega * t) / std::sqrt(1 - zeta * zeta) * std::sin(Wd() * t + phi);
    }
};

// Where f first reaches `level` in [a, b], f rising there; by bisection on a fine scan.
double FirstReach(const std::function<double(double)>& f, double level, double a, double b) {
    double lo = a;
    for (double t = a; t <= b; t += 1e-4) {
        if (f(t) >= level) {
            double hi = t;
            for (int i = 0; i < 60; ++i) {
                const double mid = (lo + hi) / 2;
                (f(mid) >= level ? hi : lo) = mid;
            }
            return hi;
        }
        lo = t;
    }
    return NAN;
}

// The last time |f - 1| leaves the 2 % band before `end`.
double LastOutside(const std::function<double(double)>& f, double end) {
    double t = end;
    while (t > 0 && std::abs(f(t) - 1) <= 0.02)
        t -= 1e-4;
    double lo = t, hi = t + 1e-4; // outside at lo, inside at hi
    for (int i = 0; i < 60; ++i) {
        const double mid = (lo + hi) / 2;
        (std::abs(f(mid) - 1) > 0.02 ? lo : hi) = mid;
    }
    return hi;
}

TEST(Responses, MeasureARecordedSecondOrderStepAsItsFormulaSays) {
    const struct {
        double zeta, omega, from, to, sampleS;
    } cases[] = {
        {0.3, 8, 1.0, 4.0, 0.01},
        {0.5, 12, 2.0, -1.0, 0.005}, // a step down
        {0.15, 5, 0.0, 10.0, 0.01},
    };
    for (const auto& c : cases) {
        const SecondOrder y{c.zeta, c.omega};
        const double step = 2.0, end = step + 8;
        // Recorded as the scope records: rows of a file, read back.
        std::string file = std::string(RecordingHeader()) + "\n";
        file += FormatRecord(Frame(0.5, Side::Vehicle, "31/600"));
        file += FormatRecord(Frame(1.0, Side::Console, "B1/650"));
        file += FormatRecord(Frame(1.2, Side::Vehicle, "33/25"));
        file += FormatRecord(Frame(1.5, Side::Console, "C1/9")); // another loop's
        bool sent = false;
        for (double t = 1.603; t < end; t += c.sampleS) {
            if (!sent && t > step) {
                file += FormatRecord(Frame(step, Side::Console, "A1/" + Text(c.to + 0.5, 1)));
                sent = true;
            }
            const double v = c.from + (c.to - c.from) * y(t - step);
            file += FormatRecord(Frame(t, Side::Vehicle, "01/" + Text(v, 4)));
        }
        PlotModel model;
        std::istringstream in(file);
        std::vector<RecordingProblem> problems;
        ASSERT_TRUE(ReadRecording(
            in, [&](Record&& r) { model.Add(r); }, problems));
        ASSERT_TRUE(problems.empty()) << problems[0].Message << " " << problems[0].Line;

        const auto responses = Responses(model, "A1");
        ASSERT_EQ(responses.size(), 1u);
        const Response& r = responses[0];
        EXPECT_EQ(r.Command, "A1/" + Text(c.to + 0.5, 1));
        EXPECT_EQ(r.Parameters, "B1=650 B3=25");
        const StepMetrics& m = r.Metrics;
        const auto f = [&](double t) { return y(t); };
        const double t10 = FirstReach(f, 0.1, 0, 5), t90 = FirstReach(f, 0.9, 0, 5);
        const double overshoot =
            100 * std::exp(-c.zeta * std::numbers::pi / std::sqrt(1 - c.zeta * c.zeta));
        const double settling = LastOutside(f, end - step);
        const double period = 2 * std::numbers::pi / y.Wd();
        const std::string name = "zeta " + Text(c.zeta, 2);
        EXPECT_NEAR(m.Start, c.from, 1e-3) << name;
        const double tolerance = 1e-3 * std::abs(c.to - c.from);
        EXPECT_NEAR(m.Final, c.to, tolerance) << name;
        ASSERT_TRUE(m.Rise && m.Overshoot && m.Settling && m.Period && m.SteadyError) << name;
        EXPECT_NEAR(*m.Rise, t90 - t10, c.sampleS / 2) << name;
        EXPECT_NEAR(*m.Overshoot, overshoot, 0.5) << name;
        EXPECT_NEAR(*m.Settling, settling, c.sampleS) << name;
        EXPECT_NEAR(*m.Period, period, 0.01) << name;
        EXPECT_NEAR(*m.SteadyError, -0.5, tolerance) << name;
    }
}

TEST(Responses, SayNothingTheyCannotKnow) {
    const auto flat = [](double) { return 1.0; };
    const auto firstOrder = [](double t) { return t <= 0 ? 0.0 : 1 - std::exp(-t / 0.2); };
    const struct {
        const char* name;
        std::function<double(double)> y;
        double span;
        bool change, overshoot, period;
    } cases[] = {
        {"flat", flat, 3, false, false, false},
        {"tooFewSamples", firstOrder, 0.015, false, false, false},
        {"firstOrder", firstOrder, 3, true, true, false},
    };
    for (const auto& c : cases) {
        std::vector<Sample> s;
        for (double t = 0; t <= 1 + c.span; t += 0.01)
            s.push_back({t, c.y(t - 1)});
        const StepMetrics m = MeasureStep(s, 1, std::nullopt);
        EXPECT_EQ(m.Rise.has_value(), c.change) << c.name;
        EXPECT_EQ(m.Settling.has_value(), c.change) << c.name;
        EXPECT_EQ(m.Overshoot.has_value(), c.overshoot) << c.name;
        if (m.Overshoot) {
            EXPECT_NEAR(*m.Overshoot, 0, 0.01) << c.name;
        }
        EXPECT_EQ(m.Period.has_value(), c.period) << c.name;
        EXPECT_FALSE(m.SteadyError) << c.name << ": no target, no error";
    }
    // A command that drives no signal has no responses.
    PlotModel model;
    model.Add(Frame(1, Side::Console, "B1/3"));
    EXPECT_TRUE(Responses(model, "B1").empty());
}

TEST(Responses, TheWheelsRateIsTheirCountersMeanRateAndSpeedsStepInIt) {
    PlotModel model;
    // 100 counts/s and 300 counts/s; from 2 s, 400 and 600.
    double left = 0, right = 0;
    for (int i = 1; i <= 400; ++i) {
        const double t = i * 0.01;
        left += t > 2 ? 4 : 1;
        right += t > 2 ? 6 : 3;
        model.Add(Frame(t, Side::Vehicle, "15/" + Text(left, 0)));
        model.Add(Frame(t + 0.0001, Side::Vehicle, "16/" + Text(right, 0)));
    }
    model.Add(Frame(2, Side::Console, "A2/7"));
    const auto rate = DrivenSignal(model, *DriveOf("A2"), 0, 5);
    ASSERT_GT(rate.size(), 300u);
    EXPECT_NEAR(rate[10].Value, 200, 1);
    EXPECT_NEAR(rate.back().Value, 500, 1);
    const auto r = Responses(model, "A2");
    ASSERT_EQ(r.size(), 1u);
    EXPECT_NEAR(r[0].Metrics.Final, 500, 1);
    ASSERT_TRUE(r[0].Metrics.SteadyError);
    EXPECT_NEAR(*r[0].Metrics.SteadyError, 500 - 7 * DriveOf("A2")->Scale, 1);

    const std::string table = FormatResponses(r, *DriveOf("A2"), true);
    EXPECT_EQ(table.substr(0, table.find('\n')),
              "time_s,command,parameters,rise_s,overshoot_%,settling_s,steady_error_counts/s,"
              "period_s");
}

TEST(Responses, WideCsvHoldsEachChannelsLatestValueAtEverySampleTime) {
    PlotModel model;
    model.Add(Frame(1.0, Side::Vehicle, "01/1.5"));
    model.Add(Frame(1.5, Side::Console, "A1/2"));
    model.Add(Frame(2.0, Side::Vehicle, "06/-3"));
    model.Add(Frame(3.0, Side::Vehicle, "01/2.5"));
    model.Add(Frame(9.0, Side::Vehicle, "01/9"));
    const std::string csv = WideCsv(model, 0.5, 3.5);
    std::vector<std::string> rows;
    for (std::istringstream in(csv); std::getline(in, rows.emplace_back());) {
    }
    rows.pop_back();
    ASSERT_EQ(rows.size(), 5u) << csv;
    const std::size_t columns = Channels().size() + 2;
    for (const auto& row : rows)
        EXPECT_EQ(static_cast<std::size_t>(std::count(row.begin(), row.end(), ',')), columns - 1)
            << row;
    const auto cell = [&](std::size_t row, std::size_t column) {
        std::istringstream in(rows[row]);
        std::string c;
        for (std::size_t i = 0; i <= column; ++i)
            std::getline(in, c, ',');
        return c;
    };
    const std::size_t x = 1 + *ChannelOf("01"), z = 1 + *ChannelOf("06");
    EXPECT_EQ(cell(0, 0), "time_s");
    EXPECT_EQ(cell(1, 0), "1.000000");
    EXPECT_EQ(cell(1, x), "1.5");
    EXPECT_EQ(cell(1, z), "") << "before its first sample";
    EXPECT_EQ(cell(2, columns - 1), "A1/2");
    EXPECT_EQ(cell(3, x), "1.5") << "held";
    EXPECT_EQ(cell(3, z), "-3");
    EXPECT_EQ(cell(4, x), "2.5");
    EXPECT_EQ(cell(4, columns - 1), "") << "a command only on its own row";
}

// Two sessions' steps in angle under two gains: each run starts half a second before its marker,
// counts time from it, and says where it came from and under which parameters.
TEST(Responses, RunsAlignEachAnswerAtItsMarkerLabelledWithItsParameters) {
    const auto session = [](const std::string& gain, double tau) {
        PlotModel m;
        m.Add(Frame(0.1, Side::Vehicle, "31/" + gain));
        double level = 0;
        for (int i = 0; i < 1000; ++i) {
            const double t = 0.2 + i * 0.01;
            for (const double at : {2.0, 6.0})
                if (t - 0.01 < at && t >= at)
                    m.Add(Frame(at, Side::Console, "A1/" + std::to_string(static_cast<int>(at))));
            const double target = t < 2 ? 0 : t < 6 ? 2 : 6;
            level += (target - level) * (1 - std::exp(-0.01 / tau));
            m.Add(Frame(t, Side::Vehicle, "01/" + Text(level, 4)));
        }
        return m;
    };
    const PlotModel soft = session("300", 0.4), stiff = session("900", 0.1);
    // A range, and a cap that keeps the latest.
    const struct {
        double from, to;
        std::size_t most;
        std::vector<double> times;
    } picks[] = {{0, 100, 0, {2, 6}}, {3, 100, 0, {6}}, {0, 5, 0, {2}}, {0, 100, 1, {6}}};
    for (const auto& p : picks) {
        std::vector<double> times;
        for (const Response& r : Responses(soft, "A1", p.from, p.to, p.most))
            times.push_back(r.Time);
        EXPECT_EQ(times, p.times) << p.from << " " << p.to << " " << p.most;
    }
    EXPECT_EQ(
        Runs(std::vector<std::pair<std::string, const PlotModel*>>{{"s", &soft}}, "A1", 1).size(),
        1u);
    const std::vector<std::pair<std::string, const PlotModel*>> models = {{"soft.csv", &soft},
                                                                          {"stiff.csv", &stiff}};
    const auto runs = Runs(models, "A1");
    ASSERT_EQ(runs.size(), 4u);
    EXPECT_EQ(runs[0].Label, "soft.csv: A1/2 (B1=300)") << "the parameter that differs";
    EXPECT_EQ(runs[3].Label, "stiff.csv: A1/6 (B1=900)");
    // With the same parameters everywhere, all of them.
    const std::vector<std::pair<std::string, const PlotModel*>> same = {{"a", &soft}, {"b", &soft}};
    EXPECT_EQ(Runs(same, "A1")[2].Label, "b: A1/2 (B1=300)");
    for (std::size_t i = 0; i < runs.size(); ++i) {
        const auto& r = runs[i];
        ASSERT_FALSE(r.Samples.empty()) << r.Label;
        EXPECT_GE(r.Samples.front().Time, -kRunBefore) << r.Label;
        EXPECT_LT(r.Samples.front().Time, -kRunBefore + 0.011) << r.Label;
        // The first step's run ends at the next step's marker, the last's with the data.
        EXPECT_NEAR(r.Samples.back().Time, i % 2 == 0 ? 4.0 : 4.19, 0.011) << r.Label;
    }
    // The stiffer loop rises faster, as its own measure says.
    ASSERT_TRUE(runs[0].Measured.Metrics.Rise && runs[2].Measured.Metrics.Rise);
    EXPECT_NEAR(*runs[0].Measured.Metrics.Rise, 0.4 * std::log(9.0), 0.02);
    EXPECT_NEAR(*runs[2].Measured.Metrics.Rise, 0.1 * std::log(9.0), 0.02);
}

} // namespace
} // namespace poise::scope
