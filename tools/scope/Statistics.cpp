/*
 * Builds the cursor table row by row: the model gives a channel's values at the two cursors, and a
 * single pass over the samples between them gives the rest. The cursors may stand in either order.
 */
#include "Statistics.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace poise::scope {

namespace {

// Six significant digits, so 1234567 becomes 1.23457e+06.
std::string Num(std::optional<double> v) {
    if (!v) return "-";
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.6g", *v);
    return buf;
}

} // namespace

std::optional<RangeStats> StatsBetween(std::span<const Sample> samples, double a, double b) {
    if (a > b) std::swap(a, b);
    RangeStats s;
    double sum = 0, squares = 0;
    for (const Sample& x : samples) {
        if (x.Time < a || x.Time > b) continue;
        // The first sample in range seeds both extremes; starting from 0 would spoil the minimum
        // of all-positive values.
        if (s.Count == 0) s.Min = s.Max = x.Value;
        s.Min = std::min(s.Min, x.Value);
        s.Max = std::max(s.Max, x.Value);
        sum += x.Value;
        squares += x.Value * x.Value;
        ++s.Count;
    }
    if (s.Count == 0) return std::nullopt;
    s.Mean = sum / static_cast<double>(s.Count);
    // Each sample weighs the same, however unevenly spaced: 3 and 4 give a mean of 3.5 and an RMS
    // of about 3.54.
    s.Rms = std::sqrt(squares / static_cast<double>(s.Count));
    return s;
}

std::string CursorText(const PlotModel& model, double a, double b,
                       std::span<const std::size_t> channels) {
    char head[128];
    // Signed, so B ahead of A shows a negative difference.
    std::snprintf(head, sizeof head, "A\t%.6f s\tB\t%.6f s\t\xCE\x94t\t%.6f s\n", a, b, b - a);
    std::string out = head;
    out += "channel\tat A\tat B\t\xCE\x94\tmin\tmax\tmean\tRMS\tp-p\n";
    const auto all = Channels();
    for (const std::size_t c : channels) {
        const auto at = [&](double t) -> std::optional<double> {
            if (const auto s = model.ValueAt(c, t)) return s->Value;
            return std::nullopt;
        };
        const auto va = at(a), vb = at(b);
        const auto stats = StatsBetween(model.SamplesIn(c, std::min(a, b), std::max(a, b)), a, b);
        std::optional<double> delta;
        if (va && vb) delta = *vb - *va;
        out += std::string(all[c].Code) + " " + all[c].Caption + "\t" + Num(va) + "\t" + Num(vb) +
               "\t" + Num(delta);
        if (stats) {
            out += "\t" + Num(stats->Min) + "\t" + Num(stats->Max) + "\t" + Num(stats->Mean) +
                   "\t" + Num(stats->Rms) + "\t" + Num(stats->PeakToPeak());
        } else {
            // Five dashes, one per statistic, keep the columns in step with the header.
            out += "\t-\t-\t-\t-\t-";
        }
        out += "\n";
    }
    return out;
}

} // namespace poise::scope
