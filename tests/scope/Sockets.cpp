/*
 * Owns one TCP socket per Stream and moves bytes over it with deadlines, so a test cannot hang on
 * a silent peer while reading. Connect and Accept produce the two ends, and a descriptor of -1
 * marks an empty stream. Ownership passes by move, and the destructor closes what is still held.
 * Send throws on failure, while the reads return what arrived before the end or the timeout.
 */
#include "Sockets.h"

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

#include <utility>

namespace poise::test {

namespace {

int Left(std::chrono::steady_clock::time_point deadline) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    // The result is clamped at 0 because poll takes a negative timeout as "wait for ever".
    return static_cast<int>(std::max<long long>(0, ms.count()));
}

} // namespace

Stream::~Stream() {
    if (fd_ >= 0) ::close(fd_);
}

// The source is left at -1, so its destructor does not close the descriptor a second time.
Stream::Stream(Stream&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

Stream& Stream::operator=(Stream&& other) noexcept {
    // Without this check a self-move would close the descriptor it is about to keep.
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

Stream Stream::Connect(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        if (fd >= 0) ::close(fd);
        throw std::runtime_error("cannot connect to 127.0.0.1:" + std::to_string(port));
    }
    return Stream(fd);
}

Stream Stream::Accept(int listener, std::chrono::milliseconds wait) {
    pollfd p{listener, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(wait.count())) != 1) return Stream();
    return Stream(::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC));
}

void Stream::Send(const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        // MSG_NOSIGNAL turns a write to a closed peer into an error return; a SIGPIPE would end
        // the whole test process. A send may take part of the data, so the loop resumes at done.
        const ssize_t n = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw std::runtime_error("send failed");
        done += static_cast<std::size_t>(n);
    }
}

void Stream::ShutdownSend() {
    ::shutdown(fd_, SHUT_WR);
}

void Stream::Reset() {
    // Linger on with a zero timeout makes close drop unsent data and send a reset in place of an
    // orderly end.
    const linger hard{1, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    ::close(fd_);
    fd_ = -1;
}

std::string Stream::Read(std::size_t count, std::chrono::milliseconds wait) {
    const auto deadline = std::chrono::steady_clock::now() + wait;
    std::string got;
    char buf[65536];
    while (got.size() < count) {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, Left(deadline)) != 1) break;
        // The request is capped at what is still missing, so bytes beyond count stay in the socket
        // for the next read.
        const ssize_t n = ::recv(fd_, buf, std::min(sizeof buf, count - got.size()), 0);
        if (n <= 0) break;
        got.append(buf, static_cast<std::size_t>(n));
    }
    return got;
}

std::string Stream::ReadToEnd(Ending& how, std::chrono::milliseconds wait) {
    const auto deadline = std::chrono::steady_clock::now() + wait;
    std::string got;
    char buf[65536];
    // Open is set first, so a timeout can return without touching how.
    how = Ending::Open;
    for (;;) {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, Left(deadline)) != 1) return got;
        const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
        if (n > 0) {
            got.append(buf, static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        // Zero bytes means the peer ended its side in order; an error other than EINTR is reported
        // as a reset.
        how = n == 0 ? Ending::Closed : Ending::Reset;
        return got;
    }
}

const char* ToString(Stream::Ending e) {
    switch (e) {
    case Stream::Ending::Open:
        return "still open";
    case Stream::Ending::Closed:
        return "closed in order";
    case Stream::Ending::Reset:
        return "reset";
    }
    return "?";
}

} // namespace poise::test
