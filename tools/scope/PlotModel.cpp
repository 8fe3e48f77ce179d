/*
 * Sorts link records into what the charts draw and looks it up by time. Add judges a line first: a
 * good vehicle line can become a sample of its channel, a good console line becomes a marker and,
 * for a parameter command, a sample too, while bad lines end as counts and messages. Samples and
 * markers lie in arrival order behind a start index, and lookups are binary searches, so records
 * must be added in time order. The window is a length and an end; the end follows the clock until
 * Pause freezes it. Ticks and Trace need no model.
 */
#include "PlotModel.h"

#include "link/Frame.h"
#include "link/Line.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>

namespace poise::scope {

namespace {

constexpr std::size_t kShownBytes = 80; // of a line quoted in a message

// The cut comes before the escaping, so it counts raw bytes and cannot split an escape; the quoted
// text may well be longer than 80 characters.
std::string Quote(std::string_view bytes) {
    std::string e = EscapeField(bytes.substr(0, kShownBytes));
    if (bytes.size() > kShownBytes) e += "...";
    return "\"" + e + "\"";
}

std::string Hex(unsigned b) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "0x%02X", b & 0xFFu);
    return buf;
}

// Lets go of what lies before `Start` once it is the larger part, so that trimming stays cheap.
template <typename T> void Compact(std::vector<T>& v, std::size_t& start) {
    // Past the halfway point an erase moves fewer entries than it removes: a start of 5001 in
    // 10000 entries moves 4999. The 4096 keeps short vectors from being shifted again and again.
    if (start > 4096 && start * 2 > v.size()) {
        v.erase(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(start));
        start = 0;
    }
}

// Both searches need `v` sorted by Time and give v.size() when nothing qualifies. With times 1, 2,
// 2, 3 and t = 2 this one gives 1 and FirstAfter gives 3, so the two together enclose all entries
// at t.
template <typename T> std::size_t FirstAtOrAfter(std::span<const T> v, double t) {
    return static_cast<std::size_t>(
        std::lower_bound(v.begin(), v.end(), t, [](const T& s, double x) { return s.Time < x; }) -
        v.begin());
}

template <typename T> std::size_t FirstAfter(std::span<const T> v, double t) {
    return static_cast<std::size_t>(
        std::upper_bound(v.begin(), v.end(), t, [](double x, const T& s) { return x < s.Time; }) -
        v.begin());
}

// Lets go of the oldest entries beyond the bounds, as of `now`.
template <typename T>
void Keep(std::vector<T>& v, std::size_t& start, const Retention& keep, double now) {
    // Both bounds only move `start` forward. With 105 entries and a bound of 100, start becomes 5;
    // with 10 seconds at now = 100, an entry at 90 stays and one at 89.9 goes.
    if (keep.Samples > 0 && v.size() - start > keep.Samples) start = v.size() - keep.Samples;
    if (keep.Seconds > 0)
        while (start < v.size() && v[start].Time < now - keep.Seconds)
            ++start;
    Compact(v, start);
}

// Multiples of 1, 2 or 5 times a power of ten, about `wanted` of them.
std::vector<double> RoundTicks(double lo, double hi, int wanted) {
    // The step is the first round number not below the raw one, so there may be fewer ticks than
    // wanted: 0 to 10 with 4 wanted has a raw step of 2.5, takes 5 and gives 0, 5, 10.
    std::vector<double> ticks;
    const double raw = (hi - lo) / wanted;
    const double magnitude = std::pow(10.0, std::floor(std::log10(raw)));
    double step = magnitude;
    for (const double m : {1.0, 2.0, 5.0, 10.0}) {
        step = m * magnitude;
        if (step >= raw) break;
    }
    // Ticks are whole multiples of the step rather than a running sum, so rounding errors do not
    // pile up. The small allowance lets in a tick that should fall on `hi` but lands a hair above
    // it, and a k of minus zero is stored as plain 0.
    for (double k = std::ceil(lo / step); k * step <= hi + step * 1e-9; k += 1)
        ticks.push_back(k == 0 ? 0.0 : k * step);
    return ticks;
}

} // namespace

std::optional<double> ParseValue(std::string_view text) {
    while (!text.empty() && text.front() == ' ')
        text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ')
        text.remove_suffix(1);
    // from_chars takes no plus sign, so one is removed here; a lone "+" is then empty and counts
    // as no number. " +12.50 " gives 12.5.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty() || text.front() == '+') return std::nullopt;
    double v = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    // The whole text must be used up, so "12x" fails. from_chars also reads "inf" and "nan", which
    // would upset ranges and axes, hence the finite test.
    if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(v))
        return std::nullopt;
    return v;
}

