#pragma once
// A vehicle stand-in on loopback: listens on an ephemeral port, accepts the console, writes
// scripted bytes and reads what the console sent. Every wait is bounded.
#include "platform/Socket.h"

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace poise::test {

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
    bool Connected() const { return conn_ != net::kNoSocket; }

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
    net::SocketHandle conn_ = net::kNoSocket;
    net::SocketHandle filler_ = net::kNoSocket;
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
