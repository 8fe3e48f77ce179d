// The serial control's receive events are collected into CommBuffer.
#include "Unit1.h"

namespace poise {

// A read or cast that fails leaves the handler before the append, so CommBuffer keeps what it
// held and the next event is handled as usual.
void TForm1::MSCommComm(Cid) {
    if (MSComm.CommEvent() != 2) return;
    if (MSComm.InBufferCount() <= 0) return;
    const Variant input = MSComm.Input();
    CommBuffer += VarToText(input);
}

} // namespace poise
