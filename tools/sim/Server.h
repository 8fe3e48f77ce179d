#pragma once
// The simulator's TCP side: one listening socket on loopback (unless told otherwise), one console
// at a time (a new one takes over at once), and a single-threaded poll loop that keeps the
// vehicle's model in step with the clock, sends what it has to say and takes what the console
// sends.
#include "Options.h"
#include "Vehicle.h"
#include "platform/Exceptions.h"
#include "platform/Socket.h"

#include <chrono>
#include <csignal>
#include <cstdint>
#include <deque>
#include <fstream>
#include <ostream>
#include <random>
#include <string>

namespace poise::sim {

// Shared by the simulated vehicle and the replay.
inline constexpr std::size_t kMaxLine = 65536; // a longer received line is skipped whole
// How long an orderly close waits for the console's own close.
inline constexpr std::chrono::seconds kDrainTime{2};
// A stop (a signal, or Ctrl+C on Windows) does not end the wait, so the loops look this often.
inline constexpr std::chrono::milliseconds kStopCheck{100};

// The system's text of a socket error, without its number.
std::string Reason(const EIdSocketError& e);
// Opens the listening socket the options name and says so on `out` ("listening on ADDR:PORT");
// on failure an exit code other than kExitOk, with the reason on `err`.
int OpenListener(const Options& options, net::SocketHandle& listener, std::ostream& out,
                 std::ostream& err);

// The next waiting console, its sends not held back, and in `peer` where it connects from;
// kNoSocket when none is waiting (or it went again before it was taken).
net::SocketHandle AcceptConsole(net::SocketHandle listener, std::string& peer);

class Server {
  public:
    using Clock = std::chrono::steady_clock;

    Server(Options options, std::ostream& out, std::ostream& err);
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // Opens the log and the listening socket; an exit code other than kExitOk on failure.
    int Open();
    // Serves until `stop` turns non-zero; the exit code.
    int Run(const volatile std::sig_atomic_t& stop);

  private:
    struct Chunk {
        std::string Bytes;
        int GapMs = 0;  // pause after the chunk before it
        int Frames = 0; // frames that end with this chunk
    };
    enum class Link { None, Open, Draining };

    void Accept();
    void Advance(Clock::time_point now);
    void Receive(Clock::time_point now);
    void Handle(std::string_view line);
    void QueueText(const Text& text);
    void QueueParameters();
    bool Flush(Clock::time_point now);
    void Drop(const char* why);
    // A failed receive or send: the console reset the connection, or something else broke.
    void DropFailed(const EIdSocketError& e, const char* what);
    void Log(const std::string& line);
    int TimeoutMs(Clock::time_point now) const;

    Options options_;
    std::ostream& out_;
    std::ostream& err_;
    std::ofstream log_;
    Vehicle vehicle_;
    std::mt19937 faultRng_;

    net::SocketHandle listener_ = net::kNoSocket;
    net::SocketHandle conn_ = net::kNoSocket;
    Link link_ = Link::None;
    std::string peer_;
    std::string input_;
    bool dropping_ = false; // within a line too long to keep
    std::size_t droppedBytes_ = 0;

    Clock::time_point modelStart_;
    long long steps_ = 0;

    std::deque<Chunk> queue_;
    std::size_t sentOfFront_ = 0, queuedBytes_ = 0;
    bool blocked_ = false; // the socket took less than it was given
    Clock::time_point lastChunkDone_;
    long framesQueued_ = 0, framesSent_ = 0;

    Clock::time_point connectedAt_, nextTelemetry_, drainUntil_;
    Clock::time_point lastParameters_;
    bool parametersDue_ = false;
    long rounds_ = 0, unknownSent_ = 0;
    double floodSent_ = 0;

    long received_ = 0, badChecksums_ = 0, malformed_ = 0, dropped_ = 0;
};

} // namespace poise::sim
