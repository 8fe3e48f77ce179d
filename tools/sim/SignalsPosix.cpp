/*
 * SIGINT and SIGTERM share one handler, which only sets the caller's flag through a file-wide
 * pointer.
 */
#include "Signals.h"

#include <signal.h>

namespace poise::sim {

namespace {
volatile std::sig_atomic_t* g_stop = nullptr;
extern "C" void OnSignal(int) {
    *g_stop = 1;
}
} // namespace

void StopOn(volatile std::sig_atomic_t& stop) {
    // Must come before the sigaction calls, since OnSignal writes through this pointer.
    g_stop = &stop;
    struct sigaction sa {};
    sa.sa_handler = OnSignal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    signal(SIGPIPE, SIG_IGN);
}

} // namespace poise::sim
