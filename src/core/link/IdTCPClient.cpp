#include "link/IdTCPClient.h"

#include "platform/Address.h"
#include "platform/Exceptions.h"

#include <algorithm>

namespace poise {

namespace {
using Clock = std::chrono::steady_clock;

std::optional<std::uint32_t> SystemResolver(const Text& host) {
    std::uint32_t address = 0;
    if (net::ResolveIPv4(host, address)) return address;
    return std::nullopt;
}

} // namespace

// The socket as the line read sees it. While frames wait to go out, a wait for input also
// hands them over as the socket takes them.
class TIdTCPClient::SocketSource final : public ByteSource {
  public:
    explicit SocketSource(TIdTCPClient& client) : client_(client), s_(client.socket_) {}
    bool WaitReadable(int ms) override {
        if (!client_.Sending()) return net::WaitReadable(s_, ms);
        const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
        for (;;) {
            // Room in the system wakes the wait; an acknowledgement does not, so while the next
            // frame waits for one the wait looks again every millisecond.
            const bool forRoom = client_.MayHandOver();
            const int wait = forRoom ? net::MsLeft(deadline) : std::min(net::MsLeft(deadline), 1);
            const net::Readiness r = net::Wait(s_, wait, forRoom);
            if (r.Readable) return true;
            if (client_.Sending()) client_.Flush();
            if (Clock::now() >= deadline) return false;
            if (!client_.Sending()) return net::WaitReadable(s_, net::MsLeft(deadline));
        }
    }
    std::size_t Receive(char* buffer, std::size_t capacity) override {
        return net::Receive(s_, buffer, capacity);
    }

