#include "Relay.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace poise::scope {

namespace {

constexpr std::size_t kReadSize = 64 * 1024;
// Bytes that may wait for a slow side before the other side is no longer read.
constexpr std::size_t kMaxWaiting = 1 << 20;
// Reads coming faster than one per kDense on average are a stream: after forwarding what came,
// the relay lets the next lines gather for kGather before it reads again, so a sender that
// writes line by line costs a wake-up and a system call per batch, not per line. Slower
// streams, and the first line after a pause, go on at once.
constexpr double kDense = 7e-6;
constexpr auto kGather = std::chrono::microseconds(20);

sockaddr_in ToSockaddr(const Endpoint& e) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(e.Port);
    a.sin_addr.s_addr = htonl(e.Address);
    return a;
}

void NoDelay(int fd) {
    const int yes = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
}

void CloseWithReset(int fd) {
    const linger hard{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    ::close(fd);
}

int PendingError(int fd) {
    int error = 0;
    socklen_t len = sizeof error;
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len) != 0) return errno;
    return error;
}

} // namespace

Relay::Relay(Endpoint vehicle, Endpoint listen, Clock::time_point start, Sink sink)
    : vehicle_(vehicle), listen_(listen), start_(start), sink_(std::move(sink)),
      buffer_(kReadSize) {}

Relay::~Relay() {
    Stop();
    if (listener_ >= 0) ::close(listener_);
}

std::string Relay::Listen(bool& inUse) {
    inUse = false;
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (listener_ < 0) return std::string("cannot open a socket: ") + std::strerror(errno);
    const int yes = 1;
    ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in a = ToSockaddr(listen_);
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::listen(listener_, 4) != 0) {
        const int e = errno;
        inUse = e == EADDRINUSE;
        ::close(listener_);
        listener_ = -1;
        if (inUse) return Describe(listen_) + " is already in use";
        return "cannot listen on " + Describe(listen_) + ": " + std::strerror(e);
    }
    socklen_t len = sizeof a;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len);
    listen_.Port = ntohs(a.sin_port);
    return {};
}

void Relay::Start() {
    if (thread_.joinable() || listener_ < 0) return;
    if (::pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) wake_[0] = wake_[1] = -1;
    stop_ = false;
    thread_ = std::thread([this] { Run(); });
}

