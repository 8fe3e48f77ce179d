/*
 * Plays recorded connections back to consoles over TCP, one console at a time. RunReplay loads the
 * sessions through LoadReplay, opens the listener, and hands each accepted socket with the next
 * session to a Player, whose Run returns when that connection is over. Player moves the lines
 * whose time has come into a buffer, sends what the socket takes, carries out the recorded ending,
 * then waits for the next due time, input or a new console. What the console sends is only logged
 * and does not alter the playback.
 */
#include "Replay.h"

#include "Recording.h"
#include "Server.h"
#include "Wire.h"
#include "platform/Exceptions.h"
#include "platform/Socket.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>

namespace poise::sim {

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

Clock::time_point After(Clock::time_point t0, double seconds) {
    return t0 + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

// One console, one session.
class Player {
  public:
    // Recorded offsets count from this construction, so a Player is made right after the accept.
    // It refers to the session and the log, which have to outlive it, and takes over `conn`.
    Player(net::SocketHandle conn, net::SocketHandle listener, const ReplaySession& session,
           std::ofstream& log)
        : conn_(conn), listener_(listener), session_(session), log_(log), start_(Clock::now()) {}

    // Each return follows a Close or an Abort, so the caller does not close the connection itself.
    void Run(const volatile std::sig_atomic_t& stop) {
        while (!stop && conn_ != net::kNoSocket) {
            const auto now = Clock::now();
            for (; next_ < session_.Lines.size() && After(start_, session_.Lines[next_].At) <= now;
                 ++next_)
                out_ += session_.Lines[next_].Bytes;
            if (!Flush()) return;
            // The ending waits until the last line has left `out_`, or a slow console would lose
            // the tail of the session. A session whose Ending is Open skips this and stays
            // connected until the console leaves or is replaced, or the simulator stops.
            if (next_ == session_.Lines.size() && out_.empty() && !closing_ &&
                session_.Ending != ReplaySession::End::Open &&
                After(start_, session_.EndAt) <= now && !End())
                return;
            if (closing_ && now >= closeBy_) return Close("closed in order");

            // kStopCheck caps the wait, so that `stop` is noticed even when nothing is due.
            auto wake = now + kStopCheck;
            if (next_ < session_.Lines.size())
                wake = std::min(wake, After(start_, session_.Lines[next_].At));
            else if (!closing_ && session_.Ending != ReplaySession::End::Open)
                wake = std::min(wake, After(start_, session_.EndAt));
            if (closing_) wake = std::min(wake, closeBy_);
            // Rounded up: 1.2 ms becomes 2, so the awaited line is due on waking.
            const auto ms = std::chrono::ceil<std::chrono::milliseconds>(wake - now).count();
            net::Readiness ready;
            try {
                // Writability is asked for only while bytes are waiting; an idle socket is nearly
                // always writable and would end each wait at once.
                ready = net::Wait(conn_, static_cast<int>(std::max<long long>(0, ms)),
                                  !out_.empty(), listener_);
            } catch (const EIdSocketError&) {
                return Close("receive failed");
            }
            // One console at a time, and the newest is the one at the controls.
            if (ready.Incoming) return Close("replaced by a new console");
            if (ready.Readable && !Receive()) return;
        }
        if (conn_ != net::kNoSocket) Close("simulator stopped");
    }

  private:
    void Log(const std::string& line) {
        if (!log_.is_open()) return;
        log_ << line << '\n';
        log_.flush();
    }

    void Close(const char* why) {
        Log(std::string("# ") + why);
        net::Close(conn_);
        conn_ = net::kNoSocket;
    }

    // False only once the connection is closed. When the socket takes no more, the rest stays in
    // `out_` for a later pass.
    bool Flush() {
        try {
            while (!out_.empty()) {
                const std::size_t n = net::TrySend(conn_, out_.data(), out_.size());
                if (n == 0) return true;
                out_.erase(0, n);
            }
        } catch (const EIdSocketError&) {
            Close("reset by the console");
            return false;
        }
        return true;
    }

    // The vehicle's own ending; false once the connection is gone.
    bool End() {
        if (session_.Ending == ReplaySession::End::Reset) {
            Log("# reset as recorded");
            net::Abort(conn_);
            conn_ = net::kNoSocket;
            return false;
        }
        // Only the sending side is shut: the console can still send, and its own close is seen by
        // Receive. `closeBy_` limits how long that is waited for.
        net::ShutdownSend(conn_);
        Log("# closing in order as recorded");
        closing_ = true;
        closeBy_ = Clock::now() + kDrainTime;
        return true;
    }

    bool Receive() {
        char buf[65536];
        std::size_t n = 0;
        try {
            n = net::Receive(conn_, buf, sizeof buf);
        } catch (const EIdSocketError&) {
            Close("reset by the console");
            return false;
        }
        if (n == 0) {
            Close(closing_ ? "closed in order" : "closed by the console");
            return false;
        }
        // One read may hold several lines or part of one: "ab", a line feed and "cd" logs "ab" and
        // keeps "cd" in `input_` for the next read.
        for (std::string_view rest(buf, n); !rest.empty();) {
            const auto lf = rest.find('\n');
            input_.append(rest.substr(0, lf));
            if (lf == std::string_view::npos) break;
            Log(DescribeLine(input_));
            input_.clear();
            rest.remove_prefix(lf + 1);
        }
        // Tested after each read, so `input_` cannot outgrow kMaxLine by more than one buffer,
        // however long the console goes without a line feed.
        if (input_.size() > kMaxLine) {
            Log("overlong " + std::to_string(input_.size()) + " bytes");
            input_.clear();
        }
        return true;
    }

    net::SocketHandle conn_;
    net::SocketHandle listener_;
    const ReplaySession& session_;
    std::ofstream& log_;
    // `closeBy_` has no meaning until `closing_` is set.
    Clock::time_point start_, closeBy_;
    // Index of the first line not yet moved into `out_`.
    std::size_t next_ = 0;
    std::string out_, input_;
    bool closing_ = false;
};

} // namespace

// The callback builds the sessions as records are read. `start` is the recorded time the current
// session counts from: a connect at 12.0 and a line at 12.5 give that line an At of 0.5. Once
// `ended` is set, the vehicle's records are skipped until the next connect.
bool LoadReplay(std::istream& in, const std::string& name, std::vector<ReplaySession>& sessions,
                std::ostream& err) {
    using scope::Event;
    std::vector<scope::RecordingProblem> problems;
    double start = 0;
    bool ended = false;
    auto begin = [&](double t) {
        sessions.emplace_back();
        start = t;
        ended = false;
    };
    const bool ok = scope::ReadRecording(
        in,
        [&](scope::Record&& r) {
            if (r.From == scope::Side::Console) {
                if (r.What == Event::Connect) begin(r.Time);
                // The console ended it: what the vehicle did after answered that, so the replay
                // stops there and leaves the closing to the console, as it was.
                if ((r.What == Event::Close || r.What == Event::Reset) && !sessions.empty())
                    ended = true;
                return;
            }
            if (sessions.empty()) begin(r.Time); // recorded from the middle of a connection
            ReplaySession& s = sessions.back();
            if (ended) return;
            switch (r.What) {
            case Event::Line:
                // The line feed is not part of the record's bytes and is put back here; a Partial
                // goes out without one.
                s.Lines.push_back({r.Time - start, r.Bytes + '\n'});
                break;
            case Event::Partial:
                s.Lines.push_back({r.Time - start, r.Bytes});
                break;
            case Event::Overlong:
                // With the bytes not recorded there is nothing to send, so the gap is reported;
                // this alone does not make the loading fail.
                problems.push_back(
                    {r.Number, "a line of " + std::to_string(r.Length) +
                                   " bytes that was too long to record is left out"});
                break;
            // The console's own record opens a session, so the vehicle's connect adds nothing.
            case Event::Connect:
                break;
            case Event::Close:
            case Event::Reset:
                s.Ending =
                    r.What == Event::Close ? ReplaySession::End::Close : ReplaySession::End::Reset;
                s.EndAt = r.Time - start;
                ended = true;
                break;
            }
        },
        problems);
    // The callback and ReadRecording share this list, so it is sorted to report rows in the
    // recording's order.
    std::sort(problems.begin(), problems.end(),
              [](const auto& a, const auto& b) { return a.Line < b.Line; });
    for (const auto& p : problems)
        err << "poise-sim: " << scope::Describe(name, p) << "\n";
    // Tested after the problems are printed, so that a failed reading is explained too.
    if (!ok) return false;
    if (sessions.empty()) {
        err << "poise-sim: " << name << " holds no connection to replay\n";
        return false;
    }
    return true;
}

// The recording and the log are opened before the listener, so a bad file ends the program before
// a port is announced.
int RunReplay(const Options& o, const volatile std::sig_atomic_t& stop, std::ostream& out,
              std::ostream& err) {
    std::ifstream in(o.ReplayPath, std::ios::binary);
    if (!in) {
        err << "poise-sim: cannot open the recording " << o.ReplayPath << ": "
            << std::strerror(errno) << "\n";
        return kExitLog;
    }
    std::vector<ReplaySession> sessions;
    if (!LoadReplay(in, o.ReplayPath, sessions, err)) return kExitLog;
    std::ofstream log;
    if (!o.LogPath.empty()) {
        log.open(o.LogPath, std::ios::out | std::ios::trunc | std::ios::binary);
        if (!log) {
            err << "poise-sim: cannot open the log file " << o.LogPath << ": "
                << std::strerror(errno) << "\n";
            return kExitLog;
        }
    }
    net::SocketHandle listener = net::kNoSocket;
    if (const int rc = OpenListener(o, listener, out, err); rc != kExitOk) return rc;
    for (std::size_t next = 0; !stop;) {
        try {
            if (!net::WaitReadable(listener, static_cast<int>(kStopCheck.count()))) continue;
        } catch (const EIdSocketError& e) {
            err << "poise-sim: waiting on the socket failed: " << Reason(e) << "\n";
            net::Close(listener);
            return kExitNetwork;
        }
        std::string peer;
        const net::SocketHandle conn = AcceptConsole(listener, peer);
        // No connection came of it; `next` stays, so the session is not used up.
        if (conn == net::kNoSocket) continue;
        const ReplaySession& s = sessions[next];
        out << "console connected from " << peer << ": session " << next + 1 << " of "
            << sessions.size() << ", " << s.Lines.size() << " lines" << std::endl;
        if (log.is_open()) log << "# connected " << peer << '\n' << std::flush;
        // Blocks until this connection is over. A console that replaced it is still waiting on the
        // listener and is accepted on the next pass.
        Player(conn, listener, s, log).Run(stop);
        // LoadReplay fails on an empty list, so the divisor is at least one. Three sessions go 0,
        // 1, 2, 0.
        next = (next + 1) % sessions.size();
    }
    net::Close(listener);
    return kExitOk;
}

} // namespace poise::sim