// An unknown code and a code that has no command both give an empty string.
std::string ParameterCommand(std::string_view code) {
    const CodeDef* c = FindCode(code);
    return c ? std::string(c->Command) : std::string();
}

// Replays the values in arrival order, a later one replacing an earlier one under the same code:
// with B1 at 25 from second 1 and at 600 from second 5, t = 3 gives 25. The list is not trimmed by
// the retention bounds, so a value set long before the oldest kept sample is still found.
std::vector<std::pair<std::string, std::string>> PlotModel::ParametersAt(double t) const {
    std::vector<std::pair<std::string, std::string>> in;
    for (const ParameterValue& p : parameters_) {
        // Stopping at the first later entry relies on time order.
        if (p.Time > t) break;
        auto it =
            std::find_if(in.begin(), in.end(), [&](const auto& e) { return e.first == p.Code; });
        if (it == in.end()) {
            in.emplace_back(p.Code, p.Value);
        } else {
            it->second = p.Value;
        }
    }
    std::sort(in.begin(), in.end());
    return in;
}

PlotModel::PlotModel(Retention keep, double span)
    : keep_(keep), span_(std::clamp(span, kMinSpan, kMaxSpan)), series_(Channels().size()),
      enabled_(Channels().size(), true) {
    for (std::size_t i = 0; i < Channels().size(); ++i) {
        groupOf_.push_back(Channels()[i].Group);
        // The parameters change seldom: asked for, not shown at first.
        enabled_[i] = Channels()[i].Kind != ChannelKind::Parameter;
    }
    // The code table must hold these three channels, as the lookups are dereferenced unchecked.
    wheels_[0] = *ChannelOf("15");
    wheels_[1] = *ChannelOf("16");
    rate_ = *ChannelOf("15+16");
}

// Trimming goes by the new sample's own time, so a channel that falls silent keeps its old samples
// until it reports again.
void PlotModel::AddSample(std::size_t channel, double t, double v) {
    Series& s = series_[channel];
    s.Data.push_back(Sample{t, v});
    Keep(s.Data, s.Start, keep_, t);
}

void PlotModel::AddWheelRate(double t) {
    // Each counter's rate over its last two reports; the right one comes last in a round.
    double rate[2];
    // If counter 15 goes from 100 to 120 in half a second and 16 from 100 to 110, the rates are 40
    // and 20 and the sample is 30.
    for (int w = 0; w < 2; ++w) {
        const auto s = Samples(wheels_[w]);
        // Without two reports at increasing times there is no rate, and equal times would divide
        // by zero; no sample is added then.
        if (s.size() < 2 || !(s[s.size() - 1].Time > s[s.size() - 2].Time)) return;
        rate[w] = (s[s.size() - 1].Value - s[s.size() - 2].Value) /
                  (s[s.size() - 1].Time - s[s.size() - 2].Time);
    }
    AddSample(rate_, t, (rate[0] + rate[1]) / 2);
}

void PlotModel::SetGroup(std::size_t channel, std::size_t group) {
    if (channel < groupOf_.size() && group < Groups().size()) groupOf_[channel] = group;
}

// The window's end is left alone, so a new span moves its left edge.
void PlotModel::SetSpan(double seconds) {
    if (!std::isfinite(seconds)) return;
    span_ = std::clamp(seconds, kMinSpan, kMaxSpan);
}

void PlotModel::Pause(double now) {
    if (paused_) return;
    // The end must be read before `paused_` is set: afterwards View would answer with the old
    // `pausedEnd_`. A second Pause changes nothing, which keeps the place the operator has moved
    // to.
    pausedEnd_ = View(now).second;
    paused_ = true;
}

void PlotModel::Zoom(double factor, double anchor) {
    if (!paused_ || !std::isfinite(factor) || factor <= 0) return;
    const double start = pausedEnd_ - span_;
    // `share` is the anchor's place in the window, 0 at the left and 1 at the right, and the new
    // window is laid so that it stays the same. From 90 to 100 with anchor 95 and factor 0.5, the
    // share is 0.5 and the window becomes 92.5 to 97.5. The new span is clamped before the start
    // is worked out, so the anchor holds still at the zoom limits too.
    const double share = span_ > 0 ? std::clamp((anchor - start) / span_, 0.0, 1.0) : 1.0;
    const double span = std::clamp(span_ * factor, kMinSpan, kMaxSpan);
    const double newStart = anchor - share * span;
    span_ = span;
    pausedEnd_ = newStart + span;
}

