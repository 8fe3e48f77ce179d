#include "link/IdTCPClient.h"

#include "platform/Exceptions.h"

#include <charconv>

namespace poise {

class TIdTCPClient::SocketSource final : public ByteSource {
  public:
    explicit SocketSource(net::SocketHandle s) : s_(s) {}
    bool WaitReadable(int ms) override { return net::WaitReadable(s_, ms); }
    std::size_t Receive(char* buffer, std::size_t capacity) override {
        return net::Receive(s_, buffer, capacity);
    }

  private:
    net::SocketHandle s_;
};

namespace {
std::optional<std::uint32_t> SystemResolver(const Text& host) {
    std::uint32_t address = 0;
    if (net::ResolveIPv4(host, address)) return address;
    return std::nullopt;
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 32);
        if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 32);
        if (x != y) return false;
    }
    return true;
}
} // namespace

TIdTCPClient::TIdTCPClient() : resolver_(SystemResolver) {}

TIdTCPClient::~TIdTCPClient() {
    Disconnect();
}

std::optional<std::uint32_t> TIdTCPClient::ParseAddress(std::string_view host) {
    if (EqualsIgnoringCase(host, "localhost")) return 0x7F000001u;
    std::uint32_t address = 0;
    for (int part = 0; part < 4; ++part) {
        if (part > 0) {
            if (host.empty() || host.front() != '.') return std::nullopt;
            host.remove_prefix(1);
        }
        if (host.empty() || host.front() < '0' || host.front() > '9') return std::nullopt;
        unsigned value = 0;
        auto [end, ec] = std::from_chars(host.data(), host.data() + host.size(), value);
        if (ec != std::errc() || value > 255) return std::nullopt;
        host.remove_prefix(static_cast<std::size_t>(end - host.data()));
        address = (address << 8) | value;
    }
    if (!host.empty()) return std::nullopt;
    return address;
}

void TIdTCPClient::Connect() {
    CloseSocket();
    input_.Clear();
    timedOut_ = false;
    std::optional<std::uint32_t> address = ParseAddress(Host);
    if (!address && resolver_) address = resolver_(Host);
    if (!address) throw EIdHostNotFound(Host);
    const net::SocketHandle s = net::OpenStream();
    try {
        net::Connect(s, *address, static_cast<std::uint16_t>(Port), connectTimeoutMs_);
    } catch (...) {
        net::Close(s);
        throw;
    }
    socket_ = s;
}

void TIdTCPClient::ConnectTo(std::unique_ptr<ByteSource> source) {
    CloseSocket();
    input_.Clear();
    timedOut_ = false;
    source_ = std::move(source);
}

void TIdTCPClient::CloseSocket() noexcept {
    net::Close(socket_);
    socket_ = net::kNoSocket;
    source_.reset();
}

void TIdTCPClient::Disconnect() noexcept {
    if (!Connected()) return;
    net::ShutdownSend(socket_);
    CloseSocket();
}

void TIdTCPClient::FailAndClose(const std::exception_ptr& error) {
    // A connection that failed once fails every later call: close it now, so the error is
    // reported once and a reconnect starts afresh.
    CloseSocket();
    std::rethrow_exception(error);
}

void TIdTCPClient::Write(std::string_view bytes) {
    if (!Connected()) throw EIdSocketError(10057, "Socket is not connected.");
    if (source_) return;
    try {
        net::SendAll(socket_, bytes.data(), bytes.size());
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
    SocketSource socketSource(socket_);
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
    // The peer closed: the socket goes at once. A partial line is lost without a word.
    CloseSocket();
    if (input_.HasPartial()) {
        timedOut_ = true;
        return {};
    }
    throw EIdConnClosedGracefully();
}

} // namespace poise
