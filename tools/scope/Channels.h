#pragma once
// The telemetry codes the scope plots, named as the console names their boxes, and the charts
// they share (one value axis each).
#include "Layout.h"

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace poise::scope {

struct ChannelGroup {
    std::string_view Title;
    std::string_view Unit; // of the values on its axis, as the vehicle reports them
};

struct Channel {
    std::string_view Code; // two characters, as on the wire
    Cid Box;               // the console's box for the code
    std::string Caption;   // the label beside that box, without its colon
    std::size_t Group;     // index into Groups()
};

std::span<const ChannelGroup> Groups();
// In chart order: a group's channels follow one another.
std::span<const Channel> Channels();
std::optional<std::size_t> ChannelOf(std::string_view code);

// The caption the console shows beside `box` (the label that ends where the box begins, on the
// box's row), without its trailing full-width colon; empty when it has none.
std::string CaptionOf(Cid box);

// Whether a received code names a box of the console (the console's own lookup).
bool NamesBox(std::string_view code);

} // namespace poise::scope
