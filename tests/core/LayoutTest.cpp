/*
 * Checks the component table that describes the form, and the functions that look things up in it
 * or compute positions from it. The first tests walk Components() and compare counts, texts, tab
 * places and label edges with fixed numbers, so an edit to the table shows up here. The later ones
 * feed small case tables to the lookup, mnemonic, tab-step, scaling and rectangle functions, and
 * name the failing case in the message. The tests hand nothing to one another, so their order does
 * not matter.
 */
#include "Layout.h"
#include "KeyCases.h"
#include "MemoryWindow.h"
#include "Scaling.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <vector>

namespace poise {
namespace {

// Adding or removing a component means changing a number here. The 48 edits are the 45 numbered
// boxes counted in the next test plus EditIP, EditPort and EditSend.
TEST(Layout, CountsOfEachKind) {
    std::map<Kind, int> count;
    for (const auto& c : Components())
        ++count[c.Type];
    // A kind absent from the table reads as 0, because the map's operator[] inserts a zero, so a
    // missing component fails as a plain count mismatch.
    EXPECT_EQ(count[Kind::TEdit], 48);
    EXPECT_EQ(count[Kind::TLabel], 39);
    EXPECT_EQ(count[Kind::TButton], 6);
    EXPECT_EQ(count[Kind::TMemo], 1);
    EXPECT_EQ(count[Kind::TPanel], 1);
    EXPECT_EQ(count[Kind::TTimer], 1);
    EXPECT_EQ(count[Kind::TIdTCPClient], 1);
    EXPECT_EQ(count[Kind::TMSComm], 1);
}

bool IsNumberedBoxName(std::string_view n) {
    // The length test comes first so that n[4] and n[5] exist. "EditIP" also has six characters
    // and the same prefix, and only the digit tests keep it out.
    return n.size() == 6 && n.substr(0, 4) == "Edit" && std::isdigit(n[4]) && std::isdigit(n[5]);
}

// ReadOnly alone decides which group a box belongs to; colour and key handler must then agree with
// it. A box made writable without the matching colour and Edit21KeyPress fails by name, and the
// two totals shift as well.
TEST(Layout, NumberedBoxesAreTelemetryAndParameters) {
    int telemetry = 0, parameters = 0;
    for (const auto& c : Components()) {
        if (!IsNumberedBoxName(c.Name)) continue;
        // A numbered name on something other than an edit ends the test at once, since the checks
        // below would mean nothing for it.
        ASSERT_EQ(c.Type, Kind::TEdit) << c.Name;
        EXPECT_TRUE(c.Caption.empty()) << c.Name;
        if (c.ReadOnly) {
            ++telemetry;
            EXPECT_EQ(c.Color, Colour::InfoBk) << c.Name;
            EXPECT_EQ(c.On.OnKeyPress, Handler::None) << c.Name;
        } else {
            ++parameters;
            EXPECT_EQ(c.Color, Colour::Window) << c.Name;
            EXPECT_EQ(c.On.OnKeyPress, Handler::Edit21KeyPress) << c.Name;
        }
    }
    EXPECT_EQ(telemetry, 19);
    EXPECT_EQ(parameters, 26);
}

TEST(Layout, TabCycleInOrder) {
    std::vector<const ComponentDef*> stops;
    for (const auto& c : Components())
        if (c.TabStop) stops.push_back(&c);
    // The table need not be stored in tab order, so the stops are sorted before their names are
    // compared with the expected cycle.
    std::sort(stops.begin(), stops.end(),
              [](auto* a, auto* b) { return a->TabOrder < b->TabOrder; });
    std::vector<std::string_view> names;
    for (auto* c : stops)
        names.push_back(c->Name);
    const std::vector<std::string_view> expected(std::begin(test::kTabCycle),
                                                 std::end(test::kTabCycle));
    EXPECT_EQ(names, expected);
    // Tab orders are unique, and the pad holds its place without being a stop.
    std::vector<int> orders;
    for (const auto& c : Components())
        if (c.TabOrder >= 0) orders.push_back(c.TabOrder);
    // Sorting puts equal orders side by side, so adjacent_find reaching the end proves that there
    // are no duplicates. Components with a negative order were left out above, as several may
    // share that value.
    std::sort(orders.begin(), orders.end());
    EXPECT_EQ(std::adjacent_find(orders.begin(), orders.end()), orders.end());
    EXPECT_EQ(Def(Cid::PanelMouse).TabOrder, 8);
    EXPECT_FALSE(Def(Cid::PanelMouse).TabStop);
}

TEST(Layout, TagsTextsAndCaptions) {
    for (const auto& c : Components()) {
        // Just two components carry a tag, 140 on Edit22 and 120 on Edit23; a nonzero tag anywhere
        // else fails.
        const int expected = c.Id == Cid::Edit22 ? 140 : c.Id == Cid::Edit23 ? 120 : 0;
        EXPECT_EQ(c.Tag, expected) << c.Name;
        // Edits and the memo start empty, EditSend included; the two exceptions have their preset
        // texts checked below.
        if ((c.Type == Kind::TEdit || c.Type == Kind::TMemo) && c.Id != Cid::EditIP &&
            c.Id != Cid::EditPort) {
            EXPECT_TRUE(c.Caption.empty()) << c.Name;
        }
    }
    EXPECT_EQ(Def(Cid::EditIP).Caption, "192.168.1.1");
    EXPECT_EQ(Def(Cid::EditPort).Caption, "8090");
    EXPECT_EQ(Def(Cid::PanelMouse).Caption, ".");

    // The ampersand is part of the stored caption and marks the mnemonic letter, so it has to
    // survive any edit of these texts.
    const std::map<Cid, std::string_view> buttons = {
        {Cid::BtnStop, "停止&G"},     {Cid::BtnForward, "前进&W"},   {Cid::BtnBackward, "后退&S"},
        {Cid::BtnTurnLeft, "左转&A"}, {Cid::BtnTurnRight, "右转&D"}, {Cid::BtnReconnect, "重连&R"}};
    for (auto [id, caption] : buttons) {
        EXPECT_EQ(Def(id).Caption, caption) << Def(id).Name;
        EXPECT_EQ(Def(id).Width, 41);
        EXPECT_EQ(Def(id).Height, 41);
    }
    EXPECT_EQ(Form().Caption, "Form1");
    EXPECT_EQ(Form().ClientWidth, 917);
    EXPECT_EQ(Form().ClientHeight, 465);
    EXPECT_EQ(Def(Cid::Timer).Interval, 10);
    // The timer is stored switched off, so merely creating the form must not start it.
    EXPECT_FALSE(Def(Cid::Timer).Enabled);
}

// A right-justified label ends at its box (the telemetry column two pixels short of it), on the
// box's row moved down by 4 pixels.
TEST(Layout, LabelsEndAtTheirBoxes) {
    struct Case {
        Cid label, box;
        int end;
    };
    // The end column is the label's Left plus Width. Label24 ends at 356, two pixels beyond the
    // 354 of the other labels in its column, so it cannot be folded into their rule.
    const Case cases[] = {{Cid::Label1, Cid::EditIP, 44},   {Cid::Label2, Cid::EditPort, 44},
                          {Cid::Label3, Cid::EditSend, 44}, {Cid::Label24, Cid::Edit00, 356},
                          {Cid::Label4, Cid::Edit01, 354},  {Cid::Label22, Cid::Edit10, 354},
                          {Cid::Label37, Cid::Edit81, 354}, {Cid::Label15, Cid::Edit21, 504},
                          {Cid::Label40, Cid::Edit91, 504}, {Cid::Label23, Cid::Edit29, 504},
                          {Cid::Label18, Cid::Edit31, 504}, {Cid::Label20, Cid::Edit51, 504}};
    for (auto [label, box, end] : cases) {
        const auto& l = Def(label);
        EXPECT_EQ(l.Alignment, Justify::Right) << l.Name;
        EXPECT_EQ(l.Left + l.Width, end) << l.Name;
        EXPECT_EQ(l.Top, Def(box).Top + 4) << l.Name;
    }
    EXPECT_EQ(Def(Cid::Label25).Alignment, Justify::Left);
}

TEST(Layout, NameLookupIgnoresLetterCase) {
    // A lookup needs the whole name: "Edit0" and "Edit011" are one character short and one too
    // long, and "Edit18" has the right shape but no component. The last name holds a NUL where
    // "Edit01" has its 0. Its literal is split because \0 followed by 1 would be read as a single
    // octal escape, and the explicit length 6 keeps the view from ending at the NUL.
    const std::pair<std::string_view, std::optional<Cid>> cases[] = {
        {"Edit01", Cid::Edit01},
        {"EDIT01", Cid::Edit01},
        {"eDiT01", Cid::Edit01},
        {"Editip", Cid::EditIP},
        {"EDITIP", Cid::EditIP},
        {"Edit0", std::nullopt},
        {"Edit011", std::nullopt},
        {"Edit18", std::nullopt},
        {"", std::nullopt},
        {"editsend", Cid::EditSend},
        {std::string_view("Edit\0"
                          "1",
                          6),
         std::nullopt},
    };
    MemoryWindow window;
    for (auto [name, expected] : cases)
        EXPECT_EQ(window.FindComponent(name), expected) << name;
}

TEST(Layout, MnemonicLetters) {
    // The letter comes back in upper case whatever the caption uses. A doubled ampersand is
    // skipped as a pair, so "a && &b" yields B, and one at the very end has no letter to mark.
    EXPECT_EQ(MnemonicOf("停止&G"), 'G');
    EXPECT_EQ(MnemonicOf("&reset"), 'R');
    EXPECT_EQ(MnemonicOf("a && b"), std::nullopt);
    EXPECT_EQ(MnemonicOf("a && &b"), 'B');
    EXPECT_EQ(MnemonicOf("x&"), std::nullopt);
    EXPECT_EQ(MnemonicOf("plain"), std::nullopt);

    // Either letter case finds the button. 'G' + 0x100 is 0x147, whose low byte is again 'G'; it
    // must find nothing, which catches a character cut down to eight bits before the comparison.
    const std::pair<char32_t, std::optional<Cid>> letters[] = {
        {'G', Cid::BtnStop},        {'w', Cid::BtnForward},   {'S', Cid::BtnBackward},
        {'a', Cid::BtnTurnLeft},    {'D', Cid::BtnTurnRight}, {'r', Cid::BtnReconnect},
        {'X', std::nullopt},        {'1', std::nullopt},      {U'停', std::nullopt},
        {'G' + 0x100, std::nullopt}};
    for (auto [letter, button] : letters)
        EXPECT_EQ(MnemonicButton(letter), button) << static_cast<std::uint32_t>(letter);
}

// Tab and Shift+Tab visit the stops and wrap; the arrow keys' steps count the pad as well.
TEST(Layout, StepsInTabOrder) {
    const auto list = TabOrderList();
    // The 56 entries are the 55 stops and the pad at index 8. The size is asserted because the
    // index below relies on it.
    ASSERT_EQ(list.size(), 56u);
    EXPECT_EQ(list.front(), Cid::EditSend);
    EXPECT_EQ(list[8], Cid::PanelMouse);
    EXPECT_EQ(list.back(), Cid::MemoReceive);

    struct Case {
        Cid from;
        int step;
        bool stopsOnly;
        std::optional<Cid> to;
    };
    // Leaving out the pad only affects where a step lands: starting from the pad still works with
    // stopsOnly set. A step may be larger than one, and a component with no place in the order,
    // such as a label or the timer, gives no result.
    const Case cases[] = {
        {Cid::EditSend, 1, true, Cid::Edit29},
        {Cid::EditSend, -1, true, Cid::MemoReceive},
        {Cid::MemoReceive, 1, true, Cid::EditSend},
        {Cid::BtnReconnect, 1, true, Cid::Edit31},
        {Cid::BtnReconnect, 1, false, Cid::PanelMouse},
        {Cid::PanelMouse, 1, false, Cid::Edit31},
        {Cid::PanelMouse, -1, false, Cid::BtnReconnect},
        {Cid::PanelMouse, 1, true, Cid::Edit31},
        {Cid::PanelMouse, -1, true, Cid::BtnReconnect},
        {Cid::Edit31, -1, true, Cid::BtnReconnect},
        {Cid::BtnForward, 3, true, Cid::BtnTurnRight},
        {Cid::Label1, 1, true, std::nullopt},
        {Cid::Timer, 1, false, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(StepInTabOrder(c.from, c.step, c.stopsOnly), c.to)
            << Def(c.from).Name << " " << c.step << (c.stopsOnly ? " stops" : " all");

    // A whole round of Tab comes back to where it started.
    Cid at = Cid::EditSend;
    // There are 55 stops, so 55 single steps must visit the full cycle; a stop skipped or visited
    // twice would leave the walk elsewhere.
    for (int i = 0; i < 55; ++i)
        at = *StepInTabOrder(at, 1, true);
    EXPECT_EQ(at, Cid::EditSend);
}

TEST(Layout, ScaleFollowsDensityAndMeasuredTextHeight) {
    // The stored height is negative and the result positive: 12 * 120 / 96 = 15 and 12 * 72 / 96 =
    // 9. A density of 0 falls back to the unscaled 12.
    const std::pair<double, int> densities[] = {{96, 12}, {120, 15}, {144, 18}, {72, 9}, {0, 12}};
    for (auto [dpi, pixels] : densities)
        EXPECT_EQ(LayoutScale::FontPixels(-12, dpi, 96), pixels) << dpi;

    const LayoutScale same(12, 12);
    EXPECT_TRUE(same.IsIdentity());
    EXPECT_EQ(same(917), 917);
    const LayoutScale taller(15, 12); // 5/4
    EXPECT_FALSE(taller.IsIdentity());
    // 917 * 5 / 4 = 1146.25 and 465 * 5 / 4 = 581.25 both round down, while 2 * 5 / 4 = 2.5 goes
    // up. With a smaller font, 261 * 11 / 12 = 239.25 gives 239.
    EXPECT_EQ(taller(917), 1146);
    EXPECT_EQ(taller(465), 581);
    EXPECT_EQ(taller(2), 3); // rounds half away from zero
    EXPECT_EQ(LayoutScale(11, 12)(261), 239);
    EXPECT_TRUE(LayoutScale(0, 12).IsIdentity()); // nothing measured: as stored
}

// Every box is named by the caption beside it, a box of the PID grid also by its column's
// heading; the parameter column, under the grid, takes no heading.
TEST(Layout, BoxesAreNamedByTheirLabels) {
    // A grid name is the column heading, a space and the row caption, in that order. The memo and
    // the button get an empty name from this function.
    const struct {
        Cid box;
        const char* name;
    } cases[] = {
        {Cid::EditIP, "IP："},
        {Cid::EditSend, "Send："},
        {Cid::Edit00, "PID周期："},
        {Cid::Edit01, "X轴角度："},
        {Cid::Edit11, "PWM："},
        {Cid::Edit81, "急停状态："},
        {Cid::Edit21, "平衡角度："},
        {Cid::Edit29, "反馈数据："},
        {Cid::Edit31, "角度环： 比例系数P"},
        {Cid::Edit46, "速度环： 动态比例"},
        {Cid::Edit53, "转向环： 微分系数D"},
        {Cid::MemoReceive, ""},
        {Cid::BtnStop, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AccessibleName(c.box), c.name) << Def(c.box).Name;
    // The table above samples a few boxes; this loop makes sure that no edit at all is left
    // without a name.
    for (const auto& c : Components()) {
        if (c.Type == Kind::TEdit) {
            EXPECT_FALSE(AccessibleName(c.Id).empty()) << c.Name;
        }
    }
}

// The window is moved but never resized. The third case is 1152 wide, so its left edge becomes
// 1366 - 1152 = 214. When the window is larger than the area, the left and top edges win and the
// far side sticks out, which means the left and top limits must be applied last.
TEST(Layout, WindowMovesIntoTheWorkArea) {
    const ScreenRect hd{0, 0, 1366, 728}; // 1366 x 768 less a task bar
    const struct {
        const char* Case;
        ScreenRect Window, Work, Expected;
    } cases[] = {
        {"room to spare: as stored", {377, 2, 1306, 509}, {0, 0, 1920, 1040}, {377, 2, 1306, 509}},
        {"exactly fits", {377, 2, 1366, 728}, hd, {377, 2, 1366, 728}},
        {"125 %: moved left", {377, 2, 1529, 613}, hd, {214, 2, 1366, 613}},
        {"too tall: moved up", {377, 200, 1306, 811}, hd, {377, 117, 1306, 728}},
        {"both ways", {900, 600, 1400, 800}, hd, {866, 528, 1366, 728}},
        {"above and left of it", {-50, -10, 450, 190}, hd, {0, 0, 500, 200}},
        {"wider than the screen: left edge in it", {377, 2, 1777, 502}, hd, {0, 2, 1400, 502}},
        {"taller than the screen: top in it", {10, 2, 510, 902}, hd, {10, 0, 510, 900}},
        {"second screen's work area",
         {377, 2, 1529, 613},
         {1366, 0, 2732, 728},
         {1366, 2, 2518, 613}},
    };
    for (const auto& c : cases) {
        // The work area need not start at 0: on the second screen a window at 377 moves right to
        // 1366 and ends at 1366 + 1152 = 2518.
        const ScreenRect got = FitInWorkArea(c.Window, c.Work);
        EXPECT_EQ(got, c.Expected) << c.Case << ": " << got.Left << "," << got.Top << " "
                                   << got.Right << "," << got.Bottom;
    }
}

// The box only moves vertically. It is 120 high and the button starts at 600, so above it spans
// 472 to 592, leaving a gap of 8; below, it starts at 641 + 8 = 649. A work area top of 472 still
// leaves room above, 500 does not. Sharing an edge at 600 is no overlap.
TEST(Layout, AMessageBoxLeavesTheStopButtonInView) {
    const ScreenRect stop{900, 600, 941, 641};
    const struct {
        const char* Case;
        ScreenRect Box;
        std::optional<int> WorkTop;
        ScreenRect Expected;
    } cases[] = {
        {"clear of it: where it is", {500, 300, 800, 420}, 0, {500, 300, 800, 420}},
        {"touching its top edge only: where it is",
         {850, 480, 1150, 600},
         0,
         {850, 480, 1150, 600}},
        {"over it: 8 pixels above", {850, 550, 1150, 670}, 0, {850, 472, 1150, 592}},
        {"over it, no room above: 8 pixels below",
         {850, 550, 1150, 670},
         500,
         {850, 649, 1150, 769}},
        {"just room above", {850, 550, 1150, 670}, 472, {850, 472, 1150, 592}},
        {"work area unknown: above", {850, 550, 1150, 670}, std::nullopt, {850, 472, 1150, 592}},
        {"taller than the room above and below: below",
         {880, 100, 1000, 1000},
         0,
         {880, 649, 1000, 1549}},
    };
    for (const auto& c : cases) {
        const ScreenRect got = KeepClearOf(c.Box, stop, c.WorkTop);
        EXPECT_EQ(got, c.Expected) << c.Case << ": " << got.Left << "," << got.Top << " "
                                   << got.Right << "," << got.Bottom;
    }
}

// Width and Height are the measured text size, and the stored rectangle supplies the edge to hold.
// Right-justified text 40 wide starts at 354 - 40 = 314; at 80 it starts at 274, left of the
// stored 290, and is not clipped. The top stays put, so a taller font moves only the bottom.
TEST(Layout, LabelsKeepTheEdgeTheirJustificationNames) {
    const ScreenRect stored{290, 32, 354, 44}; // Label4, 64 wide
    const struct {
        const char* Case;
        ScreenRect Stored;
        int Width, Height;
        Justify Align;
        ScreenRect Expected;
    } cases[] = {
        {"right: text ends at the box", stored, 40, 12, Justify::Right, {314, 32, 354, 44}},
        {"right, wider than stored: sticks out left",
         stored,
         80,
         12,
         Justify::Right,
         {274, 32, 354, 44}},
        {"right, taller font: grows down", stored, 40, 15, Justify::Right, {314, 32, 354, 47}},
        {"left: from the stored left",
         {509, 12, 563, 24},
         46,
         12,
         Justify::Left,
         {509, 12, 555, 24}},
        {"left, wider than stored", {509, 12, 563, 24}, 70, 12, Justify::Left, {509, 12, 579, 24}},
        {"centred", {0, 0, 100, 12}, 40, 12, Justify::Center, {30, 0, 70, 12}},
        {"centred, odd room: the spare pixel right",
         {0, 0, 101, 12},
         40,
         12,
         Justify::Center,
         {30, 0, 70, 12}},
        {"no caption", stored, 0, 12, Justify::Right, {354, 32, 354, 44}},
    };
    for (const auto& c : cases) {
        // Centring halves the spare room and drops the remainder: (101 - 40) / 2 gives 30 on the
        // left, which leaves 31 on the right.
        const ScreenRect got = PlaceLabel(c.Stored, c.Width, c.Height, c.Align);
        EXPECT_EQ(got, c.Expected) << c.Case << ": " << got.Left << "," << got.Top << " "
                                   << got.Right << "," << got.Bottom;
    }
}

} // namespace
} // namespace poise
