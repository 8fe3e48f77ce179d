#include "Relay.h"

#include "platform/Exceptions.h"

#include <algorithm>

namespace poise::scope {

// In RelayPosix.cpp: sleeps of a few microseconds for the calling thread, not the system's
// default slack, and the thread's name; and a turn for other threads while spinning.
void PrepareRelayThread();
void YieldProcessor();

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
// Reads closer than kBusy on average: between them the relay waits on the processor, up to
// kSpin after the last, rather than asleep, since waking a sleeping thread costs about as much
// as the gap and every line would carry that cost on top of its own trip.
constexpr double kBusy = 25e-6;
constexpr auto kSpin = std::chrono::microseconds(100);

// A socket error as a note: its text without the closing full stop.
std::string Plain(int error) {
    std::string text = net::ErrorText(error);
    if (!text.empty() && text.back() == '.') text.pop_back();
    return text;
}

// A socket call whose failure shows in the next step anyway (a lost connection in its next wait).
template <class F> void Quietly(F&& f) {
    try {
        f();
    } catch (const EIdSocketError&) {
    }
}

// After a failed or lost vehicle connection, the next attempt waits this long.
constexpr std::chrono::milliseconds kRetry{200};

// The port held without listening, or kNoSocket when it cannot be had.
net::SocketHandle BoundSocket(const Endpoint& at) {
    try {
        return net::Bind(at);
    } catch (const EIdSocketError&) {
        return net::kNoSocket;
    }
}

} // namespace

Relay::Relay(Endpoint vehicle, Endpoint listen, Clock::time_point start, Sink sink)
    : vehicle_(vehicle), listen_(listen), start_(start), sink_(std::move(sink)),
      buffer_(kReadSize) {}

Relay::~Relay() {
    Stop();
    net::Close(listener_);
}

std::string Relay::Listen(bool& inUse) {
    inUse = false;
    try {
        listener_ = net::Bind(listen_);
        listen_.Port = net::LocalEndpoint(listener_).Port;
    } catch (const EIdSocketError& e) {
        inUse = e.LastError() == net::kAddressInUse;
        if (inUse) return Describe(listen_) + " is already in use";
        return "cannot listen on " + Describe(listen_) + ": " + Plain(e.LastError());
    }
    return {};
}

void Relay::Start(std::chrono::milliseconds settle) {
    if (thread_.joinable() || listener_ == net::kNoSocket) return;
    try {
        wake_ = net::OpenWakePair();
    } catch (const EIdSocketError&) {
        wake_ = {};
    }
    stop_ = false;
    settled_ = false;
    thread_ = std::thread([this] { Run(); });
    std::unique_lock lock(settleMutex_);
    settledCv_.wait_for(lock, settle, [this] { return settled_; });
}

void Relay::Stop() {
    if (!thread_.joinable()) return;
    stop_ = true;
    if (wake_.Writer != net::kNoSocket) Quietly([this] { net::TrySend(wake_.Writer, "", 1); });
    thread_.join();
    net::Close(wake_.Reader);
    net::Close(wake_.Writer);
    wake_ = {};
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
        net::Close(listener_);
        accepting_ = false;
        listener_ = BoundSocket(listen_);
        return;
    }
    if (listener_ == net::kNoSocket) listener_ = BoundSocket(listen_);
    // Taken meanwhile: tried again while the vehicle stays up.
    if (listener_ == net::kNoSocket) return;
    // No backlog: a second console's handshake is not completed behind the first one's.
    Quietly([this] {
        net::StartListening(listener_, 0);
        accepting_ = true;
    });
}

void Relay::ConnectVehicle() {
    bool connected = false;
    try {
        vehicleEnd_.Sock = net::OpenStream();
        Quietly([this] { net::SetNoDelay(vehicleEnd_.Sock); });
        connected = net::BeginConnect(vehicleEnd_.Sock, vehicle_);
    } catch (const EIdSocketError&) {
        return VehicleFailed();
    }
    if (connected) return VehicleUp();
    connecting_ = true;
    connectDeadline_ = Clock::now() + std::chrono::milliseconds(connectTimeoutMs_);
}

void Relay::VehicleFailed() {
    net::Close(vehicleEnd_.Sock);
    vehicleEnd_.Sock = net::kNoSocket;
    connecting_ = vehicleUp_ = false;
    SetAccepting(false);
    retryAt_ = Clock::now() + kRetry;
    Settle();
}

