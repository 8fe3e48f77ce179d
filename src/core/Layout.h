#pragma once
// The stored layout of the operator window: the window's own properties and its 98 components
// in declaration order. The in-memory window and the Qt window are both built from this table.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace poise {

// The components in declaration order; the enum and the table share this one list.
// clang-format off
#define POISE_COMPONENTS(X)                                                                        \
    X(TCPClient) X(MSComm) X(Timer) X(BtnReconnect) X(Label1) X(Label2) X(Label3) X(EditIP)        \
    X(EditPort) X(EditSend) X(MemoReceive) X(Label24) X(Label4) X(Label5) X(Label6) X(Label7)      \
    X(Label8) X(Label9) X(Label26) X(Label27) X(Label28) X(Label22) X(Label10) X(Label21)          \
    X(Label11) X(Label12) X(Label13) X(Label14) X(Label34) X(Label37) X(Edit00) X(Edit01)          \
    X(Edit02) X(Edit03) X(Edit04) X(Edit05) X(Edit06) X(Edit07) X(Edit08) X(Edit09) X(Edit10)      \
    X(Edit11) X(Edit12) X(Edit13) X(Edit14) X(Edit15) X(Edit16) X(Edit17) X(Edit81) X(BtnStop)    \
    X(BtnForward) X(BtnBackward) X(BtnTurnLeft) X(BtnTurnRight) X(PanelMouse) X(Label15)           \
    X(Label16) X(Label17) X(Label29) X(Label40) X(Label41) X(Label42) X(Label23) X(Edit21)         \
    X(Edit22) X(Edit23) X(Edit28) X(Edit92) X(Edit93) X(Edit91) X(Edit29) X(Label25) X(Label30)    \
    X(Label31) X(Label32) X(Label33) X(Label36) X(Label18) X(Label19) X(Label20) X(Edit31)         \
    X(Edit32) X(Edit33) X(Edit34) X(Edit35) X(Edit36) X(Edit41) X(Edit42) X(Edit43) X(Edit44)      \
    X(Edit45) X(Edit46) X(Edit51) X(Edit52) X(Edit53) X(Edit54) X(Edit55) X(Edit56)
// clang-format on

enum class Cid : std::uint8_t {
#define POISE_ENUM_ENTRY(name) name,
    POISE_COMPONENTS(POISE_ENUM_ENTRY)
#undef POISE_ENUM_ENTRY
};

inline constexpr std::size_t kComponentCount = 98;

enum class Kind : std::uint8_t {
    TIdTCPClient,
    TMSComm,
    TTimer,
    TButton,
    TLabel,
    TEdit,
    TMemo,
    TPanel
};

enum class Colour : std::uint8_t {
    Window,  // clWindow: the default of boxes and the log
    BtnFace, // clBtnFace: the window, labels, buttons, the pad
    InfoBk,  // clInfoBk: the tooltip background of the read-only telemetry boxes
};

enum class Justify : std::uint8_t { Left, Right, Center };

// The handlers that the stored layout binds to events.
enum class Handler : std::uint8_t {
    None,
    FormCreate,
    FormClose,
    MSCommComm,
    TimerTimer,
    BtnReconnectClick,
    EditSendKeyPress,
    BtnStopClick,
    BtnStopKeyPress,
    PanelMouseMouseDown,
    PanelMouseMouseMove,
    PanelMouseMouseUp,
    Edit21KeyPress,
};

struct Events {
    Handler OnClick = Handler::None;
    Handler OnKeyPress = Handler::None;
    Handler OnMouseDown = Handler::None;
    Handler OnMouseMove = Handler::None;
    Handler OnMouseUp = Handler::None;
    Handler OnTimer = Handler::None;
    Handler OnComm = Handler::None;
};

struct ComponentDef {
    Cid Id;
    Kind Type;
    std::string_view Name;
    int Left, Top, Width, Height;
    // A label's or button's caption (UTF-8, "&" marks a mnemonic), a box's initial text.
    std::string_view Caption;
    bool ReadOnly;
    Colour Color;
    int TabOrder; // -1: none
    bool TabStop;
    int Tag;
    Justify Alignment; // labels: where the text sits; the pad: its caption
    Events On;
    // Kind-specific settings: the timer's interval and whether it starts enabled.
    int Interval;
    bool Enabled;
};

struct FormDef {
    std::string_view Caption;
    int Left, Top, ClientWidth, ClientHeight;
    Colour Color;
    std::string_view FontName; // "宋体"
    int FontHeight;            // -12: a character height of 12 pixels
    int PixelsPerInch, TextHeight;
    Handler OnCreate, OnClose;
};

const FormDef& Form();
std::span<const ComponentDef, kComponentCount> Components();
const ComponentDef& Def(Cid id);

// The component whose name equals `name` ignoring ASCII letter case.
std::optional<Cid> FindByName(std::string_view name);

// The letter after the "&" of a caption, in upper case; none without one ("&&" shows an "&").
std::optional<char> MnemonicOf(std::string_view caption);
// The button whose caption marks `letter`, in either case.
std::optional<Cid> MnemonicButton(char32_t letter);

// The labels that name a box, as a screen reader says them: the label on its row nearest to its
// left (its top is the box's top + 4) and, for a box in a row of several, the heading above its
// column. None for a box without a label, and for anything but a box.
const std::vector<Cid>& LabelsOf(Cid box);
// Their captions (UTF-8) joined by a space: what a box is called for assistive technology.
const std::string& AccessibleName(Cid box);

// The components that stand in the tab order, in that order: every tab stop, and the pad.
std::span<const Cid> TabOrderList();
// The control `step` places from `from` in tab order, wrapping around; with `tabStopsOnly`,
// counting tab stops alone. None when `from` stands in no tab order.
std::optional<Cid> StepInTabOrder(Cid from, int step, bool tabStopsOnly);

// The stored bytes that the serial control receives as its persisted state.
// clang-format off
inline constexpr std::array<std::uint8_t, 60> kMSCommControlData = {
    0x21, 0x43, 0x34, 0x12, 0x08, 0x00, 0x00, 0x00, 0xed, 0x03, 0x00, 0x00, 0xed, 0x03, 0x00,
    0x00, 0x01, 0x56, 0x8a, 0x64, 0x00, 0x00, 0x06, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x04,
    0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x80, 0x25, 0x00, 0x00, 0x00, 0x00, 0x08, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x3f, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00};
// clang-format on

} // namespace poise
