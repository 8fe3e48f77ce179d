#pragma once
// The scope's place on the link: it connects to the vehicle first and only then takes a console,
// one at a time, passing every byte through unchanged in both directions on a thread of its own.
// It listens only while the vehicle's connection is up and no console is relayed, so a console
// meets the vehicle's own answer: a failed connect while the vehicle cannot be reached or while
// another console is relayed, never a connection whose bytes wait for a vehicle.
// A side's orderly close reaches the other side as an orderly close (after every byte before
// it), a reset as a reset. What passes is also cut into records for the charts and the file.
#include "LineTap.h"
#include "Recording.h"
#include "platform/Socket.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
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

    // Takes the port; the error when it cannot (`inUse` tells a port already taken). Consoles
    // are let in once the vehicle's connection is up.
    std::string Listen(bool& inUse);
    // Where it listens, once listening (the port the system picked for port 0).
    Endpoint Listening() const { return listen_; }

    // Starts the thread, and waits up to `settle` for its first connect to the vehicle to
    // succeed or fail, so that a console right after it meets the vehicle's answer.
    void Start(std::chrono::milliseconds settle = std::chrono::seconds(3));
    // Ends the thread; open connections are closed.
    void Stop();

    // A connect to the vehicle that takes longer than this fails.
    void SetConnectTimeoutMs(int ms) { connectTimeoutMs_ = ms; }
    // Consoles are being let in: the vehicle is connected and no console is relayed.
    bool Accepting() const { return accepting_; }
    // A console is relayed now.
    bool ConsoleRelayed() const { return relayed_; }

  private:
    struct End {
        explicit End(Side side) : Who(side), Tap(side) {}
        Side Who;
        net::SocketHandle Sock = net::kNoSocket;
        LineTap Tap;           // what this end sends
        std::string Out;       // what waits to be written to this end
        std::size_t Sent = 0;  // of Out
        bool ReadDone = false; // it closed its sending side
        bool ShutPending = false, Shut = false;
        std::size_t Waiting() const { return Out.size() - Sent; }
    };

    void Run();
    // Between consoles: the poll entries and timeout of the wait for the vehicle's connection
    // and then for a console, and what to do once it ends.
    int Idle(net::Watch* watches, std::size_t& count, int timeout);
    void Idled(const net::Watch* watches, int ready);
    void ConnectVehicle();
    void VehicleFailed();
    void VehicleUp();
    // The first connect to the vehicle has ended, one way or the other: Start may return.
    void Settle();
    void Accept();
    // Opens the port to consoles, or closes it and keeps it bound.
    void SetAccepting(bool on);
    void Read(End& from, End& to);
    // Writes what waits for `to`; 0, or the error (its socket error number) that ended the
    // connection.
    int Flush(End& to);
    void ResetBoth(End& culprit, int error);
    void EndSession();
    void Note(Side side, Event what, std::string note);
    // Hands what this round gathered to the sink.
    void Deliver();
    double Now() const;

    Endpoint vehicle_, listen_;
    Clock::time_point start_;
    Sink sink_;
    int connectTimeoutMs_ = 10000;

    net::SocketHandle listener_ = net::kNoSocket; // bound; listening only while accepting
    net::WakePair wake_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> accepting_{false}, relayed_{false};
    std::mutex settleMutex_;
    std::condition_variable settledCv_;
    bool settled_ = false; // the first connect to the vehicle has succeeded or failed

    End console_{Side::Console}, vehicleEnd_{Side::Vehicle};
    bool connecting_ = false, vehicleUp_ = false;
    Clock::time_point connectDeadline_, retryAt_;
    std::size_t linesRead_ = 0; // came in this round (a part line counts as one)
    std::vector<Record> batch_;
    std::vector<char> buffer_;
};

} // namespace poise::scope