  private:
    TIdTCPClient& client_;
    net::SocketHandle s_;
};

TIdTCPClient::TIdTCPClient() : resolver_(SystemResolver) {}

TIdTCPClient::~TIdTCPClient() {
    Disconnect();
}

std::optional<std::uint32_t> TIdTCPClient::ParseAddress(std::string_view host) {
    return ParseIPv4(host, LocalhostName::AnyCase);
}

void TIdTCPClient::Connect() {
    CloseSocket();
    input_.Clear();
    output_.Clear();
    timedOut_ = false;
    std::optional<std::uint32_t> address = ParseAddress(Host);
    if (!address && resolver_) address = resolver_(Host);
    if (!address) throw EIdHostNotFound(Host);
    const net::SocketHandle s = net::OpenStream();
    try {
        net::Connect(s, *address, static_cast<std::uint16_t>(Port), connectTimeoutMs_, waiting_);
        // A connect to a free local port can meet itself; nothing is listening there.
        if (net::ConnectedToItself(s)) throw EIdSocketError(10061, "Connection refused.");
        net::ConfigureLink(s);
    } catch (...) {
        net::Close(s);
        throw;
    }
    socket_ = s;
}

void TIdTCPClient::ConnectTo(std::unique_ptr<ByteSource> source) {
    CloseSocket();
    input_.Clear();
    output_.Clear();
    timedOut_ = false;
    source_ = std::move(source);
}

void TIdTCPClient::CloseSocket() noexcept {
    net::Close(socket_);
    socket_ = net::kNoSocket;
    source_.reset();
    output_.Clear();
    handed_ = acknowledged_ = 0;
    unacknowledged_ = 0;
    paced_ = windowClosed_ = false;
}

void TIdTCPClient::CloseOrderly() noexcept {
    if (socket_ == net::kNoSocket) return CloseSocket();
    const auto deadline = Clock::now() + kCloseDrain;
    char discard[4096];
    bool peerClosed = false;
    // Input left unread at the close would make the system reset the connection and throw
    // away what is still on its way to the vehicle: read it and drop it until then.
    auto drain = [&](int ms) {
        if (peerClosed || !net::WaitReadable(socket_, ms)) return;
        if (net::Receive(socket_, discard, sizeof discard) == 0) peerClosed = true;
    };
    try {
        while (!output_.Empty() && Clock::now() < deadline) {
            const net::Readiness r = net::Wait(socket_, net::MsLeft(deadline), true);
            if (r.Writable) HandOver(false);
            if (r.Readable) drain(0);
        }
        net::ShutdownSend(socket_);
        while (!peerClosed && Clock::now() < deadline) {
            const std::optional<std::size_t> unacknowledged = net::Unacknowledged(socket_);
            if (unacknowledged && *unacknowledged == 0) {
                // The vehicle has it all; take what is already here and go.
                while (!peerClosed && net::WaitReadable(socket_, 0))
                    drain(0);
                break;
            }
            drain(std::min(net::MsLeft(deadline), 2));
        }
    } catch (const Exception&) {
        // A failed connection has nothing left to deliver.
    }
    CloseSocket();
}

void TIdTCPClient::Disconnect() noexcept {
    if (!Connected()) return;
    CloseOrderly();
}

void TIdTCPClient::FailAndClose(const std::exception_ptr& error) {
    // A connection that failed once fails every later call: close it now, so the error is
    // reported once and a reconnect starts afresh.
    CloseSocket();
    std::rethrow_exception(error);
}

void TIdTCPClient::Write(std::string_view bytes, SendKind kind) {
    if (!Connected()) throw EIdSocketError(10057, "Socket is not connected.");
    if (source_) return;
    if (!Sending()) {
        lastProgress_ = lastAcknowledged_ = Clock::now();
        windowClosed_ = false;
    }
    output_.Push(Text(bytes), kind);
    Flush();
}

bool TIdTCPClient::MayHandOver() const noexcept {
    if (output_.Empty()) return false;
    // Nothing can overtake the rest of a frame begun, and nothing overtakes a stop.
    return !paced_ || unacknowledged_ == 0 || output_.FrontStarted() ||
           output_.FrontKind() == SendKind::Stop;
}

std::size_t TIdTCPClient::HandOver(bool paced) {
    // Many frames to a call: a system call for each small frame would cost more than the frame.
    char batch[net::kSendBufferBytes];
    std::size_t total = 0;
    while (!output_.Empty()) {
        std::size_t size = 0;
        if (!paced || unacknowledged_ == 0)
            size = output_.CopyFront(batch, sizeof batch);
        else if (output_.FrontStarted() || output_.FrontKind() == SendKind::Stop)
            // That frame alone: what follows it waits for the acknowledgement.
            size = output_.CopyFront(batch, std::min(sizeof batch, output_.FrontRest()));
        else
            break;
        const std::size_t n = net::TrySend(socket_, batch, size);
        output_.Consume(n);
        total += n;
        handed_ += n;
        unacknowledged_ += n;
        if (n < size) break;
    }
    return total;
}

void TIdTCPClient::Track(const net::SendBacklog& backlog, Clock::time_point now) {
    unacknowledged_ = backlog.Unacknowledged;
    const std::uint64_t acknowledged = handed_ - std::min<std::uint64_t>(handed_, unacknowledged_);
    if (acknowledged > acknowledged_) {
        acknowledged_ = acknowledged;
        lastAcknowledged_ = now;
    }
    // A closed window is the write stall's to judge; nothing waiting, nothing to judge.
    if (backlog.PeerWindowClosed) {
        if (!windowClosed_) windowClosedSince_ = now;
        lastAcknowledged_ = now;
    }
    windowClosed_ = backlog.PeerWindowClosed;
    if (output_.Empty() && unacknowledged_ == 0) {
        lastAcknowledged_ = now;
        windowClosed_ = false;
    }
}

void TIdTCPClient::Flush() {
    if (socket_ == net::kNoSocket || !Sending()) return;
    try {
        const auto now = Clock::now();
        const std::optional<net::SendBacklog> backlog = net::Backlog(socket_);
        paced_ = backlog.has_value();
        if (!paced_) {
            if (HandOver(false) > 0) lastProgress_ = now;
            unacknowledged_ = 0; // nothing to go by: only the queue counts
            if (!output_.Empty() && now - lastProgress_ >= writeStall_)
                throw EIdSocketError(10060, "Connection timed out.");
            return;
        }
        Track(*backlog, now);
        HandOver(true);
        if (windowClosed_ ? now - windowClosedSince_ >= writeStall_
                          : now - lastAcknowledged_ >= kAckStall)
            throw EIdSocketError(10060, "Connection timed out.");
    } catch (const EIdSocketError&) {
        FailAndClose(std::current_exception());
    }
}

Text TIdTCPClient::ReadLn(char terminator, int waitMs) {
    return Text(ReadLnInPlace(terminator, waitMs));
}

std::string_view TIdTCPClient::ReadLnWaiting(char terminator, int waitMs) {
    timedOut_ = false;
    std::string_view line;
    if (!Connected()) throw EIdSocketError(10057, "Socket is not connected.");
    SocketSource socketSource(*this);
    ByteSource& source = source_ ? *source_ : socketSource;
    LineReader::Status status;
    try {
        status = input_.ReadLn(source, terminator, waitMs, line);
    } catch (const EIdSocketError&) {
        FailAndClose(std::current_exception());
    }
    switch (status) {
    case LineReader::Status::Line:
        return line;
    case LineReader::Status::TimedOut:
        timedOut_ = true;
        return {};
    case LineReader::Status::Closed:
        break;
    }
    // The peer closed: the socket goes at once, after what waits for it has gone out. A partial
    // line is lost without a word.
    CloseOrderly();
    if (input_.HasPartial()) {
        timedOut_ = true;
        return {};
    }
    throw EIdConnClosedGracefully();
}

} // namespace poise
