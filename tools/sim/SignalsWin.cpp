#include "Signals.h"

#include <windows.h>

namespace poise::sim {

namespace {
volatile std::sig_atomic_t* g_stop = nullptr;

// Runs on a thread of its own, which the system starts for the event.
BOOL WINAPI OnConsoleEvent(DWORD event) {
    *g_stop = 1;
    // For a closing console the process ends when this returns: give the loop the time to end
    // the connection in order first (the system allows a few seconds).
    if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT)
        ::Sleep(1000);
    return TRUE;
}
} // namespace

void StopOn(volatile std::sig_atomic_t& stop) {
    g_stop = &stop;
    ::SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

} // namespace poise::sim
