/*
 * Builds one fixed list of plottable channels from the wire codes and answers lookups against it.
 * The list is made on the first call and then shared, so a position returned by ChannelOf stays
 * valid as an index into Channels(). NamesBox stands apart: it asks the component definitions, not
 * the list.
 */
#include "Channels.h"

#include <array>
#include <vector>

namespace poise::scope {

namespace {

const std::vector<Channel>& Table() {
    static const auto table = [] {
        std::vector<Channel> t;
        const auto add = [&t](const CodeDef& c, ChannelKind kind) {
            std::string caption(CaptionOf(c));
            // A parameter's caption ends with its command, or is the command alone when the code
            // has no caption.
            if (kind == ChannelKind::Parameter)
                caption = caption.empty() ? std::string(c.Command)
                                          : caption + " " + std::string(c.Command);
            t.push_back(Channel{c.Code, c.Box, caption, static_cast<std::size_t>(c.Group), kind});
        };
        for (const CodeDef& c : WireCodes())
            if (c.Command.empty()) add(c, ChannelKind::Telemetry);
        // This channel falls between telemetry and parameters, so inserting anything earlier
        // shifts the positions after it.
        t.push_back(Channel{"15+16", Cid::Edit15, "wheels' mean rate",
                            static_cast<std::size_t>(ChartGroup::WheelRate), ChannelKind::Derived});
        for (const CodeDef& c : WireCodes())
            if (!c.Command.empty()) add(c, ChannelKind::Parameter);
        return t;
    }();
    return table;
}

} // namespace

std::span<const ChannelGroup> Groups() {
    return ChartGroups();
}

std::span<const Channel> Channels() {
    return Table();
}

std::optional<std::size_t> ChannelOf(std::string_view code) {
    // Two digits index a table: this runs for every line of a recording.
    static const auto byDigits = [] {
        std::array<int, 100> index;
        index.fill(-1);
        const auto& t = Table();
        // Two-character codes must be digits to stay within the 100 slots: "22" goes to 2 * 10 + 2
        // = 22. Longer ones such as "15+16" are left to the linear search.
        for (std::size_t i = 0; i < t.size(); ++i)
            if (t[i].Code.size() == 2)
                index[static_cast<std::size_t>((t[i].Code[0] - '0') * 10 + t[i].Code[1] - '0')] =
                    static_cast<int>(i);
        return index;
    }();
    if (code.size() == 2 && code[0] >= '0' && code[0] <= '9' && code[1] >= '0' && code[1] <= '9') {
        const int i = byDigits[static_cast<std::size_t>((code[0] - '0') * 10 + code[1] - '0')];
        // -1 marks digits that no channel uses.
        if (i < 0) return std::nullopt;
        return static_cast<std::size_t>(i);
    }
    const auto& t = Table();
    for (std::size_t i = 0; i < t.size(); ++i)
        if (t[i].Code == code) return i;
    return std::nullopt;
}

bool NamesBox(std::string_view code) {
    const auto id = FindByName("Edit" + std::string(code));
    return id && Def(*id).Type == Kind::TEdit;
}

} // namespace poise::scope
