#pragma once
// What the keyboard does in either window, written out by hand from the window's documented tab
// order and drive steps: the keyboard tests of both windows read these cases, so the two answer
// to the same list, and none takes its expected values from the code it checks.

namespace poise::test {

// Every tab stop in the order Tab visits it from the start.
inline constexpr const char* kTabCycle[] = {
    "EditSend",     "Edit29", "BtnForward", "BtnBackward", "BtnTurnLeft", "BtnTurnRight", "BtnStop",
    "BtnReconnect", "Edit31", "Edit32",     "Edit33",      "Edit34",      "Edit35",       "Edit36",
    "Edit41",       "Edit42", "Edit43",     "Edit44",      "Edit45",      "Edit46",       "Edit51",
    "Edit52",       "Edit53", "Edit54",     "Edit55",      "Edit56",      "Edit21",       "Edit22",
    "Edit23",       "Edit28", "Edit91",     "Edit92",      "Edit93",      "Edit00",       "Edit01",
    "Edit02",       "Edit03", "Edit04",     "Edit05",      "Edit06",      "Edit07",       "Edit08",
    "Edit09",       "Edit10", "Edit11",     "Edit12",      "Edit13",      "Edit14",       "Edit15",
    "Edit16",       "Edit17", "Edit81",     "EditIP",      "EditPort",    "MemoReceive"};

// An arrow key on a button or on the pad moves the focus as Shift+Tab (left, up) or Tab (right,
// down) would, the pad being a stop of its own between BtnReconnect and Edit31.
enum class Arrow { Left, Up, Right, Down };
struct ArrowCase {
    const char* from;
    Arrow key;
    const char* to;
};
inline constexpr ArrowCase kArrowCases[] = {
    {"BtnForward", Arrow::Left, "Edit29"},       {"BtnForward", Arrow::Up, "Edit29"},
    {"BtnForward", Arrow::Right, "BtnBackward"}, {"BtnForward", Arrow::Down, "BtnBackward"},
    {"BtnStop", Arrow::Right, "BtnReconnect"},   {"BtnReconnect", Arrow::Right, "PanelMouse"},
    {"PanelMouse", Arrow::Down, "Edit31"},       {"PanelMouse", Arrow::Left, "BtnReconnect"},
};
inline constexpr const char* ArrowName(Arrow key) {
    switch (key) {
    case Arrow::Left:
        return "Left";
    case Arrow::Up:
        return "Up";
    case Arrow::Right:
        return "Right";
    case Arrow::Down:
        return "Down";
    }
    return "?";
}

// Where a mnemonic letter is pressed: with Alt from a box or the log, alone on a button or the
// pad.
struct MnemonicPlace {
    const char* on;
    bool alt;
};
inline constexpr MnemonicPlace kMnemonicPlaces[] = {{"EditSend", true},      {"Edit31", true},
                                                    {"MemoReceive", true},   {"BtnStop", false},
                                                    {"BtnReconnect", false}, {"PanelMouse", false}};

// Each mnemonic letter (either case) and what it leaves in the speed and steering boxes, as
// "speed,steering", when both held 5: one drive step of 14 or 30, or the stop. R connects
// instead, and leaves no values (nullptr).
struct Mnemonic {
    char letter; // upper case
    const char* values;
};
inline constexpr Mnemonic kMnemonics[] = {{'G', "0,0"},  {'W', "19,5"}, {'R', nullptr},
                                          {'A', "5,35"}, {'S', "-9,5"}, {'D', "5,-25"}};

// Enter in a parameter box sends "<code>/<text>", the text as typed.
struct ParameterEnter {
    const char* box;
    const char* value;
    const char* message;
};
inline constexpr ParameterEnter kParameterEnters[] = {
    {"Edit31", "1.5", "B1/1.5"}, {"Edit93", "", "F3/"}, {"Edit22", " x y ", "A2/ x y "}};

} // namespace poise::test