void PlotModel::Pan(double seconds) {
    if (!paused_ || !std::isfinite(seconds)) return;
    // The window keeps at least a part of what is kept in view.
    pausedEnd_ = std::clamp(pausedEnd_ + seconds, First(), std::max(First(), latest_) + span_);
}

void PlotModel::ShowAll() {
    if (!paused_) return;
    // Data of a single instant still gets the smallest span; data longer than the largest span is
    // shown from its beginning.
    span_ = std::clamp(latest_ - First(), kMinSpan, kMaxSpan);
    pausedEnd_ = First() + span_;
}

void PlotModel::SetView(double t0, double t1) {
    if (!paused_ || !std::isfinite(t0) || !std::isfinite(t1) || !(t1 > t0)) return;
    // When the span is clamped, `t0` holds and the end gives way: 5 to 5.01 becomes 5 to 5.05.
    span_ = std::clamp(t1 - t0, kMinSpan, kMaxSpan);
    pausedEnd_ = t0 + span_;
}

std::pair<double, double> PlotModel::View(double now) const {
    // A record stamped later than the caller's `now` pushes the live end on, so it is in view at
    // once.
    const double end = paused_ ? pausedEnd_ : std::max(now, latest_);
    return {end - span_, end};
}

// Counts from the first record of any kind, a connection included, and gives 0 while there is
// none.
double PlotModel::First() const {
    const double first = first_.value_or(0);
    return keep_.Seconds > 0 ? std::max(first, latest_ - keep_.Seconds) : first;
}

// Goes by the strips as the operator has assigned them, not by the channel table's groups.
bool PlotModel::GroupShown(std::size_t group) const {
    const auto channels = Channels();
    for (std::size_t i = 0; i < channels.size(); ++i)
        if (groupOf_[i] == group && enabled_[i]) return true;
    return false;
}

// The span points into the vector itself, so it must not be held across an Add, which may move or
// trim the samples.
std::span<const Sample> PlotModel::Samples(std::size_t channel) const {
    const Series& s = series_[channel];
    return std::span<const Sample>(s.Data).subspan(s.Start);
}

std::span<const Sample> PlotModel::SamplesIn(std::size_t channel, double t0, double t1) const {
    const auto all = Samples(channel);
    // With samples at 1, 2, 3, 4, 5 and a window from 2.5 to 3.5, the searches give 2 and 3;
    // widened by one on either side they become 1 and 4, the samples at 2, 3 and 4. `t0` must not
    // lie after `t1`.
    std::size_t from = FirstAtOrAfter(all, t0);
    std::size_t to = FirstAfter(all, t1);
    if (from > 0) --from;
    if (to < all.size()) ++to;
    return all.subspan(from, to - from);
}

std::optional<Sample> PlotModel::ValueAt(std::size_t channel, double t) const {
    const auto all = Samples(channel);
    const std::size_t i = FirstAfter(all, t);
    if (i == 0) return std::nullopt;
    // Among samples of the same time, the one added last wins.
    return all[i - 1];
}

std::optional<std::pair<double, double>> PlotModel::Range(std::size_t group, double t0,
                                                          double t1) const {
    std::optional<std::pair<double, double>> range;
    const auto channels = Channels();
    for (std::size_t c = 0; c < channels.size(); ++c) {
        if (groupOf_[c] != group || !enabled_[c]) continue;
        for (const Sample& s : SamplesIn(c, t0, t1)) {
            // SamplesIn adds a neighbour on either side for drawing; leaving them out here keeps a
            // value outside the window from stretching the axis.
            if (s.Time < t0 || s.Time > t1) continue;
            if (!range) range.emplace(s.Value, s.Value);
            range->first = std::min(range->first, s.Value);
            range->second = std::max(range->second, s.Value);
        }
    }
    return range;
}

std::span<const Marker> PlotModel::Markers() const {
    return std::span<const Marker>(markers_).subspan(markerStart_);
}

std::span<const Marker> PlotModel::MarkersIn(double t0, double t1) const {
    const auto all = Markers();
    const std::size_t from = FirstAtOrAfter(all, t0);
    // The max turns a reversed window into an empty span, where the plain difference would wrap
    // round to a huge length.
    return all.subspan(from, std::max(from, FirstAfter(all, t1)) - from);
}

std::string PlotModel::Where(const Record& r) const {
    if (!source_.empty()) return source_ + ":" + std::to_string(r.Number);
    return std::string(SideName(r.From)) + " line " + std::to_string(r.Number);
}

