#pragma once
// What the charts show, apart from any window: the samples each telemetry channel holds, the
// markers of the console's commands, the time window (live or paused, zoomed and panned), the
// counts of lines that could not be plotted and the messages that name them.
#include "Channels.h"
#include "Recording.h"

#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace poise::scope {

struct Sample {
    double Time;
    double Value;
};

struct Marker {
    double Time;
    std::string Label; // the command as the console sent it, checksum removed ("B1/25")
};

// A tuning parameter's value as the vehicle reported it ("31/600" is B1) or the console set it
// ("B1/600"), under the command's code.
struct ParameterValue {
    double Time;
    std::string Code;  // "B1"
    std::string Value; // as written
};

// The command code of a parameter report's code ("31" gives "B1"); empty when it is none.
std::string ParameterCommand(std::string_view reportCode);

// Lines of one side that could not be plotted, and why.
struct SideCounts {
    std::uint64_t Lines = 0; // every whole line, good or bad
    std::uint64_t BadChecksum = 0;
    std::uint64_t Malformed = 0; // too short, or no "/" as third byte
    std::uint64_t Overlong = 0;
    std::uint64_t Partial = 0;    // bytes without a line end when the side closed
    std::uint64_t Unknown = 0;    // the code names no box of the console
    std::uint64_t NotANumber = 0; // a telemetry value that is no number
    std::uint64_t Parameters = 0; // a parameter box's report: shown by the console, not plotted
    std::uint64_t Bad() const { return BadChecksum + Malformed + Overlong + Partial; }
};

// How much the model keeps; 0 is no bound.
struct Retention {
    double Seconds = 0;
    std::size_t Samples = 0; // per channel, and markers
};

// The value of a telemetry text: a decimal number, maybe signed and padded with spaces.
std::optional<double> ParseValue(std::string_view text);

class PlotModel {
  public:
    static constexpr double kMinSpan = 0.05;
    static constexpr double kMaxSpan = 31 * 24 * 3600.0;
    static constexpr std::size_t kMaxMessages = 500;

    explicit PlotModel(Retention keep = {}, double span = 10);

    // Messages name a row of this file instead of a line of the link.
    void SetSourceName(std::string file) { source_ = std::move(file); }
    void Add(const Record& record);
    // A message of the caller's own (a problem with a file row, say).
    void Note(std::string text);

    // The time window: `Span` seconds, ending at `now` (or at the latest record, if later)
    // while live, and where the operator put it while paused.
    double Span() const { return span_; }
    void SetSpan(double seconds);
    bool Paused() const { return paused_; }
    void Pause(double now);
    void Resume() { paused_ = false; }
    // Paused only: the window grows by `factor` about `anchor`, which stays where it is.
    void Zoom(double factor, double anchor);
    // Paused only: the window moves later by `seconds` (earlier when negative).
    void Pan(double seconds);
    // Paused only: everything kept, end to end.
    void ShowAll();
    // Paused only: the window from `t0` to `t1`.
    void SetView(double t0, double t1);
    std::pair<double, double> View(double now) const;

    bool Empty() const { return !first_; }
    // The earliest time still kept.
    double First() const;
    double Latest() const { return latest_; }

    bool Enabled(std::size_t channel) const { return enabled_[channel]; }
    void SetEnabled(std::size_t channel, bool on) { enabled_[channel] = on; }
    bool GroupShown(std::size_t group) const;
    // The strip a channel is drawn on: its own group's at first, any the operator picks.
    std::size_t GroupOf(std::size_t channel) const { return groupOf_[channel]; }
    void SetGroup(std::size_t channel, std::size_t group);

    std::span<const Sample> Samples(std::size_t channel) const;
    // The samples from `t0` to `t1`, with the one before and the one after, so that a line
    // drawn through them crosses the window's edges.
    std::span<const Sample> SamplesIn(std::size_t channel, double t0, double t1) const;
    // The latest sample at or before `t`.
    std::optional<Sample> ValueAt(std::size_t channel, double t) const;
    // Lowest and highest value of the group's enabled channels from `t0` to `t1`.
    std::optional<std::pair<double, double>> Range(std::size_t group, double t0, double t1) const;

    // The value of each parameter in force at `t`, by code, for those seen by then.
    std::vector<std::pair<std::string, std::string>> ParametersAt(double t) const;

    std::span<const Marker> Markers() const;
    std::span<const Marker> MarkersIn(double t0, double t1) const;

    const SideCounts& Counts(Side side) const { return counts_[static_cast<int>(side)]; }
    const std::deque<std::string>& Messages() const { return messages_; }
    std::uint64_t MessagesDropped() const { return messagesDropped_; }
    // When consoles connected, in time order.
    const std::vector<double>& ConsoleConnects() const { return consoleConnects_; }
    // Who is on the link, as the last connection records tell.
    const std::string& ConsolePeer() const { return consolePeer_; }
    const std::string& VehiclePeer() const { return vehiclePeer_; }

    // Changes with every record taken, so a window knows when to draw again.
    std::uint64_t Version() const { return version_; }

  private:
    struct Series {
        std::vector<Sample> Data;
        std::size_t Start = 0; // samples before it were let go
    };

    std::string Where(const Record& r) const;
    void AddVehicleLine(const Record& r, SideCounts& counts);
    void AddConsoleLine(const Record& r);
    void Connection(const Record& r);
    void AddSample(std::size_t channel, double t, double v);
    void AddWheelRate(double t);

    Retention keep_;
    double span_;
    bool paused_ = false;
    double pausedEnd_ = 0;
    std::optional<double> first_;
    double latest_ = 0;
    std::string source_;

    std::vector<Series> series_;
    std::vector<bool> enabled_;
    std::vector<std::size_t> groupOf_;
    std::size_t wheels_[2] = {0, 0}, rate_ = 0;
    std::vector<Marker> markers_;
    std::vector<ParameterValue> parameters_;
    std::size_t markerStart_ = 0;
    SideCounts counts_[2];
    std::deque<std::string> messages_;
    std::uint64_t messagesDropped_ = 0;
    std::string consolePeer_, vehiclePeer_;
    std::vector<double> consoleConnects_;
    std::uint64_t version_ = 0;
};

// Reads a recording file into `model`, each problem with a row noted in it and in `problems`
// ("FILE:ROW: ..."). False, with `error` the one line that says why, when the file cannot be
// read or is no recording.
bool LoadRecording(const std::string& path, PlotModel& model, std::vector<std::string>& problems,
                   std::string& error);

// Round tick values for an axis from `lo` to `hi`: about `wanted` of them, and two at least.
std::vector<double> Ticks(double lo, double hi, int wanted);

// A series as a line across `width` pixel columns from `t0` to `t1`: for each column that holds
// samples, its first, lowest, highest and last value in time order, so that a second of
// telemetry squeezed into a few pixels keeps its peaks. X is the column (fractional).
struct TracePoint {
    double X;
    double Value;
};
void Trace(std::span<const Sample> samples, double t0, double t1, int width,
           std::vector<TracePoint>& out);

} // namespace poise::scope