void Relay::Stop() {
    if (!thread_.joinable()) return;
    stop_ = true;
    if (wake_[1] >= 0) {
        const char b = 0;
        [[maybe_unused]] const auto n = ::write(wake_[1], &b, 1);
    }
    thread_.join();
    for (int& fd : wake_) {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
}

double Relay::Now() const {
    return std::chrono::duration<double>(Clock::now() - start_).count();
}

void Relay::Note(Side side, Event what, std::string note) {
    Record r;
    r.Time = Now();
    r.From = side;
    r.What = what;
    r.Bytes = std::move(note);
    batch_.push_back(std::move(r));
}

void Relay::Accept() {
    sockaddr_in peer{};
    socklen_t len = sizeof peer;
    const int fd = ::accept4(listener_, reinterpret_cast<sockaddr*>(&peer), &len,
                             SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) return; // gone again before we took it
    NoDelay(fd);
    console_.Fd = fd;
    consoleRelayed_ = true;
    Note(Side::Console, Event::Connect,
         Describe({ntohl(peer.sin_addr.s_addr), ntohs(peer.sin_port)}));

    const int v = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (v < 0) {
        ResetBoth(vehicleEnd_, errno);
        return;
    }
    vehicleEnd_.Fd = v;
    NoDelay(v);
    const sockaddr_in a = ToSockaddr(vehicle_);
    if (::connect(v, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0) {
        Connected();
    } else if (errno == EINPROGRESS) {
        connecting_ = true;
        connectDeadline_ = Clock::now() + std::chrono::milliseconds(connectTimeoutMs_);
    } else {
        ResetBoth(vehicleEnd_, errno);
    }
}

void Relay::Connected() {
    connecting_ = false;
    vehicleUp_ = true;
    Note(Side::Vehicle, Event::Connect, Describe(vehicle_));
}

int Relay::Flush(End& to) {
    while (to.Waiting() > 0) {
        const ssize_t n =
            ::send(to.Fd, to.Out.data() + to.Sent, to.Waiting(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0) {
            if (errno == EINTR) continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) break;
            return errno;
        }
        to.Sent += static_cast<std::size_t>(n);
    }
    if (to.Waiting() == 0) {
        to.Out.clear();
        to.Sent = 0;
        if (to.ShutPending && !to.Shut) {
            ::shutdown(to.Fd, SHUT_WR);
            to.Shut = true;
        }
    } else if (to.Sent > kReadSize && to.Sent * 2 > to.Out.size()) {
        to.Out.erase(0, to.Sent);
        to.Sent = 0;
    }
    return 0;
}

void Relay::Read(End& from, End& to) {
    const ssize_t n = ::recv(from.Fd, buffer_.data(), buffer_.size(), 0);
    if (n > 0) {
        read_ = true;
        const std::string_view chunk(buffer_.data(), static_cast<std::size_t>(n));
        const double t = Now();
        to.Out.append(chunk);
        // The bytes go on first; looking at them can wait.
        const int error = Flush(to);
        from.Tap.Feed(chunk, t, batch_);
        if (error != 0) ResetBoth(to, error);
        return;
    }
    if (n == 0) {
        from.ReadDone = true;
        from.Tap.Finish(Now(), batch_);
        Note(from.Who, Event::Close, {});
        to.ShutPending = true;
        if (const int error = Flush(to); error != 0) ResetBoth(to, error);
        return;
    }
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return;
    ResetBoth(from, errno);
}

void Relay::ResetBoth(End& culprit, int error) {
    End& other = &culprit == &console_ ? vehicleEnd_ : console_;
    culprit.Tap.Finish(Now(), batch_);
    std::string note = std::strerror(error);
    if (culprit.Who == Side::Vehicle && !vehicleUp_)
        note = "cannot connect to " + Describe(vehicle_) + ": " + note;
    Note(culprit.Who, Event::Reset, std::move(note));
    // What came before the reset still goes on, as far as the other side takes it at once.
    if (other.Fd >= 0 && vehicleUp_) Flush(other);
    if (other.Fd >= 0) CloseWithReset(other.Fd);
    if (culprit.Fd >= 0) ::close(culprit.Fd);
    other.Fd = culprit.Fd = -1;
    EndSession();
}

void Relay::EndSession() {
    for (End* e : {&console_, &vehicleEnd_}) {
        if (e->Fd >= 0) ::close(e->Fd);
        e->Fd = -1;
        e->Out.clear();
        e->Sent = 0;
        e->ReadDone = e->ShutPending = e->Shut = false;
        e->Tap.Finish(Now(), batch_);
    }
    connecting_ = vehicleUp_ = false;
    consoleRelayed_ = false;
}

void Relay::Run() {
    // Sleeps of a few microseconds, not the default 50 of slack.
    ::prctl(PR_SET_TIMERSLACK, 1000UL, 0UL, 0UL, 0UL);
    auto lastRead = Clock::now();
    double meanGap = 1e-3; // seconds between reads, smoothed
    while (!stop_) {
        pollfd fds[3];
        nfds_t count = 0;
        fds[count++] = pollfd{wake_[0], POLLIN, 0};
        int timeout =
            wake_[0] >= 0 ? -1 : 200; // without a wake-up pipe, look at stop_ now and then
        const bool session = console_.Fd >= 0;
        if (!session) {
            fds[count++] = pollfd{listener_, POLLIN, 0};
        } else if (connecting_) {
            // Nothing is read from the console before the vehicle answers; a reset still shows.
            fds[count++] = pollfd{console_.Fd, 0, 0};
            fds[count++] = pollfd{vehicleEnd_.Fd, POLLOUT, 0};
            const auto left =
                std::chrono::ceil<std::chrono::milliseconds>(connectDeadline_ - Clock::now());
            timeout = static_cast<int>(std::max<long long>(0, left.count()));
        } else {
            for (End* e : {&console_, &vehicleEnd_}) {
                const End& other = e == &console_ ? vehicleEnd_ : console_;
                short events = 0;
                if (!e->ReadDone && other.Waiting() < kMaxWaiting) events |= POLLIN;
                if (e->Waiting() > 0) events |= POLLOUT;
                // Done both ways: it would only keep reporting its hang-up.
                const bool finished = e->ReadDone && e->Shut;
                fds[count++] = pollfd{finished ? -1 : e->Fd, events, 0};
            }
        }
        const int ready = ::poll(fds, count, timeout);
        if (ready < 0 && errno != EINTR) break;
        if (stop_) break;
        if (ready == 0 && connecting_) {
            ResetBoth(vehicleEnd_, ETIMEDOUT);
        } else if (ready > 0 && !session) {
            if (fds[1].revents & POLLIN) Accept();
        } else if (ready > 0 && connecting_) {
            if (fds[1].revents & (POLLERR | POLLHUP)) {
                ResetBoth(console_, PendingError(console_.Fd));
            } else if (fds[2].revents & (POLLOUT | POLLERR | POLLHUP)) {
                if (const int e = PendingError(vehicleEnd_.Fd); e != 0) {
                    ResetBoth(vehicleEnd_, e);
                } else {
                    Connected();
                }
            }
        } else if (ready > 0) {
            End* ends[2] = {&console_, &vehicleEnd_};
            for (int i = 0; i < 2 && console_.Fd >= 0; ++i) {
                End& e = *ends[i];
                const short re = fds[1 + i].revents;
                if (re & POLLOUT) {
                    if (const int error = Flush(e); error != 0) {
                        ResetBoth(e, error);
                        break;
                    }
                }
                if (!(re & (POLLIN | POLLHUP | POLLERR))) continue;
                if (!e.ReadDone) {
                    Read(e, *ends[1 - i]);
                } else if (const int error = PendingError(e.Fd);
                           error != 0 || (re & (POLLERR | POLLHUP))) {
                    // It closed its side before; now it has gone altogether.
                    ResetBoth(e, error != 0 ? error : ECONNRESET);
                }
            }
            if (console_.Fd >= 0 && console_.ReadDone && vehicleEnd_.ReadDone &&
                console_.Waiting() == 0 && vehicleEnd_.Waiting() == 0)
                EndSession();
            if (read_) {
                read_ = false;
                const auto now = Clock::now();
                const double gap = std::chrono::duration<double>(now - lastRead).count();
                lastRead = now;
                meanGap = 0.875 * meanGap + 0.125 * std::min(gap, 1e-3);
                if (meanGap < kDense && console_.Fd >= 0) {
                    if (!batch_.empty()) {
                        sink_(batch_);
                        batch_.clear();
                    }
                    std::this_thread::sleep_for(kGather);
                }
            }
        }
        if (!batch_.empty()) {
            sink_(batch_);
            batch_.clear();
        }
    }
    EndSession();
    if (!batch_.empty()) sink_(batch_);
    batch_.clear();
}

} // namespace poise::scope
