#include "ScriptedPeer.h"

#include "LoopbackPeer.h"

#include <arpa/inet.h>
#include <cerrno>
#include <filesystem>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <stdexcept>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace poise::faults {

namespace {

bool Readable(int fd, std::chrono::milliseconds wait) {
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, static_cast<int>(wait.count())) > 0;
}

} // namespace

PeerConnection::~PeerConnection() {
    Close();
}

void PeerConnection::Close() {
    if (fd_ < 0) return;
    std::lock_guard lock(mutex_);
    shared_ = -1;
    ::close(fd_);
    fd_ = -1;
}

bool PeerConnection::Write(std::string_view bytes, std::size_t piece,
                           std::chrono::milliseconds gap) {
    if (piece == 0) piece = bytes.size();
    bool first = true;
    while (!bytes.empty()) {
        if (stop_) return false;
        if (!first && gap.count() > 0) std::this_thread::sleep_for(gap); // the scripted gap
        first = false;
        std::string_view part = bytes.substr(0, piece);
        bytes.remove_prefix(part.size());
        while (!part.empty()) {
            const ssize_t n = ::send(fd_, part.data(), part.size(), MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            part.remove_prefix(static_cast<std::size_t>(n));
        }
    }
    return true;
}

void PeerConnection::NoDelay() {
    const int on = 1;
    ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

bool PeerConnection::WaitSent(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        int unacked = 0;
        if (::ioctl(fd_, SIOCOUTQ, &unacked) != 0) return false;
        if (unacked == 0) return true;
        if (stop_ || std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(1ms); // polling a kernel counter; nothing to wait on
    }
}

bool PeerConnection::WaitConsoleClose(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    char buffer[4096];
    while (!stop_ && std::chrono::steady_clock::now() < deadline) {
        if (!Readable(fd_, 50ms)) continue;
        const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
        if (n == 0) return true;
        if (n < 0 && errno != EINTR) return false; // reset, not closed in order
    }
    return false;
}

void PeerConnection::CloseOrderly() {
    Close();
}

void PeerConnection::Reset() {
    if (fd_ < 0) return;
    const linger hard{1, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    Close();
}

ScriptedPeer::ScriptedPeer(Script script, int connections)
    : script_(std::move(script)), connections_(connections) {
    listener_ = test::ListenLoopback(64, port_);
    thread_ = std::thread([this] { Run(); });
}

ScriptedPeer::~ScriptedPeer() {
    {
        // A script blocked in a send or receive is woken by shutting its connection down.
        std::lock_guard lock(mutex_);
        stop_ = true;
        if (current_ >= 0) ::shutdown(current_, SHUT_RDWR);
    }
    thread_.join();
    ::close(listener_);
}

void ScriptedPeer::Run() {
    for (int i = 0; i < connections_ && !stop_; ++i) {
        while (!stop_ && !Readable(listener_, 50ms)) {
        }
        if (stop_) break;
        const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) break;
        ++accepted_;
        {
            std::lock_guard lock(mutex_);
            current_ = fd;
            if (stop_) ::shutdown(fd, SHUT_RDWR);
        }
        PeerConnection conn(fd, stop_, mutex_, current_);
        script_(conn, i);
    }
    std::lock_guard lock(mutex_);
    done_ = true;
    doneChanged_.notify_all();
}

bool ScriptedPeer::WaitDone(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    return doneChanged_.wait_for(lock, limit, [this] { return done_; });
}

int OpenFdCount() {
    int n = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
        ++n;
    return n;
}

} // namespace poise::faults
