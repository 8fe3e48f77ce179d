// The five drive buttons, their letter keys and the mouse pad.
#include "Unit1.h"
#include "platform/Exceptions.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>

namespace poise {

namespace {

// The smallest magnitude that rounds to infinity in single precision: halfway between the
// largest float and the next power of two, where rounding to even goes up.
constexpr long double kSingleOverflow = 0x1.ffffffp127L;

float ToSingle(long double value) {
    if (std::fabs(value) >= kSingleOverflow) throw EOverflow();
    return static_cast<float>(value);
}

// speed = T - (pos / size) * T * 2, truncated toward zero. A pad with no extent on an axis
// leaves that axis at rest rather than dividing by zero.
std::int64_t PadValue(int tag, int pos, int size) {
    if (size <= 0) return 0;
    const long double t = tag;
    const long double v = t - (static_cast<long double>(pos) / size) * t * 2;
    return static_cast<std::int64_t>(v);
}

// The four buttons that step a box: the box, the command, and the step as a share of the
// box's full scale.
struct StepAction {
    Cid Box;
    Text Code;
    int Divisor;
    int Sign;
};

std::optional<StepAction> StepActionOf(Cid button) {
    switch (button) {
    case Cid::BtnForward:
        return StepAction{Cid::Edit22, "A2/", 10, +1};
    case Cid::BtnBackward:
        return StepAction{Cid::Edit22, "A2/", 10, -1};
    case Cid::BtnTurnLeft:
        return StepAction{Cid::Edit23, "A3/", 4, +1};
    case Cid::BtnTurnRight:
        return StepAction{Cid::Edit23, "A3/", 4, -1};
    default:
        return std::nullopt;
    }
}

} // namespace

void TForm1::BtnStopClick(Cid Sender) {
    if (Sender == Cid::BtnStop) {
        Window.SetText(Cid::Edit22, "0");
        Window.SetText(Cid::Edit23, "0");
        SendFrame("A0/0", true, SendKind::Stop);
        return;
    }
    const std::optional<StepAction> action = StepActionOf(Sender);
    if (!action) return;
    const int step = action->Sign * (Window.Tag(action->Box) / action->Divisor);
    const long double sum = StrToFloat(Window.GetText(action->Box), Format) + step;
    const Text value = FloatToStr(ToSingle(sum), Format);
    // The box first, so it shows the new value even when the link is down or the send fails.
    Window.SetText(action->Box, value);
    SendFrame(action->Code + value, true, SendKind::Drive);
}

void TForm1::BtnStopKeyPress(Cid, char& Key) {
    char upper = Key;
    if (upper >= 'a' && upper <= 'z') upper = static_cast<char>(upper - 'a' + 'A');
    switch (upper) {
    case 'G':
        BtnStopClick(Cid::BtnStop);
        break;
    case 'W':
        BtnStopClick(Cid::BtnForward);
        break;
    case 'S':
        BtnStopClick(Cid::BtnBackward);
        break;
    case 'A':
        BtnStopClick(Cid::BtnTurnLeft);
        break;
    case 'D':
        BtnStopClick(Cid::BtnTurnRight);
        break;
    default:
        break;
    }
}

void TForm1::PanelMouseMouseDown(Cid, MouseButton, ShiftState, int, int) {
    Dragging = true;
}

void TForm1::PanelMouseMouseMove(Cid, ShiftState, int X, int Y) {
    if (!Dragging) return;
    const PadSize pad = Window.GetPadSize();
    X = std::clamp(X, 0, std::max(pad.Width, 0));
    Y = std::clamp(Y, 0, std::max(pad.Height, 0));
    const std::int64_t speed = PadValue(Window.Tag(Cid::Edit22), Y, pad.Height);
    const std::int64_t steering = PadValue(Window.Tag(Cid::Edit23), X, pad.Width);
    Window.SetText(Cid::Edit22, std::to_string(speed));
    Window.SetText(Cid::Edit23, std::to_string(steering));
    Window.SetPadCaption(Window.GetText(Cid::Edit22) + ", " + Window.GetText(Cid::Edit23));
    SendFrame("A2/" + Window.GetText(Cid::Edit22), false, SendKind::Drive);
    SendFrame("A3/" + Window.GetText(Cid::Edit23), false, SendKind::Drive);
}

void TForm1::PanelMouseMouseUp(Cid, MouseButton, ShiftState, int, int) {
    Dragging = false;
    Window.SetText(Cid::Edit22, "0");
    Window.SetText(Cid::Edit23, "0");
    Window.SetPadCaption(".");
    SendFrame("A0/0", false, SendKind::Stop);
}

void TForm1::RestDrive() {
    Window.SetText(Cid::Edit22, "0");
    Window.SetText(Cid::Edit23, "0");
    if (Dragging) {
        Dragging = false;
        Window.SetPadCaption(".");
    }
}

void TForm1::PanelMouseCaptureLost() {
    if (Dragging) PanelMouseMouseUp(Cid::PanelMouse, MouseButton::Left, ShiftState{}, 0, 0);
}

} // namespace poise
