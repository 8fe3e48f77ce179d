/*
 * Holds the window's layout as a table fixed at compile time, one row per component, and answers
 * what the rest of the program asks of it. Small builder functions fill the rows, and static
 * assertions tie each row's position to its id, so that a lookup by id is a plain index. Name
 * lookup, box labels and tab order are derived from the same rows on first use and then kept in
 * function-local statics. The references and spans handed out therefore stay valid until the
 * program's statics are destroyed.
 */
#include "Layout.h"

#include <algorithm>
#include <unordered_map>
#include <vector>

namespace poise {

namespace {

// Any negative value keeps a row out of TabOrderList; 0 would not do, since it is a real position
// (EditSend's).
constexpr int kNoTab = -1;

// Every row passes through here. The initialiser is positional, so it must follow the member order
// of ComponentDef. Members without a parameter start as false or 0; builders such as Telemetry,
// TimerDef and Tagged set them afterwards on their own copy.
constexpr ComponentDef Make(Cid id, Kind kind, std::string_view name, int l, int t, int w, int h,
                            std::string_view caption, Colour colour, int tabOrder, bool tabStop,
                            Justify align, Events on) {
    return ComponentDef{id,     kind,     name,    l, t,     w,  h, caption, false,
                        colour, tabOrder, tabStop, 0, align, on, 0, false};
}

// RowLabel relies on the fixed height of 12: a label centred on a box 20 high starts (20 - 12) / 2
// = 4 below the box's top.
constexpr ComponentDef Label(Cid id, std::string_view name, int l, int t, int w,
                             std::string_view caption, Justify align = Justify::Right) {
    return Make(id, Kind::TLabel, name, l, t, w, 12, caption, Colour::BtnFace, kNoTab, false, align,
                {});
}

// The box's initial text travels in the caption field, as in EditPort's "8090".
constexpr ComponentDef Box(Cid id, std::string_view name, int l, int t, int w, int tabOrder,
                           std::string_view text = {}, Handler onKey = Handler::None) {
    Events on;
    on.OnKeyPress = onKey;
    return Make(id, Kind::TEdit, name, l, t, w, 20, text, Colour::Window, tabOrder, true,
                Justify::Left, on);
}

// A read-only telemetry box of the middle column.
constexpr ComponentDef Telemetry(Cid id, std::string_view name, int top, int tabOrder) {
    ComponentDef d = Box(id, name, 356, top, 65, tabOrder);
    d.ReadOnly = true;
    d.Color = Colour::InfoBk;
    return d;
}

// All parameter boxes share one key handler, which can tell them apart by the sender it is given.
constexpr ComponentDef Parameter(Cid id, std::string_view name, int l, int t, int tabOrder) {
    return Box(id, name, l, t, 65, tabOrder, {}, Handler::Edit21KeyPress);
}

constexpr ComponentDef Button(Cid id, std::string_view name, int l, int t, std::string_view caption,
                              int tabOrder, Handler onClick, Handler onKey = Handler::None) {
    Events on;
    on.OnClick = onClick;
    on.OnKeyPress = onKey;
    return Make(id, Kind::TButton, name, l, t, 41, 41, caption, Colour::BtnFace, tabOrder, true,
                Justify::Center, on);
}

// The five drive buttons share both handlers. BtnStopClick picks the action from its sender, while
// BtnStopKeyPress goes by the letter, whichever of the buttons has the focus.
constexpr ComponentDef Drive(Cid id, std::string_view name, int l, int t, std::string_view caption,
                             int tabOrder) {
    return Button(id, name, l, t, caption, tabOrder, Handler::BtnStopClick,
                  Handler::BtnStopKeyPress);
}

constexpr ComponentDef Nonvisual(Cid id, Kind kind, std::string_view name, Events on) {
    return Make(id, kind, name, 0, 0, 0, 0, {}, Colour::BtnFace, kNoTab, false, Justify::Left, on);
}

constexpr ComponentDef TimerDef() {
    Events on;
    on.OnTimer = Handler::TimerTimer;
    ComponentDef d = Nonvisual(Cid::Timer, Kind::TTimer, "Timer", on);
    d.Interval = 10;
    d.Enabled = false;
    return d;
}

// Unlike the other nonvisual rows, this one carries a position and a size.
constexpr ComponentDef MSCommDef() {
    Events on;
    on.OnComm = Handler::MSCommComm;
    ComponentDef d = Nonvisual(Cid::MSComm, Kind::TMSComm, "MSComm", on);
    d.Left = 8;
    d.Top = 108;
    d.Width = 32;
    d.Height = 32;
    return d;
}

constexpr ComponentDef MemoDef() {
    return Make(Cid::MemoReceive, Kind::TMemo, "MemoReceive", 44, 80, 225, 377, {}, Colour::Window,
                55, true, Justify::Left, {});
}

// The pad has a place in the tab order but is no tab stop: StepInTabOrder can land on it when it
// counts every control, and passes over it when it counts stops only. The caption "." is also what
// the drive code puts back when a drag ends.
constexpr ComponentDef PanelDef() {
    Events on;
    on.OnMouseDown = Handler::PanelMouseMouseDown;
    on.OnMouseMove = Handler::PanelMouseMouseMove;
    on.OnMouseUp = Handler::PanelMouseMouseUp;
    return Make(Cid::PanelMouse, Kind::TPanel, "PanelMouse", 648, 196, 261, 261, ".",
                Colour::BtnFace, 8, false, Justify::Center, on);
}

// The tag is the full scale of a drive box. With 140 on Edit22 a forward click adds 140 / 10 = 14,
// with 120 on Edit23 a left turn adds 120 / 4 = 30, and the pad spans +140 to -140 and +120 to
// -120.
constexpr ComponentDef Tagged(ComponentDef d, int tag) {
    d.Tag = tag;
    return d;
}

using C = Cid;
constexpr Handler kSend = Handler::EditSendKeyPress;

// Rows follow the declaration order of the ids, not their place on screen or in the tab order, so
// Edit91 stands after Edit93. Tab positions run from 0 to 55 without a gap or a repeat; a new
// control must take a free one, or its order against its twin is left to the sort. Moving a box or
// label can also change which labels FindLabels gives it.
constexpr std::array<ComponentDef, kComponentCount> kComponents = {{
    Nonvisual(C::TCPClient, Kind::TIdTCPClient, "TCPClient", {}),
    MSCommDef(),
    TimerDef(),
    Button(C::BtnReconnect, "BtnReconnect", 596, 368, "重连&R", 7, Handler::BtnReconnectClick),
    Label(C::Label1, "Label1", 20, 12, 24, "IP："),
    Label(C::Label2, "Label2", 8, 36, 36, "Port："),
    Label(C::Label3, "Label3", 8, 60, 36, "Send："),
    Box(C::EditIP, "EditIP", 44, 8, 225, 53, "192.168.1.1"),
    Box(C::EditPort, "EditPort", 44, 32, 225, 54, "8090"),
    Box(C::EditSend, "EditSend", 44, 56, 225, 0, {}, kSend),
    MemoDef(),
    Label(C::Label24, "Label24", 302, 12, 54, "PID周期："),
    Label(C::Label4, "Label4", 300, 36, 54, "X轴角度："),
    Label(C::Label5, "Label5", 300, 60, 54, "Y轴角度："),
    Label(C::Label6, "Label6", 300, 84, 54, "Z轴角度："),
    Label(C::Label7, "Label7", 288, 108, 66, "X轴角速度："),
    Label(C::Label8, "Label8", 288, 132, 66, "Y轴角速度："),
    Label(C::Label9, "Label9", 288, 156, 66, "Z轴角速度："),
    Label(C::Label26, "Label26", 288, 180, 66, "X轴加速度："),
    Label(C::Label27, "Label27", 288, 204, 66, "Y轴加速度："),
    Label(C::Label28, "Label28", 288, 228, 66, "Z轴加速度："),
    Label(C::Label22, "Label22", 282, 252, 72, "超声波测距："),
    Label(C::Label10, "Label10", 324, 276, 30, "PWM："),
    Label(C::Label21, "Label21", 300, 300, 54, "转向PWM："),
    Label(C::Label11, "Label11", 300, 324, 54, "左轮PWM："),
    Label(C::Label12, "Label12", 300, 348, 54, "右轮PWM："),
    Label(C::Label13, "Label13", 294, 372, 60, "左轮计数："),
    Label(C::Label14, "Label14", 294, 396, 60, "右轮计数："),
    Label(C::Label34, "Label34", 294, 420, 60, "剩余电量："),
    Label(C::Label37, "Label37", 294, 444, 60, "急停状态："),
    Telemetry(C::Edit00, "Edit00", 8, 34),
    Telemetry(C::Edit01, "Edit01", 32, 35),
    Telemetry(C::Edit02, "Edit02", 56, 36),
    Telemetry(C::Edit03, "Edit03", 80, 37),
    Telemetry(C::Edit04, "Edit04", 104, 38),
    Telemetry(C::Edit05, "Edit05", 128, 39),
    Telemetry(C::Edit06, "Edit06", 152, 40),
    Telemetry(C::Edit07, "Edit07", 176, 41),
    Telemetry(C::Edit08, "Edit08", 200, 42),
    Telemetry(C::Edit09, "Edit09", 224, 43),
    Telemetry(C::Edit10, "Edit10", 248, 44),
    Telemetry(C::Edit11, "Edit11", 272, 45),
    Telemetry(C::Edit12, "Edit12", 296, 46),
    Telemetry(C::Edit13, "Edit13", 320, 47),
    Telemetry(C::Edit14, "Edit14", 344, 48),
    Telemetry(C::Edit15, "Edit15", 368, 49),
    Telemetry(C::Edit16, "Edit16", 392, 50),
    Telemetry(C::Edit17, "Edit17", 416, 51),
    Telemetry(C::Edit81, "Edit81", 440, 52),
    Drive(C::BtnStop, "BtnStop", 500, 368, "停止&G", 6),
    Drive(C::BtnForward, "BtnForward", 548, 368, "前进&W", 2),
    Drive(C::BtnBackward, "BtnBackward", 548, 416, "后退&S", 3),
    Drive(C::BtnTurnLeft, "BtnTurnLeft", 500, 416, "左转&A", 4),
    Drive(C::BtnTurnRight, "BtnTurnRight", 596, 416, "右转&D", 5),
    PanelDef(),
    Label(C::Label15, "Label15", 444, 108, 60, "平衡角度："),
    Label(C::Label16, "Label16", 444, 132, 60, "移动速度："),
    Label(C::Label17, "Label17", 432, 156, 72, "转向角速度："),
    Label(C::Label29, "Label29", 444, 180, 60, "自动巡逻："),
    Label(C::Label40, "Label40", 432, 204, 72, "串口波特率："),
    Label(C::Label41, "Label41", 444, 228, 60, "反馈间隔："),
    Label(C::Label42, "Label42", 444, 252, 60, "电池数量："),
    Label(C::Label23, "Label23", 444, 276, 60, "反馈数据："),
    Parameter(C::Edit21, "Edit21", 504, 104, 27),
    Tagged(Parameter(C::Edit22, "Edit22", 504, 128, 28), 140),
    Tagged(Parameter(C::Edit23, "Edit23", 504, 152, 29), 120),
    Parameter(C::Edit28, "Edit28", 504, 176, 30),
    Parameter(C::Edit92, "Edit92", 504, 224, 32),
    Parameter(C::Edit93, "Edit93", 504, 248, 33),
    Parameter(C::Edit91, "Edit91", 504, 200, 31),
    Parameter(C::Edit29, "Edit29", 504, 272, 1),
    Label(C::Label25, "Label25", 509, 12, 54, "比例系数P", Justify::Left),
    Label(C::Label30, "Label30", 577, 12, 54, "积分系数I", Justify::Left),
    Label(C::Label31, "Label31", 645, 12, 54, "微分系数D", Justify::Left),
    Label(C::Label32, "Label32", 716, 12, 48, "低通滤波", Justify::Left),
    Label(C::Label33, "Label33", 784, 12, 48, "静态比例", Justify::Left),
    Label(C::Label36, "Label36", 852, 12, 48, "动态比例", Justify::Left),
    Label(C::Label18, "Label18", 456, 36, 48, "角度环："),
    Label(C::Label19, "Label19", 456, 60, 48, "速度环："),
    Label(C::Label20, "Label20", 456, 84, 48, "转向环："),
    Parameter(C::Edit31, "Edit31", 504, 32, 9),
    Parameter(C::Edit32, "Edit32", 572, 32, 10),
    Parameter(C::Edit33, "Edit33", 640, 32, 11),
    Parameter(C::Edit34, "Edit34", 708, 32, 12),
    Parameter(C::Edit35, "Edit35", 776, 32, 13),
    Parameter(C::Edit36, "Edit36", 844, 32, 14),
    Parameter(C::Edit41, "Edit41", 504, 56, 15),
    Parameter(C::Edit42, "Edit42", 572, 56, 16),
    Parameter(C::Edit43, "Edit43", 640, 56, 17),
    Parameter(C::Edit44, "Edit44", 708, 56, 18),
    Parameter(C::Edit45, "Edit45", 776, 56, 19),
    Parameter(C::Edit46, "Edit46", 844, 56, 20),
    Parameter(C::Edit51, "Edit51", 504, 80, 21),
    Parameter(C::Edit52, "Edit52", 572, 80, 22),
    Parameter(C::Edit53, "Edit53", 640, 80, 23),
    Parameter(C::Edit54, "Edit54", 708, 80, 24),
    Parameter(C::Edit55, "Edit55", 776, 80, 25),
    Parameter(C::Edit56, "Edit56", 844, 80, 26),
}};

// Every row stands at the index of its id, and its name is the id's own.
constexpr std::string_view kEnumNames[] = {
#define POISE_NAME_ENTRY(name) #name,
    POISE_COMPONENTS(POISE_NAME_ENTRY)
#undef POISE_NAME_ENTRY
};
// RowsMatchIds indexes both arrays with one counter, so they must be equally long.
static_assert(std::size(kEnumNames) == kComponentCount);
// Def indexes without searching, so a misplaced row would answer for another component. Run at
// compile time, this check turns such a row, or a misspelt name, into a build error.
constexpr bool RowsMatchIds() {
    for (std::size_t i = 0; i < kComponentCount; ++i)
        if (static_cast<std::size_t>(kComponents[i].Id) != i ||
            kComponents[i].Name != kEnumNames[i])
            return false;
    return true;
}
static_assert(RowsMatchIds(), "layout rows must follow the declaration order");

// The last two entries are the bindings that RaiseCreate and RaiseClose look up.
constexpr FormDef kForm{
    "Form1",           377, 2, 917, 465, Colour::BtnFace, "宋体", -12, 96, 12, Handler::FormCreate,
    Handler::FormClose};

// Folds ASCII letters only and ignores the locale; the bytes of Chinese characters pass through
// unchanged.
constexpr char Upper(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
}

// Letters are folded before they are mixed in, because names that FoldedEqual calls equal must
// hash alike: "btnstop" has to land in the bucket of "BtnStop".
struct FoldedHash {
    std::size_t operator()(std::string_view s) const noexcept {
        std::size_t h = 1469598103934665603ULL;
        for (char c : s)
            h = (h ^ static_cast<unsigned char>(Upper(c))) * 1099511628211ULL;
        return h;
    }
};
struct FoldedEqual {
    bool operator()(std::string_view a, std::string_view b) const noexcept {
        // Besides being quick, this keeps b[i] within bounds in the loop below.
        if (a.size() != b.size()) return false;
        for (std::size_t i = 0; i < a.size(); ++i)
            if (Upper(a[i]) != Upper(b[i])) return false;
        return true;
    }
};

} // namespace

const FormDef& Form() {
    return kForm;
}

std::span<const ComponentDef, kComponentCount> Components() {
    return kComponents;
}

// The id is not checked: it must be one of the declared components, since any other value would
// index past the table.
const ComponentDef& Def(Cid id) {
    return kComponents[static_cast<std::size_t>(id)];
}

std::optional<Cid> FindByName(std::string_view name) {
    // Built on the first call. The keys are views of the names in the constant table, which
    // outlives the map, so no string is copied.
    static const auto index = [] {
        std::unordered_map<std::string_view, Cid, FoldedHash, FoldedEqual> m;
        for (const auto& c : kComponents)
            m.emplace(c.Name, c.Id);
        return m;
    }();
    auto it = index.find(name);
    if (it == index.end()) return std::nullopt;
    return it->second;
}

// Returns the letter after the first single '&', in upper case: 'G' for "停止&G". A doubled "&&" is
// skipped as a pair, so "A&&B&C" gives 'C'. The loop ends one character early, so a trailing '&'
// marks nothing and an empty caption gives no letter.
std::optional<char> MnemonicOf(std::string_view caption) {
    for (std::size_t i = 0; i + 1 < caption.size(); ++i) {
        if (caption[i] != '&') continue;
        if (caption[i + 1] == '&') {
            ++i;
            continue;
        }
        return Upper(caption[i + 1]);
    }
    return std::nullopt;
}

std::optional<Cid> MnemonicButton(char32_t letter) {
    // This must come before the narrowing to char: U+0147 could otherwise shrink to 0x47, which is
    // 'G', and click the stop button.
    if (letter > 0x7F) return std::nullopt;
    const char wanted = Upper(static_cast<char>(letter));
    if (wanted < 'A' || wanted > 'Z') return std::nullopt;
    // The first match in table order wins, so button letters have to stay distinct; at present
    // they are R, G, W, S, A and D.
    for (const auto& c : kComponents)
        if (c.Type == Kind::TButton && MnemonicOf(c.Caption) == wanted) return c.Id;
    return std::nullopt;
}

namespace {

// The label on `box`'s row nearest to its left.
const ComponentDef* RowLabel(const ComponentDef& box) {
    // Edit21 shows the rule: its top is 104, so labels at 108 qualify. Label7 ends at 354 and
    // Label15 at 444 + 60 = 504, exactly the box's left edge, so the comparison must allow
    // equality, and Label15 wins as the nearer one.
    const ComponentDef* best = nullptr;
    for (const auto& c : kComponents)
        if (c.Type == Kind::TLabel && c.Top == box.Top + 4 && c.Left + c.Width <= box.Left &&
            (!best || c.Left + c.Width > best->Left + best->Width))
            best = &c;
    return best;
}

// The nearest label above `box` that overlaps its column.
const ComponentDef* Heading(const ComponentDef& box) {
    // The overlap test is strict, so labels that merely touch the box's column do not count. For
    // Edit41, Label18 ends at 504, where the box begins, and is passed over although it is nearer;
    // Label25, from 509 to 563, is chosen.
    const ComponentDef* best = nullptr;
    for (const auto& c : kComponents)
        if (c.Type == Kind::TLabel && c.Top + c.Height <= box.Top &&
            c.Left < box.Left + box.Width && box.Left < c.Left + c.Width &&
            (!best || c.Top > best->Top))
            best = &c;
    return best;
}

// Gives the row label first, then a column heading if several boxes share that row label. Edit32
// shares Label18 with five others, so it gets Label18 and Label30. Edit21 gets Label15 alone:
// Edit04 has the same top, but its row label is Label7. Rows other than edit boxes get an empty
// list.
std::vector<Cid> FindLabels(const ComponentDef& box) {
    if (box.Type != Kind::TEdit) return {};
    const ComponentDef* row = RowLabel(box);
    if (!row) return {};
    std::vector<Cid> labels{row->Id};
    int boxesOfRow = 0;
    for (const auto& c : kComponents)
        if (c.Type == Kind::TEdit && c.Top == box.Top && RowLabel(c) == row) ++boxesOfRow;
    if (boxesOfRow > 1)
        if (const ComponentDef* heading = Heading(box)) labels.push_back(heading->Id);
    return labels;
}

// Both arrays are indexed by component id and have an entry for every component, empty where there
// are no labels.
struct BoxNames {
    std::array<std::vector<Cid>, kComponentCount> Labels;
    std::array<std::string, kComponentCount> Names;
};

// Each box's labels take scans of the whole layout: found once, for every box.
const BoxNames& Names() {
    static const BoxNames names = [] {
        BoxNames n;
        for (const auto& c : kComponents) {
            const auto i = static_cast<std::size_t>(c.Id);
            n.Labels[i] = FindLabels(c);
            for (Cid label : n.Labels[i]) {
                // The space goes only between captions, so Edit32 becomes "角度环： 积分系数I" and a box
                // with one label gets that caption unchanged.
                if (!n.Names[i].empty()) n.Names[i] += ' ';
                n.Names[i] += Def(label).Caption;
            }
        }
        return n;
    }();
    return names;
}

} // namespace

// The list is empty for a component that is not an edit box; the id must be a declared one, as for
// Def.
const std::vector<Cid>& LabelsOf(Cid box) {
    return Names().Labels[static_cast<std::size_t>(box)];
}

const std::string& AccessibleName(Cid box) {
    return Names().Names[static_cast<std::size_t>(box)];
}

std::span<const Cid> TabOrderList() {
    static const std::vector<Cid> order = [] {
        std::vector<const ComponentDef*> defs;
        for (const auto& c : kComponents)
            if (c.TabOrder >= 0) defs.push_back(&c);
        // std::sort does not keep equal elements in order, which does no harm while no two rows
        // share a tab position.
        std::sort(defs.begin(), defs.end(),
                  [](auto* a, auto* b) { return a->TabOrder < b->TabOrder; });
        std::vector<Cid> ids;
        for (auto* d : defs)
            ids.push_back(d->Id);
        return ids;
    }();
    return order;
}

// Moves |step| places round the ring, backwards when step is negative, and returns the control it
// lands on. With tabStopsOnly, only stops use up a step: one step on from BtnReconnect (7) passes
// the pad (8) and lands on Edit31 (9). A step of 0 returns `from` itself, even if it is no stop.
std::optional<Cid> StepInTabOrder(Cid from, int step, bool tabStopsOnly) {
    const std::span<const Cid> ring = TabOrderList();
    const auto at = std::find(ring.begin(), ring.end(), from);
    // Labels and nonvisual components have no tab position, so there is nowhere to step from.
    if (at == ring.end()) return std::nullopt;
    const auto n = static_cast<std::ptrdiff_t>(ring.size());
    const std::ptrdiff_t direction = step < 0 ? -1 : 1;
    std::ptrdiff_t pos = at - ring.begin();
    // Tab from a control that is no stop itself (the pad) still lands on a stop.
    for (int left = step < 0 ? -step : step; left > 0;) {
        // Adding n keeps the remainder from going negative: one step back from EditSend gives (0 -
        // 1 + 56) % 56 = 55, which is MemoReceive. The loop ends because the ring contains stops;
        // with none it would run forever.
        pos = (pos + direction + n) % n;
        if (!tabStopsOnly || Def(ring[static_cast<std::size_t>(pos)]).TabStop) --left;
    }
    return ring[static_cast<std::size_t>(pos)];
}

} // namespace poise
