#pragma once
// The telemetry codes the scope plots, named as the console names their boxes, and the charts
// they share (one value axis each), all from the link's code table.
#include "link/Codes.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace poise::scope {

using ChannelGroup = ChartGroupDef;

enum class ChannelKind : std::uint8_t {
    Telemetry, // a code the vehicle reports every round
    Derived,   // worked out from others: the wheels' mean rate
    Parameter, // a tuning parameter's value: the vehicle's reports and the console's commands
};

struct Channel {
    std::string_view Code; // two characters, as on the wire ("15+16" for the derived rate)
    Cid Box;               // the console's box for the code
    std::string Caption;   // the box's label in the code table, without its colon
    std::size_t Group;     // index into Groups(), a ChartGroup
    ChannelKind Kind = ChannelKind::Telemetry;
};

std::span<const ChannelGroup> Groups();
// In chart order: a group's channels follow one another; the telemetry first, then the derived
// rate (code "15+16"), then the parameters (codes 21-93, shown when asked for).
std::span<const Channel> Channels();
std::optional<std::size_t> ChannelOf(std::string_view code);

// Whether a received code names a box of the console (the console's own lookup).
bool NamesBox(std::string_view code);

} // namespace poise::scope
