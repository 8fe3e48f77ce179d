// The relay's calls into the system beside the socket layer.
#include <pthread.h>
#include <sched.h>
#include <sys/prctl.h>

namespace poise::scope {

void PrepareRelayThread() {
    // Sleeps of a few microseconds, not the default 50 of slack.
    ::prctl(PR_SET_TIMERSLACK, 1000UL, 0UL, 0UL, 0UL);
    // So that top -H and the benchmarks can tell it.
    ::pthread_setname_np(::pthread_self(), "poise-relay");
}

void YieldProcessor() {
    ::sched_yield();
}

} // namespace poise::scope
