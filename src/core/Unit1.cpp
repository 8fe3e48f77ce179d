/*
 * Wires the form's serial events and link waits to the window, then sets its starting state and
 * closes the link at the end.
 */
#include "Unit1.h"

#include <cstdio>

namespace poise {

TForm1::TForm1(IWindowModel& window, const SerialDeviceFactory& serial)
    : MSComm(serial), Window(window) {
    MSComm.OnComm = [this] { RaiseComm(*this, Cid::MSComm); };
    WaitThroughWindow();
}

void TForm1::FormCreate() {
    Dragging = false;
    CommBuffer.clear();
    for (int n = 0; n <= 99; ++n) {
        char name[8];
        std::snprintf(name, sizeof name, "Edit%02d", n);
        // Numbers without a box are skipped; 7 looks up "Edit07".
        if (auto box = Window.FindComponent(name)) RightAlignBox(*box);
    }
}

void TForm1::FormClose() {
    CloseLink();
}

void TForm1::RightAlignBox(Cid box) {
    Window.RightAlign(box);
}

} // namespace poise
