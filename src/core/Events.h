#pragma once
// The events of the window and the handlers the stored layout binds them to. Every toolkit
// event reaches TForm1 through one of these functions, which look the binding up in the layout.
#include "Layout.h"

#include <cstdint>
#include <functional>
#include <string_view>

namespace poise {

class TForm1;

enum class MouseButton : std::uint8_t { Left, Right, Middle };

// The keys and buttons held while a mouse event happened.
struct ShiftState {
    bool Shift = false, Alt = false, Ctrl = false;
    bool Left = false, Right = false, Middle = false;
};

void RaiseCreate(TForm1& form);
void RaiseClose(TForm1& form);
void RaiseClick(TForm1& form, Cid sender);
// `key` is one byte, passed by reference; a handler that sets it to 0 swallows it.
void RaiseKeyPress(TForm1& form, Cid sender, char& key);
// Runs one event of TForm1 as a window does; false when the event failed.
using Dispatcher = std::function<bool(const std::function<void(TForm1&)>&)>;
// Typed text reaches `sender`'s key handler one byte of the code page at a time, each byte its own
// event. True when the text must not reach the control: a handler set a byte to 0, or failed.
bool RaiseTyped(Cid sender, std::string_view bytes, const Dispatcher& dispatch);
void RaiseMouseDown(TForm1& form, Cid sender, MouseButton button, ShiftState shift, int x, int y);
void RaiseMouseMove(TForm1& form, Cid sender, ShiftState shift, int x, int y);
void RaiseMouseUp(TForm1& form, Cid sender, MouseButton button, ShiftState shift, int x, int y);
void RaiseTimer(TForm1& form, Cid sender);
// One tick of the poll timer through `dispatch`. True when it read nothing from the link: the
// next tick would find nothing either, so a window may wait on the link's socket
// (TCPClient.WaitSocket(), when there is one) instead of ticking on.
bool TickFindsTheLinkQuiet(TForm1& form, const Dispatcher& dispatch);
void RaiseComm(TForm1& form, Cid sender);

} // namespace poise
