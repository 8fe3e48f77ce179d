#include "Channels.h"

#include <array>

namespace poise::scope {

namespace {

constexpr std::array<ChannelGroup, 8> kGroups = {{
    {"PID cycle", "ms"},
    {"Angles", "deg"},
    {"Angular rates", "deg/s"},
    {"Accelerations", "m/s\xC2\xB2"},
    {"Distance", "cm"},
    {"PWMs", "duty"},
    {"Wheel counters", "counts"},
    {"Charge and state", "V, 0/1"},
}};

struct Row {
    std::string_view Code;
    Cid Box;
    std::size_t Group;
};

constexpr Row kRows[] = {
    {"00", Cid::Edit00, 0}, {"01", Cid::Edit01, 1}, {"02", Cid::Edit02, 1}, {"03", Cid::Edit03, 1},
    {"04", Cid::Edit04, 2}, {"05", Cid::Edit05, 2}, {"06", Cid::Edit06, 2}, {"07", Cid::Edit07, 3},
    {"08", Cid::Edit08, 3}, {"09", Cid::Edit09, 3}, {"10", Cid::Edit10, 4}, {"11", Cid::Edit11, 5},
    {"12", Cid::Edit12, 5}, {"13", Cid::Edit13, 5}, {"14", Cid::Edit14, 5}, {"15", Cid::Edit15, 6},
    {"16", Cid::Edit16, 6}, {"17", Cid::Edit17, 7}, {"81", Cid::Edit81, 7},
};

constexpr std::string_view kFullWidthColon = "\xEF\xBC\x9A";

const std::array<Channel, std::size(kRows)>& Table() {
    static const auto table = [] {
        std::array<Channel, std::size(kRows)> t;
        for (std::size_t i = 0; i < t.size(); ++i)
            t[i] = Channel{kRows[i].Code, kRows[i].Box, CaptionOf(kRows[i].Box), kRows[i].Group};
        return t;
    }();
    return table;
}

} // namespace

std::span<const ChannelGroup> Groups() {
    return kGroups;
}

std::span<const Channel> Channels() {
    return Table();
}

std::optional<std::size_t> ChannelOf(std::string_view code) {
    if (code.size() != 2) return std::nullopt;
    for (std::size_t i = 0; i < std::size(kRows); ++i)
        if (kRows[i].Code == code) return i;
    return std::nullopt;
}

std::string CaptionOf(Cid box) {
    const ComponentDef& b = Def(box);
    for (const ComponentDef& d : Components()) {
        if (d.Type != Kind::TLabel || d.Top != b.Top + 4) continue;
        const int right = d.Left + d.Width;
        if (right < b.Left - 4 || right > b.Left) continue;
        std::string caption(d.Caption);
        if (caption.ends_with(kFullWidthColon))
            caption.resize(caption.size() - kFullWidthColon.size());
        return caption;
    }
    return {};
}

bool NamesBox(std::string_view code) {
    const auto id = FindByName("Edit" + std::string(code));
    return id && Def(*id).Type == Kind::TEdit;
}

} // namespace poise::scope
