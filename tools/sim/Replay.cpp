#include "Replay.h"

#include "Recording.h"
#include "Wire.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>

namespace poise::sim {

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr std::size_t kMaxLine = 65536;
constexpr auto kDrainTime = 2s; // how long an orderly close waits for the console's
constexpr auto kStopCheck = 100ms;

Clock::time_point After(Clock::time_point t0, double seconds) {
    return t0 + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

// The few socket calls the replay makes, in one place and in the shape of the core's socket
// layer, so that the replay moves with it to another system.
namespace sock {

std::string Describe(const sockaddr_in& a) {
    char host[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &a.sin_addr, host, sizeof host);
    return std::string(host) + ":" + std::to_string(ntohs(a.sin_port));
}

// The listening socket, or -1 with errno set.
int Listen(const std::string& host, int port, std::string& where) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    const int yes = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    ::inet_pton(AF_INET, host.c_str(), &a.sin_addr);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 4) != 0) {
        const int e = errno;
        ::close(fd);
        errno = e;
        return -1;
    }
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    where = Describe(a);
    return fd;
}

// A waiting connection, or -1.
int Accept(int listener, std::string& peer) {
    sockaddr_in a{};
    socklen_t len = sizeof a;
    const int fd = ::accept4(listener, reinterpret_cast<sockaddr*>(&a), &len, SOCK_CLOEXEC);
    if (fd < 0) return -1;
    const int yes = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
    peer = Describe(a);
    return fd;
}

struct Readiness {
    bool Readable = false, Writable = false;
};
Readiness Wait(int fd, int ms, bool forWrite) {
    pollfd p{fd, static_cast<short>(POLLIN | (forWrite ? POLLOUT : 0)), 0};
    Readiness r;
    if (::poll(&p, 1, ms) > 0) {
        r.Readable = p.revents & (POLLIN | POLLHUP | POLLERR);
        r.Writable = p.revents & POLLOUT;
    }
    return r;
}

// Bytes taken at once (0: no room), or -1 when the connection is gone.
long TrySend(int fd, std::string_view bytes) {
    for (;;) {
        const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n >= 0) return n;
        if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
        if (errno != EINTR) return -1;
    }
}

// Bytes read, 0 at the peer's close, -1 when the connection is gone; `none` when nothing was
// there after all.
long Receive(int fd, char* buf, std::size_t size, bool& none) {
    const ssize_t n = ::recv(fd, buf, size, MSG_DONTWAIT);
    none = n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR);
    return n;
}

void ShutdownSend(int fd) {
    ::shutdown(fd, SHUT_WR);
}

void Abort(int fd) {
    const linger hard{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    ::close(fd);
}

void Close(int fd) {
    ::close(fd);
}

} // namespace sock

// One console, one session.
class Player {
  public:
    Player(int conn, const ReplaySession& session, std::ofstream& log)
        : conn_(conn), session_(session), log_(log), start_(Clock::now()) {}

    void Run(const volatile std::sig_atomic_t& stop) {
        while (!stop && conn_ >= 0) {
            const auto now = Clock::now();
            for (; next_ < session_.Lines.size() && After(start_, session_.Lines[next_].At) <= now;
                 ++next_)
                out_ += session_.Lines[next_].Bytes;
            if (!Flush()) return;
            if (next_ == session_.Lines.size() && out_.empty() && !closing_ &&
                session_.Ending != ReplaySession::End::Open &&
                After(start_, session_.EndAt) <= now && !End())
                return;
            if (closing_ && now >= closeBy_) return Close("closed in order");

            auto wake = now + kStopCheck;
            if (next_ < session_.Lines.size())
                wake = std::min(wake, After(start_, session_.Lines[next_].At));
            else if (!closing_ && session_.Ending != ReplaySession::End::Open)
                wake = std::min(wake, After(start_, session_.EndAt));
            if (closing_) wake = std::min(wake, closeBy_);
            const auto ms = std::chrono::ceil<std::chrono::milliseconds>(wake - now).count();
            const auto ready =
                sock::Wait(conn_, static_cast<int>(std::max<long long>(0, ms)), !out_.empty());
            if (ready.Readable && !Receive()) return;
        }
        if (conn_ >= 0) Close("simulator stopped");
    }

