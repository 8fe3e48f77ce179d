#pragma once
// A vehicle stand-in on loopback: listens on an ephemeral port, accepts the console, writes
// scripted bytes and reads what the console sent; and the plain stream it stands on, with the
// ways a connection can end. Every wait is bounded.
#include "platform/Socket.h"

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace poise::test {

// One end of a loopback connection: a half-close, a reset, and a read to the end that tells how
// it ended.
class Stream {
  public:
    enum class Ending { Open, Closed, Reset };

    explicit Stream(net::SocketHandle s = net::kNoSocket) : s_(s) {}
    ~Stream() { net::Close(s_); }
    Stream(Stream&& other) noexcept;
    Stream& operator=(Stream&& other) noexcept;

    // A connection to 127.0.0.1:`port`; throws when it cannot be made.
    static Stream Connect(int port);
    // The next connection on `listener`, or an empty stream when none comes in time.
    static Stream Accept(net::SocketHandle listener,
                         std::chrono::milliseconds wait = std::chrono::seconds(5));

    bool Valid() const { return s_ != net::kNoSocket; }
    net::SocketHandle Handle() const { return s_; }
    // Every byte, waiting for room as long as it takes; throws when the connection fails.
    void Send(std::string_view bytes);
    void ShutdownSend();
    // Closes with a reset (RST) instead of an orderly close.
    void Reset();

    // The next bytes (at most `most`) before `deadline`; empty when none came or the stream
    // ended or failed.
    std::string Some(std::size_t most, std::chrono::steady_clock::time_point deadline);
    // Reads until `count` bytes are in, the stream ends, or the wait runs out.
    std::string Read(std::size_t count, std::chrono::milliseconds wait = std::chrono::seconds(5));
    // Reads until the stream ends (or the wait runs out: Open).
    std::string ReadToEnd(Ending& how, std::chrono::milliseconds wait = std::chrono::seconds(10));
    // Nothing arrives within the wait.
    bool Quiet(std::chrono::milliseconds wait);

  private:
    net::SocketHandle s_;
};

const char* ToString(Stream::Ending e);

class LoopbackPeer {
  public:
    // Listens on 127.0.0.1 at a port the system picks (backlog as given). A receive buffer
    // size other than 0 makes the accepted connection a vehicle with little room for input.
    explicit LoopbackPeer(int backlog = 4, int receiveBuffer = 0);
    ~LoopbackPeer();
    LoopbackPeer(const LoopbackPeer&) = delete;
    LoopbackPeer& operator=(const LoopbackPeer&) = delete;

    int Port() const { return port_; }
    std::string PortText() const { return std::to_string(port_); }

    // Takes the next waiting connection; false when none came in time.
    bool Accept(std::chrono::milliseconds wait = std::chrono::seconds(5));
    bool Connected() const { return conn_.Valid(); }

    void Send(const std::string& bytes);
    // Sends the frame of `text`: text, checksum, LF.
    void SendFrame(const std::string& text);

    // Reads until `count` bytes have come in or the wait ends; returns what came.
    std::string Read(std::size_t count, std::chrono::milliseconds wait = std::chrono::seconds(5));
    // Reads until `marker` comes; returns the bytes before it, or nothing when it did not come in
    // time. A marker sent after an action shows that the action itself sent nothing, without a
    // timed wait.
    std::optional<std::string> TakeUntil(std::string_view marker,
                                         std::chrono::milliseconds wait = std::chrono::seconds(5));
    // True when the console closed its side (reads end of stream) within the wait.
    bool SeesOrderlyClose(std::chrono::milliseconds wait = std::chrono::seconds(5));
    // Everything until the console's end of the stream, and how it ended.
    struct Stream {
        std::string bytes;
        bool orderly = false; // the console closed its side; false for a reset or no end in time
    };
    Stream ReadToEnd(std::chrono::milliseconds wait = std::chrono::seconds(10));
    // Nothing arrives within the wait.
    bool Quiet(std::chrono::milliseconds wait = std::chrono::milliseconds(50));

    // A vehicle slow to answer: one connection of its own fills the waiting queue (make the peer
    // with backlog 0), so the system drops a connect's first packets and retries them after a
    // second or more. Accept takes that connection first; the attempt then gets in at the retry.
    void FillBacklog();

    void CloseOrderly();
    // Closes with a reset (RST) instead of an orderly close.
    void Reset();
    void StopListening();

  private:
    net::SocketHandle listener_ = net::kNoSocket;
    test::Stream conn_;
    test::Stream filler_;
    int port_ = 0;
    std::string pending_; // read past a marker, handed out first
};

// A listening socket on 127.0.0.1 at a port the system picks; throws when it cannot.
net::SocketHandle ListenLoopback(int backlog, int& port);
// Sends every byte, waiting for room as long as it takes; throws when the connection fails.
void SendAll(net::SocketHandle s, std::string_view bytes);

// A port on which nothing listens: bound once by the system, then released.
int UnusedPort();

} // namespace poise::test
