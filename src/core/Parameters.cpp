// Enter in a parameter box or in the command line sends what the operator typed.
#include "Unit1.h"

namespace poise {

// The tens digit of the box number picks the letter (2 A, 3 B, 4 C, 5 D, 9 F) and the units digit
// is kept, so Edit46 gives "C6". Numbers without a case, such as Edit24, fall to the empty result.
Text TForm1::ParameterCode(Cid box) {
    switch (box) {
    case Cid::Edit21:
        return "A1";
    case Cid::Edit22:
        return "A2";
    case Cid::Edit23:
        return "A3";
    case Cid::Edit28:
        return "A8";
    case Cid::Edit29:
        return "A9";
    case Cid::Edit91:
        return "F1";
    case Cid::Edit92:
        return "F2";
    case Cid::Edit93:
        return "F3";
    case Cid::Edit31:
        return "B1";
    case Cid::Edit32:
        return "B2";
    case Cid::Edit33:
        return "B3";
    case Cid::Edit34:
        return "B4";
    case Cid::Edit35:
        return "B5";
    case Cid::Edit36:
        return "B6";
    case Cid::Edit41:
        return "C1";
    case Cid::Edit42:
        return "C2";
    case Cid::Edit43:
        return "C3";
    case Cid::Edit44:
        return "C4";
    case Cid::Edit45:
        return "C5";
    case Cid::Edit46:
        return "C6";
    case Cid::Edit51:
        return "D1";
    case Cid::Edit52:
        return "D2";
    case Cid::Edit53:
        return "D3";
    case Cid::Edit54:
        return "D4";
    case Cid::Edit55:
        return "D5";
    case Cid::Edit56:
        return "D6";
    default:
        return {};
    }
}

// Joins the code and the typed text with "/": "1.5" in Edit32 goes to SendFrame as "B2/1.5", and
// an emptied box still sends "B2/".
void TForm1::Edit21KeyPress(Cid Sender, char& Key) {
    if (Key != '\r') return;
    Window.SelectAll(Sender);
    const Text code = ParameterCode(Sender);
    if (code.empty()) return; // bound only to the parameter boxes
    SendFrame(code + "/" + Window.GetText(Sender), true);
}

// The line goes out as typed, with no code put before it. TryConnect runs ahead of the empty
// check, so Enter on an empty line still asks for a connection but sends nothing.
void TForm1::EditSendKeyPress(Cid, char& Key) {
    if (Key != '\r') return;
    Window.SelectAll(Cid::EditSend);
    TryConnect();
    const Text text = Window.GetText(Cid::EditSend);
    if (text.empty()) return;
    SendFrame(text, true);
}

} // namespace poise
