#pragma once
// Two cursors on the time axis: each channel's value at A and at B, and its statistics between
// them, as a text that copies into a spreadsheet (tab-separated).
#include "PlotModel.h"

#include <optional>
#include <span>
#include <string>

namespace poise::scope {

struct RangeStats {
    std::size_t Count = 0;
    double Min = 0, Max = 0, Mean = 0, Rms = 0;
    double PeakToPeak() const { return Max - Min; }
};

// The samples from `a` to `b` (either order), both ends included; none when there are none.
std::optional<RangeStats> StatsBetween(std::span<const Sample> samples, double a, double b);

// The readings of `channels` (indices into Channels()) at cursors `a` and `b`: a line with A,
// B and Δt, a header, then a row per channel (value at A, at B, Δ, min, max, mean, RMS, p-p);
// "-" where there is no value.
std::string CursorText(const PlotModel& model, double a, double b,
                       std::span<const std::size_t> channels);

} // namespace poise::scope