void PlotModel::Note(std::string text) {
    // At the limit the oldest message makes room, and the count tells how many have gone.
    if (messages_.size() == kMaxMessages) {
        messages_.pop_front();
        ++messagesDropped_;
    }
    messages_.push_back(std::move(text));
}

void PlotModel::Add(const Record& r) {
    // Raised before anything else, so that the early returns for bad lines change it too.
    ++version_;
    if (!first_) first_ = r.Time;
    latest_ = std::max(latest_, r.Time);
    SideCounts& counts = counts_[static_cast<int>(r.From)];
    const std::string side(SideName(r.From));
    switch (r.What) {
    case Event::Line: {
        ++counts.Lines;
        const std::string_view line = r.Bytes;
        // Bad lines return from here, so the code and value are cut only from lines whose checksum
        // holds.
        switch (JudgeLine(line)) {
        case LineVerdict::Malformed:
            ++counts.Malformed;
            Note(Where(r) + ": malformed (" +
                 (line.size() < 3 ? std::string("shorter than 3 bytes")
                                  : std::string("no \"/\" as third byte")) +
                 "): " + Quote(line));
            return;
        case LineVerdict::BadChecksum:
            ++counts.BadChecksum;
            Note(Where(r) + ": bad checksum " + Hex(static_cast<unsigned char>(line.back())) +
                 ", the bytes before it sum to " + Hex(Checksum(line.substr(0, line.size() - 1))) +
                 ": " + Quote(line));
            return;
        case LineVerdict::Ok:
            break;
        }
        if (r.From == Side::Vehicle) {
            AddVehicleLine(r, counts);
        } else {
            AddConsoleLine(r);
        }
        break;
    }
    case Event::Partial:
        // Not added to Lines, since no line end was seen; an overlong line did end and counts
        // there as well.
        ++counts.Partial;
        Note(Where(r) + ": " + std::to_string(r.Bytes.size()) +
             " bytes without a line end when the " + side + " closed: " + Quote(r.Bytes));
        break;
    case Event::Overlong:
        ++counts.Lines;
        ++counts.Overlong;
        Note(Where(r) + ": a line of " + std::to_string(r.Length) + " bytes, too long to keep");
        break;
    case Event::Connect:
    case Event::Close:
    case Event::Reset:
        Connection(r);
        break;
    }
}

void PlotModel::AddVehicleLine(const Record& r, SideCounts& counts) {
    const std::string_view line = r.Bytes;
    const std::string_view code = line.substr(0, 2);
    // A line is two code characters, "/", the value and one checksum byte: "15/120" and its
    // checksum make 7 bytes, so 3 are taken from offset 3. At a size of 3 the subtraction would
    // wrap, hence the test.
    const std::string_view value = line.substr(3, line.size() > 3 ? line.size() - 4 : 0);
    const auto channel = ChannelOf(code);
    if (!channel) {
        if (NamesBox(code)) {
            ++counts.Parameters;
        } else {
            ++counts.Unknown;
        }
        return;
    }
    const Channel& ch = Channels()[*channel];
    if (ch.Kind == ChannelKind::Parameter) {
        ++counts.Parameters;
        // Stored under the command's code, so that the vehicle's report and the console's command
        // for one parameter replace each other in ParametersAt. The text is kept even when it is
        // no number; only the sample needs one.
        parameters_.push_back({r.Time, ParameterCommand(code), std::string(value)});
        if (const auto v = ParseValue(value)) AddSample(*channel, r.Time, *v);
        return;
    }
    const auto v = ParseValue(value);
    if (!v) {
        ++counts.NotANumber;
        const Channel& c = Channels()[*channel];
        Note(Where(r) + ": " + std::string(c.Code) + " " + c.Caption + " " + Quote(value) +
             " is not a number");
        return;
    }
    AddSample(*channel, r.Time, *v);
    // Must follow AddSample, as the rate is read from the stored samples, this one among them.
    if (*channel == wheels_[1]) AddWheelRate(r.Time);
}

void PlotModel::AddConsoleLine(const Record& r) {
    const std::string_view line = r.Bytes;
    // Set for every good console line, whether or not it turns out to be a parameter command.
    markers_.push_back(Marker{r.Time, EscapeField(line.substr(0, line.size() - 1))});
    const std::string_view code = line.substr(0, 2);
    for (const CodeDef& c : WireCodes()) {
        // The console sends the command's code, not the report's, so the table is searched by
        // Command; codes that have none are passed over.
        if (c.Command.empty() || c.Command != code) continue;
        const std::string value(line.substr(3, line.size() > 3 ? line.size() - 4 : 0));
        // The sample joins the channel of the vehicle's reports, so one curve shows both. Any code
        // with a command must have a channel, as the lookup is not checked.
        if (const auto v = ParseValue(value)) AddSample(*ChannelOf(c.Code), r.Time, *v);
        parameters_.push_back({r.Time, std::string(code), value});
        break;
    }
    Keep(markers_, markerStart_, keep_, r.Time);
}

