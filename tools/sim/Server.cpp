/*
 * Serves the simulated vehicle to one console at a time from a single loop. After Open has
 * succeeded, Run steps the model up to the clock, queues the frames that are due, flushes them and
 * waits on the sockets until the next due time. Outgoing text goes through QueueText, which
 * applies the faults and cuts it into chunks, and Flush, which writes them. Incoming bytes go
 * through Receive, which builds lines, and Handle, which passes commands to the vehicle. `link_`
 * tells whether a console is served, and Drop returns to waiting for one.
 */
#include "Server.h"

#include "Wire.h"
#include "link/Endpoint.h"
#include "link/Frame.h"
#include "link/Line.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

namespace poise::sim {

namespace {

using namespace std::chrono_literals;
using Ms = std::chrono::milliseconds;

constexpr std::size_t kMaxQueued = 1 << 20; // bytes waiting to go out before frames are dropped
constexpr std::size_t kBatch = 64 * 1024;   // the most one write takes
constexpr auto kParameterSpacing = 20ms;    // a drag's stream of commands gets one report each
constexpr auto kFloodTick = 5ms;
constexpr long long kMaxCatchUp = 2000; // control cycles the model catches up at once

// Codes that name no box of the console.
constexpr std::string_view kUnknownCodes[] = {"18", "20", "24", "30", "47", "57", "80", "99", "ZZ"};

} // namespace

// Keeps what follows the first line feed, or the whole message when it has none.
std::string Reason(const EIdSocketError& e) {
    const std::string& m = e.Message();
    const auto lf = m.find('\n');
    return lf == std::string::npos ? m : m.substr(lf + 1);
}

int OpenListener(const Options& options, net::SocketHandle& listener, std::ostream& out,
                 std::ostream& err) {
    const std::uint32_t address =
        ParseIPv4(options.Host, LocalhostName::Refused).value_or(0x7F000001u); // checked already
    try {
        listener = net::Listen(address, static_cast<std::uint16_t>(options.Port), 4);
        // The address is read back from the socket, so port 0 shows the port really chosen; endl
        // flushes it at once for a program waiting to read it.
        out << "listening on " << net::Describe(net::LocalEndpoint(listener)) << std::endl;
    } catch (const EIdSocketError& e) {
        if (e.LastError() == 10048) {
            err << "poise-sim: port " << options.Port << " on " << options.Host
                << " is already in use\n";
            return kExitPortInUse;
        }
        err << "poise-sim: cannot listen on " << options.Host << ":" << options.Port << ": "
            << Reason(e) << "\n";
        return kExitNetwork;
    }
    return kExitOk;
}

// Fault draws have a generator of their own, seeded differently from the vehicle, so corrupting
// frames does not use up the vehicle's random numbers.
Server::Server(Options options, std::ostream& out, std::ostream& err)
    : options_(std::move(options)), out_(out), err_(err), vehicle_(options_.Seed),
      faultRng_(options_.Seed ^ 0x9E3779B9u) {}

Server::~Server() {
    net::Close(conn_);
    net::Close(listener_);
}

// The log comes first, so a log that cannot be opened ends the start before a port is taken.
int Server::Open() {
    if (!options_.LogPath.empty()) {
        log_.open(options_.LogPath, std::ios::out | std::ios::trunc | std::ios::binary);
        if (!log_) {
            err_ << "poise-sim: cannot open the log file " << options_.LogPath << ": "
                 << std::strerror(errno) << "\n";
            return kExitLog;
        }
    }
    return OpenListener(options_, listener_, out_, err_);
}

void Server::Log(const std::string& line) {
    if (!log_.is_open()) return;
    log_ << line << '\n';
    log_.flush();
}

// Counts from `modelStart_`, not from the last call, so rounding does not add up and a second call
// with the same `now` does nothing. After a long stall the oldest cycles are skipped: with 100
// steps done and 5000 due, `steps_` jumps to 3000 and 2000 are run.
void Server::Advance(Clock::time_point now) {
    const long long target = (now - modelStart_) / Ms(Vehicle::kPeriodMs);
    if (target - steps_ > kMaxCatchUp) steps_ = target - kMaxCatchUp;
    for (; steps_ < target; ++steps_)
        vehicle_.Step();
}

// Gives kNoSocket when there was nothing to accept or the connection failed on the way; `peer`
// counts only with a real socket. SetNoDelay keeps small frames from being held back to be joined
// with later ones.
net::SocketHandle AcceptConsole(net::SocketHandle listener, std::string& peer) {
    net::SocketHandle s = net::kNoSocket;
    try {
        s = net::Accept(listener);
        if (s == net::kNoSocket) return s;
        net::SetNoDelay(s);
        peer = net::Describe(net::RemoteEndpoint(s));
        return s;
    } catch (const EIdSocketError&) {
        // Gone again before we took it, or out of descriptors for a moment: the next wait tells.
        net::Close(s);
        return net::kNoSocket;
    }
}

void Server::Accept() {
    std::string peer;
    const net::SocketHandle fd = AcceptConsole(listener_, peer);
    if (fd == net::kNoSocket) return;
    // A vehicle serves one console: one that connects again (its old link vanished, or it was
    // restarted) must not wait behind a connection nobody will use any more.
    if (conn_ != net::kNoSocket) Drop(("replaced by a new console from " + peer).c_str());
    // Only now, because Drop prints the old `peer_` and the counters that are reset below.
    peer_ = std::move(peer);
    conn_ = fd;
    // Has to be set before the parameters are queued, since QueueText ignores text unless the link
    // is open.
    link_ = Link::Open;
    input_.clear();
    dropping_ = false;
    queue_.clear();
    sentOfFront_ = queuedBytes_ = 0;
    blocked_ = false;
    framesQueued_ = framesSent_ = 0;
    rounds_ = unknownSent_ = 0;
    floodSent_ = 0;
    received_ = badChecksums_ = malformed_ = dropped_ = 0;
    const auto now = Clock::now();
    connectedAt_ = lastChunkDone_ = now;
    nextTelemetry_ = now;
    out_ << "console connected from " << peer_ << std::endl;
    Log("# connected " + peer_);
    QueueParameters();
    if (options_.Fault.LongLine > 0) QueueText(LongText(options_.Fault.LongLine));
}

// The counters are printed but kept until the next Accept. A caller that has already aborted the
// socket sets `conn_` to kNoSocket first.
void Server::Drop(const char* why) {
    Log(std::string("# ") + why);
    out_ << "console " << peer_ << " left (" << why << "): " << received_ << " lines received, "
         << badChecksums_ << " with a bad checksum, " << malformed_ << " malformed" << std::endl;
    net::Close(conn_);
    conn_ = net::kNoSocket;
    link_ = Link::None;
    queue_.clear();
    sentOfFront_ = queuedBytes_ = 0;
    input_.clear();
}

void Server::QueueText(const Text& text) {
    if (link_ != Link::Open) return;
    const auto& f = options_.Fault;
    long limit = 0;
    // Zero means off, so the limit is the smaller of those that are set: 10 and 4 give 4, 10 and 0
    // give 10. Nothing past it is queued, so no frame can follow the last one out in the same
    // write.
    if (f.CloseAfter > 0) limit = f.CloseAfter;
    if (f.ResetAfter > 0) limit = limit > 0 ? std::min(limit, f.ResetAfter) : f.ResetAfter;
    if (limit > 0 && framesQueued_ >= limit) return;
    // Tested before the frame is added, so one very long line still gets in, and later frames are
    // dropped until the queue has drained. Dropped frames do not count towards the limit above.
    if (queuedBytes_ > kMaxQueued) {
        ++dropped_;
        return;
    }
    // Nothing is drawn at a rate of zero. Draws lie from 0 up to but not including 1, so a rate of
    // 1 corrupts each frame.
    const bool corrupt = f.CorruptRate > 0 &&
                         std::uniform_real_distribution<double>(0, 1)(faultRng_) < f.CorruptRate;
    auto pieces = ShapeFrame(text, corrupt, f);
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        // The size is read before the move below takes the bytes away.
        queuedBytes_ += pieces[i].size();
        // Three pieces with a gap of 10 get gaps 0, 10, 10 and frame counts 0, 0, 1, so a frame
        // counts as sent once its last piece is out.
        queue_.push_back(
            Chunk{std::move(pieces[i]), i == 0 ? 0 : f.SplitGapMs, i + 1 == pieces.size() ? 1 : 0});
    }
    ++framesQueued_;
}

