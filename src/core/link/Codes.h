#pragma once
// The codes on the wire and what they belong to: the console's box that shows each reported
// code, the label that names it, the chart group it is drawn in and, for a tuning parameter,
// the command code that sets it. The console's parameter boxes and the scope's channels and
// charts are all built from this one table.
#include "Layout.h"

#include <cstdint>
#include <numbers>
#include <optional>
#include <span>
#include <string_view>

namespace poise {

// Values that share a chart, and so one value axis.
enum class ChartGroup : std::uint8_t {
    PidCycle,
    Angles,
    AngularRates,
    Accelerations,
    Distance,
    Pwms,
    WheelCounters,
    ChargeAndState,
    WheelRate, // worked out from the wheel counters, never reported
    Parameters,
};

struct ChartGroupDef {
    std::string_view Title;
    std::string_view Unit; // of the values on its axis, as the vehicle reports them
};

// Indexed by ChartGroup.
std::span<const ChartGroupDef> ChartGroups();

struct CodeDef {
    std::string_view Code;    // as the vehicle reports it: "01", "31"
    Cid Box;                  // the console's box that shows it
    std::optional<Cid> Label; // the label that names the box, when it has one of its own
    ChartGroup Group;
    std::string_view Command{}; // the console's code that sets it ("B1"); empty for telemetry
};

// The telemetry in code order, then the parameters row by row as the window has them.
std::span<const CodeDef> WireCodes();

// The row of a reported code, or of the box that shows it; nullptr when there is none.
const CodeDef* FindCode(std::string_view code);
const CodeDef* FindCode(Cid box);

// The label's caption without its trailing colon; empty when the box has no label of its own.
std::string_view CaptionOf(const CodeDef& code);

// What the wheel counters (15 and 16) count: 1,560 a turn of a wheel 67 mm across.
inline constexpr double kWheelCountsPerMetre = 1560 / (0.067 * std::numbers::pi);

} // namespace poise
