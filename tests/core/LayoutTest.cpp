#include "Layout.h"
#include "MemoryWindow.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <vector>

namespace poise {
namespace {

TEST(Layout, CountsOfEachKind) {
    std::map<Kind, int> count;
    for (const auto& c : Components())
        ++count[c.Type];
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
    return n.size() == 6 && n.substr(0, 4) == "Edit" && std::isdigit(n[4]) && std::isdigit(n[5]);
}

TEST(Layout, NumberedBoxesAreTelemetryAndParameters) {
    int telemetry = 0, parameters = 0;
    for (const auto& c : Components()) {
        if (!IsNumberedBoxName(c.Name)) continue;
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
    std::sort(stops.begin(), stops.end(),
              [](auto* a, auto* b) { return a->TabOrder < b->TabOrder; });
    std::vector<std::string_view> names;
    for (auto* c : stops)
        names.push_back(c->Name);
    const std::vector<std::string_view> expected = {
        "EditSend",   "Edit29",       "BtnForward", "BtnBackward", "BtnTurnLeft", "BtnTurnRight",
        "BtnStop",    "BtnReconnect", "Edit31",     "Edit32",      "Edit33",      "Edit34",
        "Edit35",     "Edit36",       "Edit41",     "Edit42",      "Edit43",      "Edit44",
        "Edit45",     "Edit46",       "Edit51",     "Edit52",      "Edit53",      "Edit54",
        "Edit55",     "Edit56",       "Edit21",     "Edit22",      "Edit23",      "Edit28",
        "Edit91",     "Edit92",       "Edit93",     "Edit00",      "Edit01",      "Edit02",
        "Edit03",     "Edit04",       "Edit05",     "Edit06",      "Edit07",      "Edit08",
        "Edit09",     "Edit10",       "Edit11",     "Edit12",      "Edit13",      "Edit14",
        "Edit15",     "Edit16",       "Edit17",     "Edit81",      "EditIP",      "EditPort",
        "MemoReceive"};
    EXPECT_EQ(names, expected);
    // Tab orders are unique, and the pad holds its place without being a stop.
    std::vector<int> orders;
    for (const auto& c : Components())
        if (c.TabOrder >= 0) orders.push_back(c.TabOrder);
    std::sort(orders.begin(), orders.end());
    EXPECT_EQ(std::adjacent_find(orders.begin(), orders.end()), orders.end());
    EXPECT_EQ(Def(Cid::PanelMouse).TabOrder, 8);
    EXPECT_FALSE(Def(Cid::PanelMouse).TabStop);
}

TEST(Layout, TagsTextsAndCaptions) {
    for (const auto& c : Components()) {
        const int expected = c.Id == Cid::Edit22 ? 140 : c.Id == Cid::Edit23 ? 120 : 0;
        EXPECT_EQ(c.Tag, expected) << c.Name;
        if ((c.Type == Kind::TEdit || c.Type == Kind::TMemo) && c.Id != Cid::EditIP &&
            c.Id != Cid::EditPort) {
            EXPECT_TRUE(c.Caption.empty()) << c.Name;
        }
    }
    EXPECT_EQ(Def(Cid::EditIP).Caption, "192.168.1.1");
    EXPECT_EQ(Def(Cid::EditPort).Caption, "8090");
    EXPECT_EQ(Def(Cid::PanelMouse).Caption, ".");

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
    EXPECT_FALSE(Def(Cid::Timer).Enabled);
}

// A right-justified label ends at its box (the telemetry column two pixels short of it), on the
// box's row moved down by 4 pixels.
TEST(Layout, LabelsEndAtTheirBoxes) {
    struct Case {
        Cid label, box;
        int end;
    };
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

} // namespace
} // namespace poise