void PlotModel::Connection(const Record& r) {
    const bool console = r.From == Side::Console;
    std::string& peer = console ? consolePeer_ : vehiclePeer_;
    const std::string side(SideName(r.From));
    // Only a recording gives a row to name; live messages go without a prefix.
    const std::string at = source_.empty() ? "" : source_ + ":" + std::to_string(r.Number) + ": ";
    switch (r.What) {
    case Event::Connect:
        peer = r.Bytes;
        if (console) consoleConnects_.push_back(r.Time);
        Note(at + (console ? "console connected from " : "connected to the vehicle at ") + r.Bytes);
        break;
    case Event::Close:
        Note(at + "the " + side + " closed the connection");
        peer.clear();
        break;
    default:
        // A reset by either side ends the link for both, so both peers are cleared, where a close
        // clears its own side.
        Note(at + "the " + side + " reset the connection" +
             (r.Bytes.empty() ? std::string() : ": " + r.Bytes));
        consolePeer_.clear();
        vehiclePeer_.clear();
        break;
    }
}

bool LoadRecording(const std::string& path, PlotModel& model, std::vector<std::string>& problems,
                   std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot open the recording " + path + ": " + std::strerror(errno);
        return false;
    }
    // Set before any record is added, so that the messages Add writes name file rows.
    model.SetSourceName(path);
    std::vector<RecordingProblem> found;
    const bool ok = ReadRecording(
        in, [&](Record&& r) { model.Add(r); }, found);
    // Noted after the reading is over, so these messages follow those about the records. When
    // ReadRecording fails, it has passed no record on.
    for (const auto& p : found) {
        problems.push_back(Describe(path, p));
        model.Note(problems.back());
    }
    if (!ok) error = found.empty() ? path + " is no recording" : problems.back();
    return ok;
}

std::vector<double> Ticks(double lo, double hi, int wanted) {
    std::vector<double> ticks;
    if (!(hi > lo) || wanted < 1 || !std::isfinite(lo) || !std::isfinite(hi)) return ticks;
    // Two at least, so that an axis always shows its scale.
    for (int more = wanted; more < 64; more *= 2) {
        // Doubles the wish until two ticks fit: 1 to 1.9 with 1 wanted has a step of 1 and the
        // lone tick 1; with 2 the step is 0.5, which gives 1 and 1.5.
        ticks = RoundTicks(lo, hi, more);
        if (ticks.size() >= 2) break;
    }
    return ticks;
}

void Trace(std::span<const Sample> samples, double t0, double t1, int width,
           std::vector<TracePoint>& out) {
    out.clear();
    if (samples.empty() || width <= 0 || !(t1 > t0)) return;
    const double perColumn = width / (t1 - t0);
    // floor, not a cast, gives a sample just before `t0` column -1; a cast would round it into
    // column 0 with the first visible ones.
    auto columnOf = [&](double t) { return std::floor((t - t0) * perColumn); };
    std::size_t i = 0;
    while (i < samples.size()) {
        const double column = columnOf(samples[i].Time);
        std::size_t end = i + 1;
        std::size_t lo = i, hi = i;
        while (end < samples.size() && columnOf(samples[end].Time) == column) {
            // Strict comparisons keep the earliest of equal extremes.
            if (samples[end].Value < samples[lo].Value) lo = end;
            if (samples[end].Value > samples[hi].Value) hi = end;
            ++end;
        }
        const std::size_t last = end - 1;
        auto put = [&](std::size_t k) {
            out.push_back(TracePoint{(samples[k].Time - t0) * perColumn, samples[k].Value});
        };
        put(i);
        // The extremes in the order they came, each once.
        const std::size_t a = std::min(lo, hi), b = std::max(lo, hi);
        // A column gives at most four points and repeats none: values 5, 9, 1, 4 give all four,
        // while 3, 3, 3 gives the first and the last.
        if (a != i && a != last) put(a);
        if (b != i && b != last && b != a) put(b);
        if (last != i) put(last);
        i = end;
    }
}

} // namespace poise::scope
