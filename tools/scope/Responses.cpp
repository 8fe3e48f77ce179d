/*
 * Measures how the driven signal answers each command in a recording, and writes the results as
 * text. A command's code picks a row of kDrives, which says which channel answers, how the sent
 * value scales to it and which parameters belong to it. Responses cuts one window per command
 * marker out of the model and passes its samples to MeasureStep; Runs builds on Responses to lay
 * such windows over one another, each with its command at time zero. FormatResponses prints the
 * measured figures, while WideCsv skips the measuring and writes out the channels and markers
 * themselves. Nothing is kept between calls and the models are only read, but markers and samples
 * must come in time order.
 */
#include "Responses.h"
#include "link/Codes.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>

namespace poise::scope {

namespace {

// The scale turns the value sent into the signal's unit, so that target and samples can be
// subtracted. The last letter is matched against the first letter of parameter names.
constexpr std::array<Drive, 3> kDrives = {{
    {"A1", "balance angle", "01", "deg", 1, 'B'},
    {"A2", "travel speed", "15+16", "counts/s", kWheelCountsPerMetre / 100, 'C'}, // cm/s sent
    {"A3", "turning rate", "06", "deg/s", 1, 'D'},
}};

constexpr double kRiseLow = 0.1, kRiseHigh = 0.9, kBand = 0.02;
constexpr double kFinalShare = 0.2; // of the window, at its end, averaged for the final value

// The time between samples a and b at which the line through them reaches `level`.
double Crossing(const Sample& a, const Sample& b, double level) {
    // Two equal values would divide by zero, so the later time stands in. Otherwise, from 0 at 1.0
    // s to 0.4 at 1.1 s, level 0.1 is reached at 1.025 s.
    if (b.Value == a.Value) return b.Time;
    return a.Time + (level - a.Value) / (b.Value - a.Value) * (b.Time - a.Time);
}

std::string Fixed(std::optional<double> v, int decimals, std::string_view none) {
    if (!v) return std::string(none);
    char buf[48];
    // What rounds to zero is written without a sign.
    const double v0 = std::abs(*v) < 0.5 * std::pow(10.0, -decimals) ? 0.0 : *v;
    // With 3 decimals the limit is 0.0005, so -0.0004 comes out as 0.000 and not as -0.000.
    std::snprintf(buf, sizeof buf, "%.*f", decimals, v0);
    return buf;
}

// Without a precision, to_chars writes the fewest digits that read back as the same double, so
// nothing is lost in the file.
std::string Shortest(double v) {
    char buf[32];
    const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
    return ec == std::errc() ? std::string(buf, end) : std::string();
}

} // namespace

std::span<const Drive> Drives() {
    return kDrives;
}

// Null for a code that drives no signal; callers then return an empty result.
const Drive* DriveOf(std::string_view command) {
    for (const Drive& d : kDrives)
        if (d.Command == command) return &d;
    return nullptr;
}

// Copies the samples out of the model, or gives none when the drive's signal is no channel.
// Callers still trim to their own window, so do not take t0 and t1 as exact bounds.
std::vector<Sample> DrivenSignal(const PlotModel& model, const Drive& drive, double t0, double t1) {
    const auto c = ChannelOf(drive.Signal);
    if (!c) return {};
    const auto in = model.SamplesIn(*c, t0, t1);
    return {in.begin(), in.end()};
}

// The step is at t, and samples at exactly t still count as before it. With fewer than three
// samples after it nothing is measured, and figures that cannot be found stay as StepMetrics
// starts them.
StepMetrics MeasureStep(std::span<const Sample> signal, double t, std::optional<double> target) {
    StepMetrics m;
    const auto firstAfter =
        std::find_if(signal.begin(), signal.end(), [&](const Sample& s) { return s.Time > t; });
    const std::span<const Sample> after(firstAfter, signal.end());
    if (after.size() < 3) return m;
    // The last value before the step is where it starts from; without one, the first value after
    // it has to do.
    m.Start = firstAfter == signal.begin() ? after.front().Value : std::prev(firstAfter)->Value;
    const double end = after.back().Time;
    // For a step at 10 s and a last sample at 12 s, the samples from 11.6 s on are averaged. The
    // last sample is always among them, so n is not zero below.
    const double tailFrom = end - kFinalShare * (end - t);
    double sum = 0;
    int n = 0;
    for (const Sample& s : after)
        if (s.Time >= tailFrom) {
            sum += s.Value;
            ++n;
        }
    m.Final = sum / n;
    // Set before the check for a flat response, which therefore still gets its error. Positive
    // means it settled above the target.
    if (target) m.SteadyError = m.Final - *target;
    const double change = m.Final - m.Start;
    // A change this small would blow up noise when divided by. The negated form also returns when
    // the change is not a number.
    if (!(std::abs(change) > 1e-9 * std::max(1.0, std::abs(m.Start)))) return m;

    // From here on, in shares of the change: 0 at the step, 1 where it settled.
    std::vector<Sample> e;
    e.reserve(after.size() + 1);
    // The step itself is the first point, so a crossing before the first sample can be
    // interpolated too.
    e.push_back({t, 0});
    // Dividing by the signed change makes a downward step rise as well: from 10 to 4, a sample of
    // 3 becomes about 1.17, an overshoot and not a dip.
    for (const Sample& s : after)
        e.push_back({s.Time, (s.Value - m.Start) / change});

    std::optional<double> t10, t90;
    double peak = 0;
    for (std::size_t i = 1; i < e.size(); ++i) {
        if (!t10 && e[i].Value >= kRiseLow) t10 = Crossing(e[i - 1], e[i], kRiseLow);
        // Not an else: one sample may pass both levels, and then both times lie on the same
        // segment.
        if (t10 && !t90 && e[i].Value >= kRiseHigh) t90 = Crossing(e[i - 1], e[i], kRiseHigh);
        peak = std::max(peak, e[i].Value);
    }
    if (t10 && t90) m.Rise = *t90 - *t10;
    m.Overshoot = std::max(0.0, peak - 1) * 100;

    // Settled from where it last came into the band and stayed.
    std::size_t last = e.size();
    // Searched from the end, since a response may pass through the band several times before it
    // stays there.
    for (std::size_t i = e.size(); i-- > 0;)
        if (std::abs(e[i].Value - 1) > kBand) {
            last = i;
            break;
        }
    if (last == e.size()) {
        m.Settling = 0;
    } else if (last + 1 < e.size()) {
        // The band is entered from the side the last outside sample was on: from 1.05 at 0.50 s to
        // 1.01 at 0.52 s, the edge 1.02 is met at 0.515 s. When the final sample is still outside,
        // Settling is not set.
        const double edge = e[last].Value > 1 ? 1 + kBand : 1 - kBand;
        m.Settling = Crossing(e[last], e[last + 1], edge) - t;
    }

    // Crossings of the final value, each past the band on the other side of the last; two make
    // half a period.
    std::vector<double> crossings;
    int side = -1; // below
    for (std::size_t i = 1; i < e.size(); ++i) {
        const double v = e[i].Value - 1;
        if ((side < 0 && v > kBand) || (side > 0 && v < -kBand)) {
            // Passing the band proves the crossing, but it happened earlier: with 0.9, 1.01, 1.05
            // the walk back from 1.05 stops at 1.01, and the crossing lies between 0.9 and 1.01.
            // Noise inside the band thus adds no crossings.
            std::size_t k = i;
            while (k > 0 && (e[k - 1].Value - 1) * side < 0)
                --k;
            if (k > 0) crossings.push_back(Crossing(e[k - 1], e[k], 1));
            side = -side;
        }
    }
    // Crossings at 0.2, 0.5 and 0.8 s span two half periods, which gives 2 * 0.6 / 2 = 0.6 s.
    if (crossings.size() >= 2)
        m.Period =
            2 * (crossings.back() - crossings.front()) / static_cast<double>(crossings.size() - 1);
    return m;
}

// The markers of the code from `from` to `to`, oldest first; `most` keeps the latest ones, and 0
// keeps all.
std::vector<Response> Responses(const PlotModel& model, std::string_view code, double from,
                                double to, std::size_t most) {
    std::vector<Response> out;
    const Drive* drive = DriveOf(code);
    if (!drive) return out;
    const auto markers = model.Markers();
    // With the slash, a longer code that begins with the same characters does not match.
    const std::string prefix = std::string(code) + "/";
    std::vector<std::size_t> mine;
    for (std::size_t i = 0; i < markers.size(); ++i)
        if (markers[i].Label.starts_with(prefix)) mine.push_back(i);
    // Each window ends at the next marker of the code, in range or not.
    std::size_t first = 0, last = mine.size();
    while (first < last && markers[mine[first]].Time < from)
        ++first;
    while (last > first && markers[mine[last - 1]].Time > to)
        --last;
    if (most > 0 && last - first > most) first = last - most;
    for (std::size_t k = first; k < last; ++k) {
        const Marker& m = markers[mine[k]];
        double end = std::min(m.Time + kMaxWindow, model.Latest());
        if (k + 1 < mine.size()) end = std::min(end, markers[mine[k + 1]].Time);
        Response r;
        r.Time = m.Time;
        r.Command = m.Label;
        // Stays empty when the label carries no readable value, and then no steady error is
        // measured.
        std::optional<double> target;
        if (const auto v = ParseValue(std::string_view(m.Label).substr(prefix.size()));
            v && drive->Scale != 0)
            target = *v * drive->Scale;
        // The second before the command gives MeasureStep its starting value.
        const auto signal = DrivenSignal(model, *drive, m.Time - 1, end);
        // Samples past the end belong to the next step and would spoil the average for the final
        // value.
        std::vector<Sample> upTo;
        for (const Sample& s : signal)
            if (s.Time <= end) upTo.push_back(s);
        r.Metrics = MeasureStep(upTo, m.Time, target);
        // The parameters in force at the command, joined by single spaces, where Runs splits them
        // again.
        for (const auto& [name, value] : model.ParametersAt(m.Time)) {
            if (name[0] != drive->Loop) continue;
            if (!r.Parameters.empty()) r.Parameters += ' ';
            r.Parameters += name + "=" + value;
        }
        out.push_back(std::move(r));
    }
    return out;
}

std::vector<Run> Runs(std::span<const std::pair<std::string, const PlotModel*>> models,
                      std::string_view code, std::size_t mostEach) {
    std::vector<Run> runs;
    const Drive* drive = DriveOf(code);
    if (!drive) return runs;
    for (const auto& [name, model] : models) {
        // The unlimited range matters: the responses kept are then the latest in a row, so the
        // next one's time below is the end Responses used too.
        const auto responses = Responses(*model, code, -HUGE_VAL, HUGE_VAL, mostEach);
        for (std::size_t k = 0; k < responses.size(); ++k) {
            const Response& r = responses[k];
            // Its window: up to the next marker of the same code, as measured.
            double end = std::min(r.Time + kMaxWindow, model->Latest());
            if (k + 1 < responses.size()) end = std::min(end, responses[k + 1].Time);
            Run run;
            run.Label = (name.empty() ? "" : name + ": ") + r.Command;
            // With the command at 12.0 s, a sample at 12.5 s is stored at 0.5; those before the
            // command get negative times.
            for (const Sample& s : DrivenSignal(*model, *drive, r.Time - kRunBefore, end))
                if (s.Time >= r.Time - kRunBefore && s.Time <= end)
                    run.Samples.push_back({s.Time - r.Time, s.Value});
            run.Measured = r;
            runs.push_back(std::move(run));
        }
    }
    // Labelled with the parameters that tell the runs apart, or with all when none does.
    std::vector<std::vector<std::string>> words(runs.size());
    for (std::size_t i = 0; i < runs.size(); ++i)
        for (std::string_view rest = runs[i].Measured.Parameters; !rest.empty();) {
            const auto space = rest.find(' ');
            words[i].emplace_back(rest.substr(0, space));
            rest.remove_prefix(space == std::string_view::npos ? rest.size() : space + 1);
        }
    // True when at least one run lacks exactly this word. For "B1=25 B2=3" and "B1=30 B2=3", B2=3
    // is in both and dropped, leaving (B1=25) and (B1=30).
    const auto differs = [&](const std::string& word) {
        for (const auto& w : words)
            if (std::find(w.begin(), w.end(), word) == w.end()) return true;
        return false;
    };
    for (std::size_t i = 0; i < runs.size(); ++i) {
        std::string shown;
        for (const auto& w : words[i])
            if (differs(w)) shown += (shown.empty() ? "" : " ") + w;
        if (shown.empty()) shown = runs[i].Measured.Parameters;
        if (!shown.empty()) runs[i].Label += " (" + shown + ")";
    }
    return runs;
}

std::string FormatResponses(std::span<const Response> responses, const Drive& drive, bool csv) {
    const std::string unit(drive.Unit);
    // The order must match the cells pushed for each response below.
    const std::vector<std::string> header = {
        "time_s",      "command",    "parameters",           "rise_s",
        "overshoot_%", "settling_s", "steady_error_" + unit, "period_s"};
    std::vector<std::vector<std::string>> rows = {header};
    const std::string_view none = csv ? "" : "-";
    for (const Response& r : responses) {
        const StepMetrics& m = r.Metrics;
        rows.push_back({Fixed(r.Time, 3, none), r.Command,
                        r.Parameters.empty() && !csv ? "-" : r.Parameters, Fixed(m.Rise, 3, none),
                        Fixed(m.Overshoot, 1, none), Fixed(m.Settling, 3, none),
                        Fixed(m.SteadyError, 3, none), Fixed(m.Period, 3, none)});
    }
    std::string out;
    if (csv) {
        for (const auto& row : rows) {
            for (std::size_t i = 0; i < row.size(); ++i) {
                if (i) out += ',';
                out += row[i];
            }
            out += '\n';
        }
        return out;
    }
    std::vector<std::size_t> width(header.size());
    for (const auto& row : rows)
        for (std::size_t i = 0; i < row.size(); ++i)
            width[i] = std::max(width[i], row[i].size());
    for (const auto& row : rows) {
        std::string line;
        for (std::size_t i = 0; i < row.size(); ++i) {
            if (i) line += "  ";
            line += row[i];
            // The last column is not padded, so no line ends in spaces.
            if (i + 1 < row.size()) line.append(width[i] - row[i].size(), ' ');
        }
        out += line + '\n';
    }
    return out;
}

std::string WideCsv(const PlotModel& model, double t0, double t1) {
    const auto channels = Channels();
    const std::size_t commands = channels.size(); // the last column
    struct Point {
        double Time;
        std::size_t Column;
        double Value;
    };
    std::vector<Point> points;
    for (std::size_t c = 0; c < channels.size(); ++c)
        for (const Sample& s : model.SamplesIn(c, t0, t1))
            if (s.Time >= t0 && s.Time <= t1) points.push_back({s.Time, c, s.Value});
    const auto markers = model.MarkersIn(t0, t1);
    // A marker's point carries its index in `markers` as the value, to be looked up again when its
    // row is written.
    for (std::size_t i = 0; i < markers.size(); ++i)
        points.push_back({markers[i].Time, commands, static_cast<double>(i)});
    // Stable, so that of two samples of one channel at the same time the later one stays in the
    // cell.
    std::stable_sort(points.begin(), points.end(),
                     [](const Point& a, const Point& b) { return a.Time < b.Time; });

    std::string out = "time_s";
    for (const Channel& c : channels)
        out += "," + std::string(c.Code) + " " + c.Caption;
    out += ",command\n";
    // Kept from row to row: a channel repeats its last value until its next sample, and is empty
    // before its first one in the range.
    std::vector<std::string> cells(commands + 1);
    for (std::size_t i = 0; i < points.size();) {
        const double t = points[i].Time;
        // A command, unlike a value, shows only in the row of its own time.
        cells[commands].clear();
        // Only points with exactly the same time share a row.
        for (; i < points.size() && points[i].Time == t; ++i) {
            const Point& p = points[i];
            if (p.Column == commands) {
                // The marker's text is escaped: it holds no comma or quote.
                cells[p.Column] = markers[static_cast<std::size_t>(p.Value)].Label;
            } else {
                cells[p.Column] = Shortest(p.Value);
            }
        }
        char time[32];
        std::snprintf(time, sizeof time, "%.6f", t);
        out += time;
        for (const auto& c : cells)
            out += "," + c;
        out += '\n';
    }
    return out;
}

} // namespace poise::scope
