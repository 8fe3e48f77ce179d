#include "Channels.h"

#include <array>
#include <vector>

namespace poise::scope {

namespace {

constexpr std::array<ChannelGroup, 10> kGroups = {{
    {"PID cycle", "ms"},
    {"Angles", "deg"},
    {"Angular rates", "deg/s"},
    {"Accelerations", "m/s\xC2\xB2"},
    {"Distance", "cm"},
    {"PWMs", "duty"},
    {"Wheel counters", "counts"},
    {"Charge and state", "V, 0/1"},
    {"Wheel rate", "counts/s"},
    {"Parameters", "as set"},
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

constexpr std::size_t kRateGroup = 8, kParameterGroup = 9;
// Parameter reports' first digits, in the order the console's rows have them.
constexpr std::string_view kParameterRows = "23459";

const std::vector<Channel>& Table() {
    static const auto table = [] {
        std::vector<Channel> t;
        for (const Row& r : kRows)
            t.push_back(Channel{r.Code, r.Box, CaptionOf(r.Box), r.Group});
        t.push_back(
            Channel{"15+16", Cid::Edit15, "wheels' mean rate", kRateGroup, ChannelKind::Derived});
        static std::vector<std::string> codes; // the parameter codes' storage, for the views
        codes.reserve(kParameterRows.size() * 10);
        for (const char row : kParameterRows)
            for (char d = '0'; d <= '9'; ++d) {
                const std::string code{row, d};
                const auto id = FindByName("Edit" + code);
                if (!id || Def(*id).Type != Kind::TEdit) continue;
                codes.push_back(code);
                // The command that sets it: the row's letter, the same digit.
                const std::string command{"ABCDF"[kParameterRows.find(row)], d};
                std::string caption = CaptionOf(*id);
                caption = caption.empty() ? command : caption + " " + command;
                t.push_back(
                    Channel{codes.back(), *id, caption, kParameterGroup, ChannelKind::Parameter});
            }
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
    // Two digits index a table: this runs for every line of a recording.
    static const auto byDigits = [] {
        std::array<int, 100> index;
        index.fill(-1);
        const auto& t = Table();
        for (std::size_t i = 0; i < t.size(); ++i)
            if (t[i].Code.size() == 2)
                index[static_cast<std::size_t>((t[i].Code[0] - '0') * 10 + t[i].Code[1] - '0')] =
                    static_cast<int>(i);
        return index;
    }();
    if (code.size() == 2 && code[0] >= '0' && code[0] <= '9' && code[1] >= '0' && code[1] <= '9') {
        const int i = byDigits[static_cast<std::size_t>((code[0] - '0') * 10 + code[1] - '0')];
        if (i < 0) return std::nullopt;
        return static_cast<std::size_t>(i);
    }
    const auto& t = Table();
    for (std::size_t i = std::size(kRows); i < t.size(); ++i)
        if (t[i].Code == code) return i;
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