  private:
    void Log(const std::string& line) {
        if (!log_.is_open()) return;
        log_ << line << '\n';
        log_.flush();
    }

    void Close(const char* why) {
        Log(std::string("# ") + why);
        sock::Close(conn_);
        conn_ = -1;
    }

    bool Flush() {
        while (!out_.empty()) {
            const long n = sock::TrySend(conn_, out_);
            if (n == 0) return true;
            if (n < 0) {
                Close("reset by the console");
                return false;
            }
            out_.erase(0, static_cast<std::size_t>(n));
        }
        return true;
    }

    // The vehicle's own ending; false once the connection is gone.
    bool End() {
        if (session_.Ending == ReplaySession::End::Reset) {
            Log("# reset as recorded");
            sock::Abort(conn_);
            conn_ = -1;
            return false;
        }
        sock::ShutdownSend(conn_);
        Log("# closing in order as recorded");
        closing_ = true;
        closeBy_ = Clock::now() + kDrainTime;
        return true;
    }

    bool Receive() {
        char buf[65536];
        bool none = false;
        const long n = sock::Receive(conn_, buf, sizeof buf, none);
        if (none) return true;
        if (n <= 0) {
            Close(n < 0      ? "reset by the console"
                  : closing_ ? "closed in order"
                             : "closed by the console");
            return false;
        }
        for (std::string_view rest(buf, static_cast<std::size_t>(n)); !rest.empty();) {
            const auto lf = rest.find('\n');
            input_.append(rest.substr(0, lf));
            if (lf == std::string_view::npos) break;
            Log(DescribeLine(input_));
            input_.clear();
            rest.remove_prefix(lf + 1);
        }
        if (input_.size() > kMaxLine) {
            Log("overlong " + std::to_string(input_.size()) + " bytes");
            input_.clear();
        }
        return true;
    }

    int conn_;
    const ReplaySession& session_;
    std::ofstream& log_;
    Clock::time_point start_, closeBy_;
    std::size_t next_ = 0;
    std::string out_, input_;
    bool closing_ = false;
};

} // namespace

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
                return;
            }
            if (sessions.empty()) begin(r.Time); // recorded from the middle of a connection
            ReplaySession& s = sessions.back();
            if (ended) return;
            switch (r.What) {
            case Event::Line:
                s.Lines.push_back({r.Time - start, r.Bytes + '\n'});
                break;
            case Event::Partial:
                s.Lines.push_back({r.Time - start, r.Bytes});
                break;
            case Event::Overlong:
                problems.push_back(
                    {r.Number, "a line of " + std::to_string(r.Length) +
                                   " bytes that was too long to record is left out"});
                break;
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
    std::sort(problems.begin(), problems.end(),
              [](const auto& a, const auto& b) { return a.Line < b.Line; });
    for (const auto& p : problems)
        err << "poise-sim: " << scope::Describe(name, p) << "\n";
    if (!ok) return false;
    if (sessions.empty()) {
        err << "poise-sim: " << name << " holds no connection to replay\n";
        return false;
    }
    return true;
}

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
    std::string where;
    const int listener = sock::Listen(o.Host, o.Port, where);
    if (listener < 0) {
        const int e = errno;
        if (e == EADDRINUSE) {
            err << "poise-sim: port " << o.Port << " on " << o.Host << " is already in use\n";
            return kExitPortInUse;
        }
        err << "poise-sim: cannot listen on " << o.Host << ":" << o.Port << ": " << std::strerror(e)
            << "\n";
        return kExitNetwork;
    }
    out << "listening on " << where << std::endl;
    for (std::size_t next = 0; !stop;) {
        if (!sock::Wait(listener, static_cast<int>(kStopCheck.count()), false).Readable) continue;
        std::string peer;
        const int conn = sock::Accept(listener, peer);
        if (conn < 0) continue;
        const ReplaySession& s = sessions[next];
        out << "console connected from " << peer << ": session " << next + 1 << " of "
            << sessions.size() << ", " << s.Lines.size() << " lines" << std::endl;
        if (log.is_open()) log << "# connected " << peer << '\n' << std::flush;
        Player(conn, s, log).Run(stop);
        next = (next + 1) % sessions.size();
    }
    sock::Close(listener);
    return kExitOk;
}

} // namespace poise::sim
