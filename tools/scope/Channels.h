#pragma once
// The telemetry codes the scope plots, named as the console names their boxes, and the charts
// they share (one value axis each).
#include "Layout.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace poise::scope {

struct ChannelGroup {
    std::string_view Title;
    std::string_view Unit; // of the values on its axis, as the vehicle reports them
};

enum class ChannelKind : std::uint8_t {
    Telemetry, // a code the vehicle reports every round
    Derived,   // worked out from others: the wheels' mean rate
    Parameter, // a tuning parameter's value: the vehicle's reports and the console's commands
};

struct Channel {
    std::string_view Code; // two characters, as on the wire ("15+16" for the derived rate)
    Cid Box;               // the console's box for the code
    std::string Caption;   // the label beside that box, without its colon
    std::size_t Group;     // index into Groups()
    ChannelKind Kind = ChannelKind::Telemetry;
};

std::span<const ChannelGroup> Groups();
// In chart order: a group's channels follow one another; the telemetry first, then the derived
// rate (code "15+16"), then the parameters (codes 21-93, shown when asked for).
std::span<const Channel> Channels();
std::optional<std::size_t> ChannelOf(std::string_view code);

// The caption the console shows beside `box` (the label that ends where the box begins, on the
// box's row), without its trailing full-width colon; empty when it has none.
std::string CaptionOf(Cid box);

// Whether a received code names a box of the console (the console's own lookup).
bool NamesBox(std::string_view code);

} // namespace poise::scope
