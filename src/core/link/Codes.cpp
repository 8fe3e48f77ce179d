/*
 * Constant tables tie each wire code to its box, label, chart group and command, and lookups run
 * over them. Callers get spans and pointers into the tables themselves, so nothing is copied or
 * freed and a row stays valid for the whole run. A row leads on to its caption through the label
 * it names.
 */
#include "link/Codes.h"

#include <array>

namespace poise {

namespace {

// Position is the only link to ChartGroup, so an entry added, removed or moved here needs the same
// change in the enum. The bytes C2 B2 are a superscript two in UTF-8.
constexpr std::array<ChartGroupDef, 10> kGroups = {{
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

using G = ChartGroup;
constexpr auto kParameter = G::Parameters;

// clang-format off
constexpr CodeDef kCodes[] = {
    {"00", Cid::Edit00, Cid::Label24, G::PidCycle},
    {"01", Cid::Edit01, Cid::Label4, G::Angles},
    {"02", Cid::Edit02, Cid::Label5, G::Angles},
    {"03", Cid::Edit03, Cid::Label6, G::Angles},
    {"04", Cid::Edit04, Cid::Label7, G::AngularRates},
    {"05", Cid::Edit05, Cid::Label8, G::AngularRates},
    {"06", Cid::Edit06, Cid::Label9, G::AngularRates},
    {"07", Cid::Edit07, Cid::Label26, G::Accelerations},
    {"08", Cid::Edit08, Cid::Label27, G::Accelerations},
    {"09", Cid::Edit09, Cid::Label28, G::Accelerations},
    {"10", Cid::Edit10, Cid::Label22, G::Distance},
    {"11", Cid::Edit11, Cid::Label10, G::Pwms},
    {"12", Cid::Edit12, Cid::Label21, G::Pwms},
    {"13", Cid::Edit13, Cid::Label11, G::Pwms},
    {"14", Cid::Edit14, Cid::Label12, G::Pwms},
    {"15", Cid::Edit15, Cid::Label13, G::WheelCounters},
    {"16", Cid::Edit16, Cid::Label14, G::WheelCounters},
    {"17", Cid::Edit17, Cid::Label34, G::ChargeAndState},
    {"81", Cid::Edit81, Cid::Label37, G::ChargeAndState},

    {"21", Cid::Edit21, Cid::Label15, kParameter, "A1"},
    {"22", Cid::Edit22, Cid::Label16, kParameter, "A2"},
    {"23", Cid::Edit23, Cid::Label17, kParameter, "A3"},
    {"28", Cid::Edit28, Cid::Label29, kParameter, "A8"},
    {"29", Cid::Edit29, Cid::Label23, kParameter, "A9"},
    {"31", Cid::Edit31, Cid::Label18, kParameter, "B1"},
    {"32", Cid::Edit32, std::nullopt, kParameter, "B2"},
    {"33", Cid::Edit33, std::nullopt, kParameter, "B3"},
    {"34", Cid::Edit34, std::nullopt, kParameter, "B4"},
    {"35", Cid::Edit35, std::nullopt, kParameter, "B5"},
    {"36", Cid::Edit36, std::nullopt, kParameter, "B6"},
    {"41", Cid::Edit41, Cid::Label19, kParameter, "C1"},
    {"42", Cid::Edit42, std::nullopt, kParameter, "C2"},
    {"43", Cid::Edit43, std::nullopt, kParameter, "C3"},
    {"44", Cid::Edit44, std::nullopt, kParameter, "C4"},
    {"45", Cid::Edit45, std::nullopt, kParameter, "C5"},
    {"46", Cid::Edit46, std::nullopt, kParameter, "C6"},
    {"51", Cid::Edit51, Cid::Label20, kParameter, "D1"},
    {"52", Cid::Edit52, std::nullopt, kParameter, "D2"},
    {"53", Cid::Edit53, std::nullopt, kParameter, "D3"},
    {"54", Cid::Edit54, std::nullopt, kParameter, "D4"},
    {"55", Cid::Edit55, std::nullopt, kParameter, "D5"},
    {"56", Cid::Edit56, std::nullopt, kParameter, "D6"},
    {"91", Cid::Edit91, Cid::Label40, kParameter, "F1"},
    {"92", Cid::Edit92, Cid::Label41, kParameter, "F2"},
    {"93", Cid::Edit93, Cid::Label42, kParameter, "F3"},
};
// clang-format on

constexpr std::string_view kFullWidthColon = "\xEF\xBC\x9A";

} // namespace

std::span<const ChartGroupDef> ChartGroups() {
    return kGroups;
}

std::span<const CodeDef> WireCodes() {
    return kCodes;
}

// Compares the whole text exactly: "01" finds the row of Edit01, while "1" or "A1" finds none,
// since command codes are not searched.
const CodeDef* FindCode(std::string_view code) {
    for (const CodeDef& c : kCodes)
        if (c.Code == code) return &c;
    return nullptr;
}

// A row found here need not be a parameter: Edit01 gives a row with an empty Command, which
// TForm1::ParameterCode passes on as empty text so that Enter there sends nothing.
const CodeDef* FindCode(Cid box) {
    for (const CodeDef& c : kCodes)
        if (c.Box == box) return &c;
    return nullptr;
}

std::string_view CaptionOf(const CodeDef& code) {
    // Several parameter boxes, such as Edit32, have no label of their own; reading the optional
    // without this test would be undefined.
    if (!code.Label) return {};
    std::string_view caption = Def(*code.Label).Caption;
    // The full-width colon is three bytes in UTF-8, so its whole size is removed to avoid leaving
    // a broken character. Just one is taken off, and an ASCII colon stays.
    if (caption.ends_with(kFullWidthColon)) caption.remove_suffix(kFullWidthColon.size());
    return caption;
}

} // namespace poise
