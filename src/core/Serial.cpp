// The serial control's receive events are collected into CommBuffer.
#include "Unit1.h"

namespace poise {

void TForm1::MSCommComm(Cid) {}

} // namespace poise