void Server::QueueParameters() {
    for (const auto& t : vehicle_.ParameterTexts())
        QueueText(t);
    parametersDue_ = false;
    lastParameters_ = Clock::now();
}

void Server::Handle(std::string_view line) {
    ++received_;
    Log(DescribeLine(line));
    switch (JudgeLine(line)) {
    case LineVerdict::BadChecksum:
        ++badChecksums_;
        return;
    case LineVerdict::Malformed:
        ++malformed_;
        return;
    case LineVerdict::Ok:
        break;
    }
    // While draining, lines are still counted and logged but no longer reach the vehicle.
    if (link_ != Link::Open) return;
    const Text item = *DecodeLine(line);
    const std::string_view code = std::string_view(item).substr(0, 2);
    const std::string_view value = std::string_view(item).substr(2);
    // The report is only marked as due; Run sends it when the spacing allows, so a burst of
    // commands shares one.
    if (vehicle_.Apply(code, value) != Vehicle::Outcome::Unknown) parametersDue_ = true;
}

void Server::DropFailed(const EIdSocketError& e, const char* what) {
    Drop(e.LastError() == 10054 ? "reset by the console" : what);
}

void Server::Receive(Clock::time_point now) {
    char buf[65536];
    // The cap on reads keeps a console that sends without pause from holding up the telemetry.
    for (int reads = 0; reads < 16 && conn_ != net::kNoSocket; ++reads) {
        // The first read follows the wait; the others take only what is already there.
        std::size_t n = 0;
        try {
            if (reads > 0 && !net::WaitReadable(conn_, 0)) return;
            n = net::Receive(conn_, buf, sizeof buf);
        } catch (const EIdSocketError& e) {
            DropFailed(e, "receive failed");
            return;
        }
        if (n == 0) {
            Drop(link_ == Link::Draining ? "closed in order" : "closed by the console");
            return;
        }
        // Brings the model up to the arrival time before a command changes it.
        Advance(now);
        std::string_view rest(buf, n);
        while (!rest.empty()) {
            const auto lf = rest.find('\n');
            const std::string_view piece = rest.substr(0, lf);
            // A line over the limit is only measured, then reported at its line feed. If kMaxLine
            // were 10, pieces of 8, 5 and 4 bytes would go: 8 kept, 13 too long, 17 logged as
            // overlong.
            if (dropping_) {
                droppedBytes_ += piece.size();
            } else if (input_.size() + piece.size() > kMaxLine) {
                dropping_ = true;
                droppedBytes_ = input_.size() + piece.size();
                input_.clear();
            } else {
                input_.append(piece);
            }
            if (lf == std::string_view::npos) break;
            if (dropping_) {
                ++received_;
                ++malformed_;
                Log("overlong " + std::to_string(droppedBytes_) + " bytes");
                dropping_ = false;
            } else {
                Handle(input_);
            }
            input_.clear();
            rest.remove_prefix(lf + 1);
        }
    }
}

