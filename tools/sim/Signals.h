#pragma once
// What ends the simulator from outside: SIGINT and SIGTERM, or on Windows Ctrl+C, Ctrl+Break and
// closing its console. One file per system.
#include <csignal>

namespace poise::sim {

// From now on those set `stop` to 1; a connection that breaks never raises a signal.
void StopOn(volatile std::sig_atomic_t& stop);

} // namespace poise::sim
