#pragma once
// How the vehicle answered each command that moves it: for every marker of a drive command, the
// signal that command drives is cut from the marker to the next command of the same code (at
// most kMaxWindow seconds) and measured as a step response.
#include "PlotModel.h"

#include <cmath>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace poise::scope {

// A command and the signal it drives.
struct Drive {
    std::string_view Command; // "A1"
    std::string_view What;    // what the command sets
    std::string_view Signal;  // the telemetry code, or "15+16" for the wheels' mean rate
    std::string_view Unit;    // of the signal
    // The command's value in the signal's unit is Scale times the value sent (0: no common
    // unit, so no steady-state error).
    double Scale;
    char Loop; // the letter of the loop whose parameters shape the answer ("B1".."B6")
};

std::span<const Drive> Drives();
const Drive* DriveOf(std::string_view command);

// The signal a drive acts on from `t0` to `t1`: a channel's samples (for the wheels, the derived
// channel of their counters' mean rate).
std::vector<Sample> DrivenSignal(const PlotModel& model, const Drive& drive, double t0, double t1);

struct StepMetrics {
    double Start = 0, Final = 0;       // the signal at the step and where it settled
    std::optional<double> Rise;        // s, from 10 % to 90 % of the change
    std::optional<double> Overshoot;   // % of the change beyond the final value
    std::optional<double> Settling;    // s after the step, to stay within 2 % of the change
    std::optional<double> SteadyError; // final value less the target, in the signal's unit
    std::optional<double> Period;      // s, of an oscillation about the final value
};

// Measures `signal` (in time order) as the answer to a step at `t`; `target` is the value the
// command asks for in the signal's unit, if there is one. Nothing but Start and Final without
// a change to measure.
StepMetrics MeasureStep(std::span<const Sample> signal, double t, std::optional<double> target);

struct Response {
    double Time = 0;
    std::string Command;    // "A1/3"
    std::string Parameters; // of the drive's loop in force then: "B1=600 B2=1000 ..."
    StepMetrics Metrics;
};

constexpr double kMaxWindow = 10;

// One response per marker of `code` from `from` to `to`, in time order; with `most`, only the
// latest that many of them.
std::vector<Response> Responses(const PlotModel& model, std::string_view code,
                                double from = -HUGE_VAL, double to = HUGE_VAL,
                                std::size_t most = 0);

// One response cut out for overlaying: the driven signal from `Before` seconds ahead of its
// marker to the end of its window, with times counted from the marker.
struct Run {
    std::string Label; // "name: A1/3 (B1=600)": the parameters that differ between the runs
    std::vector<Sample> Samples;
    Response Measured;
};
constexpr double kRunBefore = 0.5;

// The runs of `code` in each named model, in order: the same command's answers under different
// parameters, aligned at their markers.
std::vector<Run> Runs(std::span<const std::pair<std::string, const PlotModel*>> models,
                      std::string_view code, std::size_t mostEach = 0);

// The table for people (aligned columns) or for scripts (CSV), with a header row.
std::string FormatResponses(std::span<const Response> responses, const Drive& drive, bool csv);

// The model's channels from `t0` to `t1` as one CSV: a column per channel (the derived rate and
// the parameters too), a row per time a sample came, each cell the channel's latest value by then
// (empty before its first), and the command sent at that time in the last column.
std::string WideCsv(const PlotModel& model, double t0, double t1);

} // namespace poise::scope