// False only when the connection is gone; true also covers a full socket, a gap not yet over and
// the start of draining.
bool Server::Flush(Clock::time_point now) {
    const auto& f = options_.Fault;
    while (!queue_.empty()) {
        const Chunk& front = queue_.front();
        // The gap runs from the end of the chunk before, and holds back only a chunk that has not
        // been begun.
        if (sentOfFront_ == 0 && front.GapMs > 0 && now < lastChunkDone_ + Ms(front.GapMs)) break;
        std::string batch = front.Bytes.substr(sentOfFront_);
        // Chunks without a gap are joined into one write; a chunk with a gap stops the joining, so
        // split pieces leave in separate writes.
        for (std::size_t i = 1; i < queue_.size() && queue_[i].GapMs == 0 && batch.size() < kBatch;
             ++i)
            batch += queue_[i].Bytes;
        std::size_t n = 0;
        try {
            n = net::TrySend(conn_, batch.data(), batch.size());
        } catch (const EIdSocketError& e) {
            DropFailed(e, "send failed");
            return false;
        }
        if (n == 0) {
            blocked_ = true;
            return true;
        }
        auto left = n;
        queuedBytes_ -= left;
        // A write may end inside a chunk: with 10 and 20 bytes queued and 15 taken, the first is
        // popped and `sentOfFront_` becomes 5.
        while (left > 0) {
            Chunk& c = queue_.front();
            const std::size_t rest = c.Bytes.size() - sentOfFront_;
            if (left < rest) {
                sentOfFront_ += left;
                break;
            }
            left -= rest;
            framesSent_ += c.Frames;
            queue_.pop_front();
            sentOfFront_ = 0;
            lastChunkDone_ = now;
        }
        // When both limits are set the smaller one acts, and a tie goes to the reset.
        if (f.ResetAfter > 0 && framesSent_ >= f.ResetAfter &&
            (f.CloseAfter == 0 || f.ResetAfter <= f.CloseAfter)) {
            net::Abort(conn_);
            conn_ = net::kNoSocket;
            Drop(("reset after " + std::to_string(framesSent_) + " frames").c_str());
            return false;
        }
        if (f.CloseAfter > 0 && framesSent_ >= f.CloseAfter) {
            net::ShutdownSend(conn_);
            // From here Run sends nothing more but goes on reading, until the console closes its
            // side or `drainUntil_` passes.
            link_ = Link::Draining;
            drainUntil_ = now + kDrainTime;
            queue_.clear();
            sentOfFront_ = queuedBytes_ = 0;
            Log("# closing in order after " + std::to_string(framesSent_) + " frames");
            return true;
        }
        // A short write means the socket is full, so Run waits for writability instead of trying
        // again at once.
        blocked_ = n < batch.size();
        if (blocked_) return true;
    }
    return true;
}

