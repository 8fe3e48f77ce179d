// The relay's one call into the system beside the socket layer.
#include <sys/prctl.h>

namespace poise::scope {

void UseFineTimerSlack() {
    // Sleeps of a few microseconds, not the default 50 of slack.
    ::prctl(PR_SET_TIMERSLACK, 1000UL, 0UL, 0UL, 0UL);
}

} // namespace poise::scope