void Relay::VehicleUp() {
    // A connect to a free local port can meet itself; nothing is listening there.
    if (net::ConnectedToItself(vehicleEnd_.Sock)) return VehicleFailed();
    connecting_ = false;
    vehicleUp_ = true;
    SetAccepting(true);
    Settle();
}

void Relay::Settle() {
    std::lock_guard lock(settleMutex_);
    settled_ = true;
    settledCv_.notify_all();
}

void Relay::Accept() {
    net::SocketHandle s = net::kNoSocket;
    Quietly([&] { s = net::Accept(listener_); });
    if (s == net::kNoSocket) return; // gone again before we took it
    // One console at a time: the next one's connect fails while this one is relayed. (One that
    // completes its handshake in the instant between the accept and this close is reset.)
    SetAccepting(false);
    Quietly([s] { net::SetNoDelay(s); });
    Endpoint peer;
    Quietly([&] { peer = net::RemoteEndpoint(s); });
    console_.Sock = s;
    relayed_ = true;
    Note(Side::Console, Event::Connect, Describe(peer));
    Note(Side::Vehicle, Event::Connect, Describe(vehicle_));
}

int Relay::Flush(End& to) {
    while (to.Waiting() > 0) {
        std::size_t n = 0;
        try {
            n = net::TrySend(to.Sock, to.Out.data() + to.Sent, to.Waiting());
        } catch (const EIdSocketError& e) {
            return e.LastError();
        }
        if (n == 0) break;
        to.Sent += n;
    }
    if (to.Waiting() == 0) {
        to.Out.clear();
        to.Sent = 0;
        if (to.ShutPending && !to.Shut) {
            net::ShutdownSend(to.Sock);
            to.Shut = true;
        }
    } else if (to.Sent > kReadSize && to.Sent * 2 > to.Out.size()) {
        to.Out.erase(0, to.Sent);
        to.Sent = 0;
    }
    return 0;
}

void Relay::Read(End& from, End& to) {
    std::optional<std::size_t> got;
    try {
        got = net::TryReceive(from.Sock, buffer_.data(), buffer_.size());
    } catch (const EIdSocketError& e) {
        return ResetBoth(from, e.LastError());
    }
    if (!got) return;
    const std::size_t n = *got;
    if (n > 0) {
        const std::string_view chunk(buffer_.data(), n);
        linesRead_ += std::max<std::size_t>(1, std::count(chunk.begin(), chunk.end(), '\n'));
        const double t = Now();
        to.Out.append(chunk);
        // The bytes go on first; looking at them can wait.
        const int error = Flush(to);
        from.Tap.Feed(chunk, t, batch_);
        if (error != 0) ResetBoth(to, error);
        return;
    }
    from.ReadDone = true;
    from.Tap.Finish(Now(), batch_);
    Note(from.Who, Event::Close, {});
    to.ShutPending = true;
    if (const int error = Flush(to); error != 0) ResetBoth(to, error);
}

void Relay::ResetBoth(End& culprit, int error) {
    End& other = &culprit == &console_ ? vehicleEnd_ : console_;
    culprit.Tap.Finish(Now(), batch_);
    Note(culprit.Who, Event::Reset, Plain(error));
    // What came before the reset still goes on, as far as the other side takes it at once.
    if (other.Sock != net::kNoSocket && vehicleUp_) Flush(other);
    net::Abort(other.Sock);
    net::Close(culprit.Sock);
    other.Sock = culprit.Sock = net::kNoSocket;
    EndSession();
}