// The wait lasts until the earliest thing due, and at most kStopCheck, so that `stop` is noticed.
int Server::TimeoutMs(Clock::time_point now) const {
    auto wake = now + kStopCheck;
    if (link_ == Link::Open) {
        if (vehicle_.Params().Feedback) wake = std::min(wake, nextTelemetry_);
        if (parametersDue_) wake = std::min(wake, lastParameters_ + kParameterSpacing);
        if (options_.Fault.FloodRate > 0) wake = std::min(wake, now + kFloodTick);
        // Matches the gap test in Flush. A blocked queue needs no time here, since the socket
        // becoming writable ends the wait.
        if (!queue_.empty() && !blocked_ && sentOfFront_ == 0 && queue_.front().GapMs > 0)
            wake = std::min(wake, lastChunkDone_ + Ms(queue_.front().GapMs));
    }
    if (link_ == Link::Draining) wake = std::min(wake, drainUntil_);
    if (wake <= now) return 0;
    // Rounded up, so that the loop never wakes just before what it waits for.
    return static_cast<int>(std::chrono::ceil<Ms>(wake - now).count());
}

int Server::Run(const volatile std::sig_atomic_t& stop) {
    modelStart_ = Clock::now();
    while (!stop) {
        auto now = Clock::now();
        Advance(now);
        if (link_ == Link::Open) {
            const auto& p = vehicle_.Params();
            if (!p.Feedback) {
                // While feedback is off the due time follows the clock, so turning it on starts a
                // round promptly, without a burst for the time missed.
                nextTelemetry_ = std::max(nextTelemetry_, now);
            } else if (now >= nextTelemetry_) {
                for (const auto& t : vehicle_.TelemetryTexts())
                    QueueText(t);
                ++rounds_;
                const int every = options_.Fault.UnknownEvery;
                if (every > 0 && rounds_ % every == 0) {
                    const auto code = kUnknownCodes[unknownSent_ % std::size(kUnknownCodes)];
                    // The codes are taken in turn while the number counts on: "18/0", "20/1", and
                    // the tenth frame is "18/9".
                    QueueText(std::string(code) + "/" + std::to_string(unknownSent_++));
                }
                // Counted from the last due time, so late wakes do not add up. At an interval of
                // 100, a round due at 1000 and run at 1003 is followed by 1100; run at 1250, 1100
                // is past, so the next is 1350.
                nextTelemetry_ += Ms(p.FeedbackInterval);
                if (nextTelemetry_ <= now) nextTelemetry_ = now + Ms(p.FeedbackInterval);
            }
            if (parametersDue_ && now >= lastParameters_ + kParameterSpacing) QueueParameters();
            if (const double rate = options_.Fault.FloodRate; rate > 0) {
                // The number of frames owed since the connect: at 50 a second, 50 after one
                // second. The loop's cap bounds a single pass, and what is left follows in later
                // ones.
                const double due = rate * std::chrono::duration<double>(now - connectedAt_).count();
                const auto pitch = vehicle_.TelemetryTexts()[1];
                for (int i = 0; floodSent_ + 1 <= due && i < 100000; ++i, ++floodSent_)
                    QueueText(pitch);
            }
        }
        if (link_ == Link::Draining && now >= drainUntil_) Drop("closed in order");
        if (conn_ != net::kNoSocket && link_ != Link::Draining && !blocked_) Flush(now);

        // Noted before the wait, because Accept changes `conn_`.
        const bool listening = conn_ == net::kNoSocket;
        net::Readiness ready;
        try {
            if (listening)
                ready.Incoming = net::WaitReadable(listener_, TimeoutMs(Clock::now()));
            else
                ready = net::Wait(conn_, TimeoutMs(Clock::now()), blocked_, listener_);
        } catch (const EIdSocketError& e) {
            err_ << "poise-sim: waiting on the socket failed: " << Reason(e) << "\n";
            return kExitNetwork;
        }
        now = Clock::now();
        if (ready.Incoming) Accept();
        // After an Accept the other flags speak of the old socket, so the new one is left to the
        // next wait.
        if (listening || ready.Incoming) continue;
        if (ready.Writable) {
            blocked_ = false;
            if (!Flush(now)) continue;
        }
        if (ready.Readable && conn_ != net::kNoSocket) Receive(now);
    }
    if (conn_ != net::kNoSocket) Drop("simulator stopped");
    return kExitOk;
}

} // namespace poise::sim
