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

// After a failed or lost vehicle connection, the next attempt waits this long.
constexpr std::chrono::milliseconds kRetry{200};

// A socket bound to `a` that holds the port without listening. It binds beside the connections
// still on the port, then forbids any other socket to bind there.
int BoundSocket(const sockaddr_in& a, int& error) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        error = errno;
        return -1;
    }
    int reuse = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0) {
        error = errno;
        ::close(fd);
        return -1;
    }
    reuse = 0;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
    return fd;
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
    int e = 0;
    sockaddr_in a = ToSockaddr(listen_);
    listener_ = BoundSocket(a, e);
    if (listener_ < 0) {
        inUse = e == EADDRINUSE;
        if (inUse) return Describe(listen_) + " is already in use";
        return "cannot listen on " + Describe(listen_) + ": " + std::strerror(e);
    }
    socklen_t len = sizeof a;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len);
    listen_.Port = ntohs(a.sin_port);
    return {};
}

void Relay::Start(std::chrono::milliseconds settle) {
    if (thread_.joinable() || listener_ < 0) return;
    if (::pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) wake_[0] = wake_[1] = -1;
    stop_ = false;
    settled_ = false;
    thread_ = std::thread([this] { Run(); });
    std::unique_lock lock(settleMutex_);
    settledCv_.wait_for(lock, settle, [this] { return settled_; });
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

void Relay::SetAccepting(bool on) {
    if (on == accepting_) return;
    if (!on) {
        // Closing is the one way to stop listening; a new socket keeps the port.
        ::close(listener_);
        accepting_ = false;
        int e = 0;
        listener_ = BoundSocket(ToSockaddr(listen_), e);
        return;
    }
    int e = 0;
    if (listener_ < 0) listener_ = BoundSocket(ToSockaddr(listen_), e);
    if (listener_ < 0) return; // taken meanwhile; tried again while the vehicle stays up
    const int reuse = 1;
    ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
    // No backlog: a second console's handshake is not completed behind the first one's.
    if (::listen(listener_, 0) == 0) accepting_ = true;
}

void Relay::ConnectVehicle() {
    const int v = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (v < 0) return VehicleFailed();
    vehicleEnd_.Fd = v;
    NoDelay(v);
    const sockaddr_in a = ToSockaddr(vehicle_);
    if (::connect(v, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0) {
        VehicleUp();
    } else if (errno == EINPROGRESS) {
        connecting_ = true;
        connectDeadline_ = Clock::now() + std::chrono::milliseconds(connectTimeoutMs_);
    } else {
        VehicleFailed();
    }
}

void Relay::VehicleFailed() {
    if (vehicleEnd_.Fd >= 0) ::close(vehicleEnd_.Fd);
    vehicleEnd_.Fd = -1;
    connecting_ = vehicleUp_ = false;
    SetAccepting(false);
    retryAt_ = Clock::now() + kRetry;
    std::lock_guard lock(settleMutex_);
    settled_ = true;
    settledCv_.notify_all();
}

void Relay::VehicleUp() {
    // A connect to a free local port can meet itself; nothing is listening there.
    if (net::ConnectedToItself(vehicleEnd_.Fd)) return VehicleFailed();
    connecting_ = false;
    vehicleUp_ = true;
    SetAccepting(true);
    std::lock_guard lock(settleMutex_);
    settled_ = true;
    settledCv_.notify_all();
}

void Relay::Accept() {
    sockaddr_in peer{};
    socklen_t len = sizeof peer;
    const int fd = ::accept4(listener_, reinterpret_cast<sockaddr*>(&peer), &len,
                             SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) return; // gone again before we took it
    // One console at a time: the next one's connect fails while this one is relayed. (One that
    // completes its handshake in the instant between the accept and this close is reset.)
    SetAccepting(false);
    NoDelay(fd);
    console_.Fd = fd;
    relayed_ = true;
    Note(Side::Console, Event::Connect,
         Describe({ntohl(peer.sin_addr.s_addr), ntohs(peer.sin_port)}));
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
    Note(culprit.Who, Event::Reset, std::strerror(error));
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
    relayed_ = false;
    // The next console gets a connection of its own, opened before it is let in.
    retryAt_ = Clock::now();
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
            timeout = Idle(fds, count, timeout);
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
        if (!session) {
            Idled(fds, ready);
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
    SetAccepting(false);
    if (!batch_.empty()) sink_(batch_);
    batch_.clear();
}

int Relay::Idle(pollfd* fds, nfds_t& count, int timeout) {
    if (vehicleEnd_.Fd < 0 && Clock::now() >= retryAt_) ConnectVehicle();
    auto until = [&](Clock::time_point t) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(t - Clock::now());
        const int ms = static_cast<int>(std::max<long long>(0, left.count()));
        timeout = timeout < 0 ? ms : std::min(timeout, ms);
    };
    if (connecting_) {
        fds[count++] = pollfd{vehicleEnd_.Fd, POLLOUT, 0};
        until(connectDeadline_);
    } else if (vehicleUp_) {
        // Waiting for a console: what the vehicle sends waits for it unread, but a close shows,
        // and then no console is let in until the vehicle is back.
        fds[count++] = pollfd{vehicleEnd_.Fd, POLLRDHUP, 0};
        fds[count++] = pollfd{accepting_ ? listener_ : -1, POLLIN, 0};
        if (!accepting_) until(Clock::now() + kRetry);
    } else {
        until(retryAt_);
    }
    return timeout;
}

void Relay::Idled(const pollfd* fds, int ready) {
    if (connecting_) {
        if (ready > 0 && (fds[1].revents & (POLLOUT | POLLERR | POLLHUP))) {
            if (PendingError(vehicleEnd_.Fd) != 0) {
                VehicleFailed();
            } else {
                VehicleUp();
            }
        } else if (Clock::now() >= connectDeadline_) {
            VehicleFailed();
        }
    } else if (vehicleUp_) {
        if (fds[1].revents & (POLLRDHUP | POLLHUP | POLLERR)) {
            VehicleFailed();
        } else if (!accepting_) {
            SetAccepting(true);
        } else if (fds[2].revents & POLLIN) {
            Accept();
        }
    }
}

} // namespace poise::scope