void Relay::EndSession() {
    for (End* e : {&console_, &vehicleEnd_}) {
        net::Close(e->Sock);
        e->Sock = net::kNoSocket;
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
    PrepareRelayThread();
    auto lastRead = Clock::now();
    double meanGap = 1e-3; // seconds between lines, smoothed
    while (!stop_) {
        net::Watch watches[3];
        std::size_t count = 0;
        watches[count++] = net::Watch{wake_.Reader, net::Watch::Read};
        // Without a wake-up, look at stop_ now and then.
        int timeout = wake_.Reader != net::kNoSocket ? -1 : 200;
        const bool session = console_.Sock != net::kNoSocket;
        bool spinning = false;
        if (!session) {
            timeout = Idle(watches, count, timeout);
        } else {
            spinning = meanGap < kBusy && Clock::now() - lastRead < kSpin;
            if (spinning) timeout = 0;
            for (End* e : {&console_, &vehicleEnd_}) {
                const End& other = e == &console_ ? vehicleEnd_ : console_;
                unsigned events = 0;
                if (!e->ReadDone && other.Waiting() < kMaxWaiting) events |= net::Watch::Read;
                if (e->Waiting() > 0) events |= net::Watch::Write;
                // Done both ways: it would only keep reporting its hang-up.
                const bool finished = e->ReadDone && e->Shut;
                watches[count++] = net::Watch{finished ? net::kNoSocket : e->Sock, events};
            }
        }
        int ready = 0;
        try {
            ready = net::Wait(watches, count, timeout);
        } catch (const EIdSocketError&) {
            break;
        }
        if (stop_) break;
        if (spinning && ready == 0) {
            YieldProcessor();
            continue;
        }
        if (!session) {
            Idled(watches, ready);
        } else if (ready > 0) {
            End* ends[2] = {&console_, &vehicleEnd_};
            for (int i = 0; i < 2 && console_.Sock != net::kNoSocket; ++i) {
                End& e = *ends[i];
                const unsigned found = watches[1 + i].Found;
                if (found & net::Watch::Write) {
                    if (const int error = Flush(e); error != 0) {
                        ResetBoth(e, error);
                        break;
                    }
                }
                if (!(found & (net::Watch::Read | net::Watch::Failed))) continue;
                if (!e.ReadDone) {
                    Read(e, *ends[1 - i]);
                } else if (const int error = net::PendingError(e.Sock);
                           error != 0 || (found & net::Watch::Failed)) {
                    // It closed its side before; now it has gone altogether.
                    ResetBoth(e, error != 0 ? error : net::kConnectionReset);
                }
            }
            if (console_.Sock != net::kNoSocket && console_.ReadDone && vehicleEnd_.ReadDone &&
                console_.Waiting() == 0 && vehicleEnd_.Waiting() == 0)
                EndSession();
            if (linesRead_ > 0) {
                // Per line, not per read: lines gathered in one read came that much closer.
                const auto now = Clock::now();
                const double gap = std::chrono::duration<double>(now - lastRead).count() /
                                   static_cast<double>(linesRead_);
                linesRead_ = 0;
                lastRead = now;
                meanGap = 0.875 * meanGap + 0.125 * std::min(gap, 1e-3);
                if (meanGap < kDense && console_.Sock != net::kNoSocket) {
                    Deliver();
                    std::this_thread::sleep_for(kGather);
                }
            }
        }
        Deliver();
    }
    EndSession();
    SetAccepting(false);
    Deliver();
}

void Relay::Deliver() {
    if (batch_.empty()) return;
    sink_(batch_);
    batch_.clear();
}

int Relay::Idle(net::Watch* watches, std::size_t& count, int timeout) {
    if (vehicleEnd_.Sock == net::kNoSocket && Clock::now() >= retryAt_) ConnectVehicle();
    auto until = [&](Clock::time_point t) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(t - Clock::now());
        const int ms = static_cast<int>(std::max<long long>(0, left.count()));
        timeout = timeout < 0 ? ms : std::min(timeout, ms);
    };
    if (connecting_) {
        watches[count++] = net::Watch{vehicleEnd_.Sock, net::Watch::Write};
        until(connectDeadline_);
    } else if (vehicleUp_) {
        // Waiting for a console: what the vehicle sends waits for it unread, but a close shows,
        // and then no console is let in until the vehicle is back.
        watches[count++] = net::Watch{vehicleEnd_.Sock, net::Watch::PeerClosed};
        watches[count++] = net::Watch{accepting_ ? listener_ : net::kNoSocket, net::Watch::Read};
        if (!accepting_) until(Clock::now() + kRetry);
    } else {
        until(retryAt_);
    }
    return timeout;
}

void Relay::Idled(const net::Watch* watches, int ready) {
    if (connecting_) {
        if (ready > 0 && (watches[1].Found & (net::Watch::Write | net::Watch::Failed))) {
            if (net::PendingError(vehicleEnd_.Sock) != 0) {
                VehicleFailed();
            } else {
                VehicleUp();
            }
        } else if (Clock::now() >= connectDeadline_) {
            VehicleFailed();
        }
    } else if (vehicleUp_) {
        if (watches[1].Found & (net::Watch::PeerClosed | net::Watch::Failed)) {
            VehicleFailed();
        } else if (!accepting_) {
            SetAccepting(true);
        } else if (watches[2].Found & net::Watch::Read) {
            Accept();
        }
    }
}

} // namespace poise::scope
