#pragma once
// The TCP client component of the window: one blocking connection, its input buffer and the
// line read the framing relies on.
#include "link/LineReader.h"
#include "link/SendQueue.h"
#include "platform/Socket.h"
#include "platform/Text.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

namespace poise {

class TIdTCPClient {
  public:
    // The name lookup for hosts that are neither "localhost" nor a dotted quad: the first IPv4
    // address in host order, or nothing. Replaceable so that a failed lookup can be tested.
    using Resolver = std::function<std::optional<std::uint32_t>(const Text& host)>;

    // The platform gives up an unanswered connect after about this long.
    static constexpr int kDefaultConnectTimeoutMs = 21000;
    // A vehicle that has had no room for the waiting bytes for this long has stopped reading.
    static constexpr std::chrono::milliseconds kWriteStall{2000};
    // Bytes on their way and nothing acknowledged for this long: the link is as good as gone,
    // however long the system would go on retransmitting.
    static constexpr std::chrono::milliseconds kAckStall{net::kUnacknowledgedLimitMs};
    // The longest a close waits for the vehicle to take what was sent and to close its side.
    static constexpr std::chrono::milliseconds kCloseDrain{500};

    TIdTCPClient();
    ~TIdTCPClient();
    TIdTCPClient(const TIdTCPClient&) = delete;
    TIdTCPClient& operator=(const TIdTCPClient&) = delete;

    Text Host;
    std::int32_t Port = 0; // only the low 16 bits reach the socket

    // One attempt; empties the input buffer first. Raises on any failure, with no socket left.
    void Connect();
    bool Connected() const noexcept { return socket_ != net::kNoSocket || source_ != nullptr; }
    // Orderly, as the vehicle sees it: what is waiting goes out, sending is shut down, and input
    // is read and dropped until the vehicle has taken everything or closed its side (so that
    // the system's close does not turn into a reset), within kCloseDrain. Never raises.
    void Disconnect() noexcept;
    // Queues the bytes and hands the system what may go now; never blocks. EIdSocketError
    // closes the connection and is raised.
    void Write(std::string_view bytes, SendKind kind = SendKind::Ordered);
    // Hands waiting bytes to the system: a new frame only once the vehicle has acknowledged
    // everything handed before (a stop at once), so that a stop pressed later finds next to
    // nothing ahead of it where it can no longer overtake. Raises the timed-out socket error,
    // closing the connection, when the vehicle has had no room for the waiting bytes for the
    // write stall (kWriteStall unless set), or has acknowledged nothing for kAckStall while bytes
    // wait. Where the system does not tell what it holds, it gets what it takes, and the write
    // stall counts from the last bytes it took.
    void Flush();
    bool HasQueued() const noexcept { return !output_.Empty(); }
    // Frames wait here, or bytes handed over were not yet acknowledged at the last look: the
    // link needs Flush now and then.
    bool Sending() const noexcept { return !output_.Empty() || unacknowledged_ > 0; }
    std::size_t QueuedBytes() const noexcept { return output_.Bytes(); }
    // One line without its terminator; empty and ReadLnTimedOut() when none came in time.
    Text ReadLn(char terminator = '\n', int waitMs = 5);
    // The same, the line left in the input buffer: valid until the next read or connect.
    std::string_view ReadLnInPlace(char terminator = '\n', int waitMs = 5) {
        std::string_view line;
        if (Connected() && input_.TakeBuffered(terminator, line)) {
            timedOut_ = false;
            return line;
        }
        return ReadLnWaiting(terminator, waitMs);
    }
    bool ReadLnTimedOut() const noexcept { return timedOut_; }
    // The next input byte already buffered, or -1: a look that never touches the socket.
    int PeekBuffered() const noexcept { return input_.PeekBuffered(); }

    net::SocketHandle Handle() const noexcept { return socket_; }
    // What a window may wait on instead of ticking a silent link: the socket while the link is
    // quiet (connected over a socket, nothing buffered, nothing waiting to go out, so a read
    // finds nothing until the socket turns readable), else none (a tick has work to do, or
    // there is no socket to wait for).
    net::SocketHandle WaitSocket() const noexcept {
        return socket_ != net::kNoSocket && !input_.HasPartial() && !Sending() ? socket_
                                                                               : net::kNoSocket;
    }
    std::uint64_t BytesReceived() const noexcept { return input_.Received(); }

    void SetResolver(Resolver resolver) { resolver_ = std::move(resolver); }
    void SetConnectTimeoutMs(int ms) { connectTimeoutMs_ = ms; }
    // Called between the short waits of a connect, so that the window answers meanwhile; false
    // gives the attempt up at once.
    void SetWaitingHook(net::WaitingHook waiting) { waiting_ = std::move(waiting); }
    void SetWriteStall(std::chrono::milliseconds stall) { writeStall_ = stall; }
    // Fuzzing and benchmarks: a connection over `source` instead of a socket, read like one
    // until its close, an error or Disconnect. Writes go nowhere.
    void ConnectTo(std::unique_ptr<ByteSource> source);

    // "localhost" in any case and four dot-separated whole numbers 0 to 255; nothing else.
    static std::optional<std::uint32_t> ParseAddress(std::string_view host);

  private:
    class SocketSource;
    std::string_view ReadLnWaiting(char terminator, int waitMs);
    void CloseSocket() noexcept;
    void CloseOrderly() noexcept;
    // Hands the system as much of the queue as it takes now, or, `paced`, as much as may go
    // (see Flush); the bytes it took.
    std::size_t HandOver(bool paced);
    // The next bytes may go as soon as the system has room for them.
    bool MayHandOver() const noexcept;
    // Takes in what the system reports of the bytes handed to it.
    void Track(const net::SendBacklog& backlog, std::chrono::steady_clock::time_point now);
    [[noreturn]] void FailAndClose(const std::exception_ptr& error);

    net::SocketHandle socket_ = net::kNoSocket;
    std::unique_ptr<ByteSource> source_;
    LineReader input_;
    SendQueue output_;
    std::chrono::steady_clock::time_point lastProgress_{};
    // What went to the system on this connection and what of it the vehicle acknowledged.
    std::uint64_t handed_ = 0, acknowledged_ = 0;
    std::size_t unacknowledged_ = 0; // at the last look, plus what was handed over since
    bool paced_ = false;             // the system tells what it holds
    bool windowClosed_ = false;
    std::chrono::steady_clock::time_point lastAcknowledged_{}, windowClosedSince_{};
    bool timedOut_ = false;
    Resolver resolver_;
    int connectTimeoutMs_ = kDefaultConnectTimeoutMs;
    net::WaitingHook waiting_;
    std::chrono::milliseconds writeStall_ = kWriteStall;
};

} // namespace poise
