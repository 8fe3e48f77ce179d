// Enter in a parameter box or in the command line sends what the operator typed.
#include "Unit1.h"
#include "link/Codes.h"

namespace poise {

Text TForm1::ParameterCode(Cid box) {
    const CodeDef* code = FindCode(box);
    return code ? Text(code->Command) : Text();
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
