#pragma once
// poise-sim --replay: the vehicle's side of a poise-scope recording played back to a console at
// its recorded pace. Each connection the recording holds is one session; each console that
// connects gets the next session (after the last, the first again), timed from its connect,
// and the session ends as the vehicle ended it: an orderly close, a reset, or (when the
// recording stops first) not at all, until the console leaves.
#include "Options.h"

#include <csignal>
#include <istream>
#include <ostream>
#include <string>
#include <vector>

namespace poise::sim {

struct ReplaySession {
    struct Line {
        double At;         // seconds after the console connected
        std::string Bytes; // as sent, line feed included unless the vehicle closed mid-line
    };
    enum class End { Open, Close, Reset };
    std::vector<Line> Lines;
    End Ending = End::Open;
    double EndAt = 0;
};

// The sessions of a recording. Problems with rows go to `err` naming the row; false when the
// text is no recording or holds no connection.
bool LoadReplay(std::istream& in, const std::string& name, std::vector<ReplaySession>& sessions,
                std::ostream& err);

// Loads `options.ReplayPath` and serves it until `stop`; the exit code.
int RunReplay(const Options& options, const volatile std::sig_atomic_t& stop, std::ostream& out,
              std::ostream& err);

} // namespace poise::sim
