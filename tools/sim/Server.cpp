#include "Server.h"

#include "Wire.h"
#include "link/Frame.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

namespace poise::sim {

namespace {

using namespace std::chrono_literals;
using Ms = std::chrono::milliseconds;

constexpr std::size_t kMaxLine = 65536;     // a longer received line is skipped whole
constexpr std::size_t kMaxQueued = 1 << 20; // bytes waiting to go out before frames are dropped
constexpr std::size_t kBatch = 64 * 1024;   // the most one write takes
constexpr auto kParameterSpacing = 20ms;    // a drag's stream of commands gets one report each
constexpr auto kDrainTime = 2s;             // how long an orderly close waits for the console
constexpr auto kFloodTick = 5ms;
constexpr long long kMaxCatchUp = 2000; // control cycles the model catches up at once

// Codes that name no box of the console.
constexpr std::string_view kUnknownCodes[] = {"18", "20", "24", "30", "47", "57", "80", "99", "ZZ"};

std::string Describe(const sockaddr_in& a) {
    char host[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &a.sin_addr, host, sizeof host);
    return std::string(host) + ":" + std::to_string(ntohs(a.sin_port));
}

} // namespace

Server::Server(Options options, std::ostream& out, std::ostream& err)
    : options_(std::move(options)), out_(out), err_(err), vehicle_(options_.Seed),
      faultRng_(options_.Seed ^ 0x9E3779B9u) {}

Server::~Server() {
    if (conn_ >= 0) ::close(conn_);
    if (listener_ >= 0) ::close(listener_);
}

int Server::Open() {
    if (!options_.LogPath.empty()) {
        log_.open(options_.LogPath, std::ios::out | std::ios::trunc | std::ios::binary);
        if (!log_) {
            err_ << "poise-sim: cannot open the log file " << options_.LogPath << ": "
                 << std::strerror(errno) << "\n";
            return kExitLog;
        }
    }
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (listener_ < 0) {
        err_ << "poise-sim: cannot open a socket: " << std::strerror(errno) << "\n";
        return kExitNetwork;
    }
    const int yes = 1;
    ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(options_.Port));
    ::inet_pton(AF_INET, options_.Host.c_str(), &addr.sin_addr);
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        const int e = errno;
        if (e == EADDRINUSE) {
            err_ << "poise-sim: port " << options_.Port << " on " << options_.Host
                 << " is already in use\n";
            return kExitPortInUse;
        }
        err_ << "poise-sim: cannot listen on " << options_.Host << ":" << options_.Port << ": "
             << std::strerror(e) << "\n";
        return kExitNetwork;
    }
    if (::listen(listener_, 4) != 0) {
        err_ << "poise-sim: cannot listen: " << std::strerror(errno) << "\n";
        return kExitNetwork;
    }
    socklen_t len = sizeof addr;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);
    out_ << "listening on " << Describe(addr) << std::endl;
    return kExitOk;
}

void Server::Log(const std::string& line) {
    if (!log_.is_open()) return;
    log_ << line << '\n';
    log_.flush();
}

void Server::Advance(Clock::time_point now) {
    const long long target = (now - modelStart_) / Ms(Vehicle::kPeriodMs);
    if (target - steps_ > kMaxCatchUp) steps_ = target - kMaxCatchUp;
    for (; steps_ < target; ++steps_)
        vehicle_.Step();
}

