// The five drive buttons, their letter keys and the mouse pad.
#include "Unit1.h"

namespace poise {

void TForm1::BtnStopClick(Cid) {}
void TForm1::BtnStopKeyPress(Cid, char&) {}
void TForm1::PanelMouseMouseDown(Cid, MouseButton, ShiftState, int, int) {}
void TForm1::PanelMouseMouseMove(Cid, ShiftState, int, int) {}
void TForm1::PanelMouseMouseUp(Cid, MouseButton, ShiftState, int, int) {}
void TForm1::PanelMouseCaptureLost() {}

} // namespace poise
