#pragma once
// The scope's place on the link: it listens for one console at a time, connects to the vehicle
// for each, and passes every byte through unchanged in both directions on a thread of its own.
// A side's orderly close reaches the other side as an orderly close (after every byte before
// it), a reset as a reset. What passes is also cut into records for the charts and the file.
#include "LineTap.h"
#include "Recording.h"
#include "platform/Socket.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace poise::scope {

using net::Describe;
using net::Endpoint;

class Relay {
  public:
    using Clock = std::chrono::steady_clock;
    // Gets the records of one round of the relay's loop, in order, on the relay's thread.
    using Sink = std::function<void(std::vector<Record>& batch)>;

    Relay(Endpoint vehicle, Endpoint listen, Clock::time_point start, Sink sink);
    ~Relay();
    Relay(const Relay&) = delete;
    Relay& operator=(const Relay&) = delete;

    // Binds and listens; the error when it cannot (`inUse` tells a port already taken).
    std::string Listen(bool& inUse);
    // Where it listens, once listening (the port the system picked for port 0).
    Endpoint Listening() const { return listen_; }

    void Start();
    // Ends the thread; open connections are closed.
    void Stop();

    // Whether a console is connected through the relay now (any thread).
    bool ConsoleRelayed() const { return consoleRelayed_; }

    // A connect to the vehicle that takes longer than this fails, and resets the console.
    void SetConnectTimeoutMs(int ms) { connectTimeoutMs_ = ms; }

  private:
    struct End {
        explicit End(Side side) : Who(side), Tap(side) {}
        Side Who;
        int Fd = -1;
        LineTap Tap;           // what this end sends
        std::string Out;       // what waits to be written to this end
        std::size_t Sent = 0;  // of Out
        bool ReadDone = false; // it closed its sending side
        bool ShutPending = false, Shut = false;
        std::size_t Waiting() const { return Out.size() - Sent; }
    };

    void Run();
    void Accept();
    void Connected();
    void Read(End& from, End& to);
    // Writes what waits for `to`; 0, or the error that ended the connection.
    int Flush(End& to);
    void ResetBoth(End& culprit, int error);
    void EndSession();
    void Note(Side side, Event what, std::string note);
    double Now() const;

    Endpoint vehicle_, listen_;
    Clock::time_point start_;
    Sink sink_;
    int connectTimeoutMs_ = 10000;

    int listener_ = -1;
    int wake_[2] = {-1, -1};
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> consoleRelayed_{false};

    End console_{Side::Console}, vehicleEnd_{Side::Vehicle};
    bool connecting_ = false, vehicleUp_ = false;
    bool read_ = false; // bytes came in this round
    Clock::time_point connectDeadline_;
    std::vector<Record> batch_;
    std::vector<char> buffer_;
};

} // namespace poise::scope