void Server::Accept() {
    sockaddr_in peer{};
    socklen_t len = sizeof peer;
    const int fd = ::accept4(listener_, reinterpret_cast<sockaddr*>(&peer), &len,
                             SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) return; // gone again before we took it, or out of descriptors for a moment
    const int yes = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
    conn_ = fd;
    link_ = Link::Open;
    peer_ = Describe(peer);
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

void Server::Drop(const char* why) {
    Log(std::string("# ") + why);
    out_ << "console " << peer_ << " left (" << why << "): " << received_ << " lines received, "
         << badChecksums_ << " with a bad checksum, " << malformed_ << " malformed" << std::endl;
    ::close(conn_);
    conn_ = -1;
    link_ = Link::None;
    queue_.clear();
    sentOfFront_ = queuedBytes_ = 0;
    input_.clear();
}

void Server::QueueText(const Text& text) {
    if (link_ != Link::Open) return;
    const auto& f = options_.Fault;
    long limit = 0;
    if (f.CloseAfter > 0) limit = f.CloseAfter;
    if (f.ResetAfter > 0) limit = limit > 0 ? std::min(limit, f.ResetAfter) : f.ResetAfter;
    if (limit > 0 && framesQueued_ >= limit) return;
    if (queuedBytes_ > kMaxQueued) {
        ++dropped_;
        return;
    }
    const bool corrupt = f.CorruptRate > 0 &&
                         std::uniform_real_distribution<double>(0, 1)(faultRng_) < f.CorruptRate;
    auto pieces = ShapeFrame(text, corrupt, f);
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        queuedBytes_ += pieces[i].size();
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
    switch (Judge(line)) {
    case Verdict::BadChecksum:
        ++badChecksums_;
        return;
    case Verdict::Malformed:
        ++malformed_;
        return;
    case Verdict::Ok:
        break;
    }
    if (link_ != Link::Open) return;
    const Text item = *DecodeLine(line);
    const std::string_view code = std::string_view(item).substr(0, 2);
    const std::string_view value = std::string_view(item).substr(2);
    if (vehicle_.Apply(code, value) != Vehicle::Outcome::Unknown) parametersDue_ = true;
}

void Server::Receive(Clock::time_point now) {
    char buf[65536];
    for (int reads = 0; reads < 16 && conn_ >= 0; ++reads) {
        const ssize_t n = ::recv(conn_, buf, sizeof buf, 0);
        if (n == 0) {
            Drop(link_ == Link::Draining ? "closed in order" : "closed by the console");
            return;
        }
        if (n < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return;
            Drop(errno == ECONNRESET ? "reset by the console" : "receive failed");
            return;
        }
        Advance(now);
        std::string_view rest(buf, static_cast<std::size_t>(n));
        while (!rest.empty()) {
            const auto lf = rest.find('\n');
            const std::string_view piece = rest.substr(0, lf);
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

bool Server::Flush(Clock::time_point now) {
    const auto& f = options_.Fault;
    while (!queue_.empty()) {
        const Chunk& front = queue_.front();
        if (sentOfFront_ == 0 && front.GapMs > 0 && now < lastChunkDone_ + Ms(front.GapMs)) break;
        std::string batch = front.Bytes.substr(sentOfFront_);
        for (std::size_t i = 1; i < queue_.size() && queue_[i].GapMs == 0 && batch.size() < kBatch;
             ++i)
            batch += queue_[i].Bytes;
        const ssize_t n = ::send(conn_, batch.data(), batch.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) {
                blocked_ = true;
                return true;
            }
            Drop(errno == ECONNRESET || errno == EPIPE ? "reset by the console" : "send failed");
            return false;
        }
        auto left = static_cast<std::size_t>(n);
        queuedBytes_ -= left;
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
        if (f.ResetAfter > 0 && framesSent_ >= f.ResetAfter &&
            (f.CloseAfter == 0 || f.ResetAfter <= f.CloseAfter)) {
            const linger hard{1, 0};
            ::setsockopt(conn_, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
            Drop(("reset after " + std::to_string(framesSent_) + " frames").c_str());
            return false;
        }
        if (f.CloseAfter > 0 && framesSent_ >= f.CloseAfter) {
            ::shutdown(conn_, SHUT_WR);
            link_ = Link::Draining;
            drainUntil_ = now + kDrainTime;
            queue_.clear();
            sentOfFront_ = queuedBytes_ = 0;
            Log("# closing in order after " + std::to_string(framesSent_) + " frames");
            return true;
        }
        blocked_ = static_cast<std::size_t>(n) < batch.size();
        if (blocked_) return true;
    }
    return true;
}

int Server::TimeoutMs(Clock::time_point now) const {
    auto wake = now + 1s; // a signal usually ends the wait earlier
    if (link_ == Link::Open) {
        if (vehicle_.Params().Feedback) wake = std::min(wake, nextTelemetry_);
        if (parametersDue_) wake = std::min(wake, lastParameters_ + kParameterSpacing);
        if (options_.Fault.FloodRate > 0) wake = std::min(wake, now + kFloodTick);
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
                nextTelemetry_ = std::max(nextTelemetry_, now);
            } else if (now >= nextTelemetry_) {
                for (const auto& t : vehicle_.TelemetryTexts())
                    QueueText(t);
                ++rounds_;
                const int every = options_.Fault.UnknownEvery;
                if (every > 0 && rounds_ % every == 0) {
                    const auto code = kUnknownCodes[unknownSent_ % std::size(kUnknownCodes)];
                    QueueText(std::string(code) + "/" + std::to_string(unknownSent_++));
                }
                nextTelemetry_ += Ms(p.FeedbackInterval);
                if (nextTelemetry_ <= now) nextTelemetry_ = now + Ms(p.FeedbackInterval);
            }
            if (parametersDue_ && now >= lastParameters_ + kParameterSpacing) QueueParameters();
            if (const double rate = options_.Fault.FloodRate; rate > 0) {
                const double due = rate * std::chrono::duration<double>(now - connectedAt_).count();
                const auto pitch = vehicle_.TelemetryTexts()[1];
                for (int i = 0; floodSent_ + 1 <= due && i < 100000; ++i, ++floodSent_)
                    QueueText(pitch);
            }
        }
        if (link_ == Link::Draining && now >= drainUntil_) Drop("closed in order");
        if (conn_ >= 0 && link_ != Link::Draining && !blocked_) Flush(now);

        pollfd fds[2];
        nfds_t count = 0;
        if (conn_ < 0) {
            fds[count++] = pollfd{listener_, POLLIN, 0};
        } else {
            short events = POLLIN;
            if (blocked_) events |= POLLOUT;
            fds[count++] = pollfd{conn_, events, 0};
        }
        const int ready = ::poll(fds, count, TimeoutMs(Clock::now()));
        if (ready < 0) {
            if (errno == EINTR) continue;
            err_ << "poise-sim: poll failed: " << std::strerror(errno) << "\n";
            return kExitNetwork;
        }
        if (ready == 0) continue;
        now = Clock::now();
        if (conn_ < 0) {
            if (fds[0].revents & POLLIN) Accept();
            continue;
        }
        if (fds[0].revents & POLLOUT) {
            blocked_ = false;
            if (!Flush(now)) continue;
        }
        if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) Receive(now);
    }
    if (conn_ >= 0) Drop("simulator stopped");
    return kExitOk;
}

} // namespace poise::sim
