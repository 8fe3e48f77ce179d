/*
 * Carries events to the form by looking up the handler bound to the sender's layout row and
 * calling the matching TForm1 method. Events without further arguments share Call; key and mouse
 * events have their own functions. A binding that a function does not list is ignored. The two
 * functions that take a dispatcher leave it to the caller how each event runs and how its failure
 * is met.
 */
#include "Events.h"

#include "Unit1.h"

namespace poise {

namespace {
// A new click, timer, comm or form handler needs a case here, or its events are silently lost.
void Call(TForm1& f, Handler h, Cid sender) {
    switch (h) {
    case Handler::FormCreate:
        f.FormCreate();
        break;
    case Handler::FormClose:
        f.FormClose();
        break;
    case Handler::MSCommComm:
        f.MSCommComm(sender);
        break;
    case Handler::TimerTimer:
        f.TimerTimer(sender);
        break;
    case Handler::BtnReconnectClick:
        f.BtnReconnectClick(sender);
        break;
    case Handler::BtnStopClick:
        f.BtnStopClick(sender);
        break;
    default:
        break;
    }
}
} // namespace

// Form events have no sending control; the id only fills the parameter, and FormCreate takes no
// sender.
void RaiseCreate(TForm1& form) {
    Call(form, Form().OnCreate, Cid::TCPClient);
}
void RaiseClose(TForm1& form) {
    Call(form, Form().OnClose, Cid::TCPClient);
}
void RaiseClick(TForm1& form, Cid sender) {
    Call(form, Def(sender).On.OnClick, sender);
}
void RaiseTimer(TForm1& form, Cid sender) {
    Call(form, Def(sender).On.OnTimer, sender);
}
// The dispatcher's result is ignored, so a tick that failed before reading anything counts as
// quiet too.
bool TickFindsTheLinkQuiet(TForm1& form, const Dispatcher& dispatch) {
    const std::uint64_t before = form.TCPClient.BytesReceived();
    dispatch([](TForm1& f) { RaiseTimer(f, Cid::Timer); });
    return form.TCPClient.BytesReceived() == before;
}
void RaiseComm(TForm1& form, Cid sender) {
    Call(form, Def(sender).On.OnComm, sender);
}

void RaiseKeyPress(TForm1& form, Cid sender, char& key) {
    switch (Def(sender).On.OnKeyPress) {
    case Handler::EditSendKeyPress:
        form.EditSendKeyPress(sender, key);
        break;
    case Handler::Edit21KeyPress:
        form.Edit21KeyPress(sender, key);
        break;
    case Handler::BtnStopKeyPress:
        form.BtnStopKeyPress(sender, key);
        break;
    default:
        break;
    }
}

// After a handler swallows a byte, the remaining bytes still reach it, but the whole text is
// withheld: a two-byte character never arrives in the control as half. A failed event ends the run
// at once.
bool RaiseTyped(Cid sender, std::string_view bytes, const Dispatcher& dispatch) {
    if (Def(sender).On.OnKeyPress == Handler::None) return false;
    bool swallow = false;
    for (char byte : bytes) {
        char key = byte;
        if (!dispatch([&](TForm1& f) { RaiseKeyPress(f, sender, key); })) return true;
        if (key == 0) swallow = true;
    }
    return swallow;
}

void RaiseMouseDown(TForm1& form, Cid sender, MouseButton button, ShiftState shift, int x, int y) {
    if (Def(sender).On.OnMouseDown == Handler::PanelMouseMouseDown)
        form.PanelMouseMouseDown(sender, button, shift, x, y);
}

void RaiseMouseMove(TForm1& form, Cid sender, ShiftState shift, int x, int y) {
    if (Def(sender).On.OnMouseMove == Handler::PanelMouseMouseMove)
        form.PanelMouseMouseMove(sender, shift, x, y);
}

void RaiseMouseUp(TForm1& form, Cid sender, MouseButton button, ShiftState shift, int x, int y) {
    if (Def(sender).On.OnMouseUp == Handler::PanelMouseMouseUp)
        form.PanelMouseMouseUp(sender, button, shift, x, y);
}

} // namespace poise
