#pragma once
// The poise-sim program on an ephemeral loopback port, and a plain client for it.
#include "Child.h"
#include "platform/Socket.h"

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace poise::test {

// The path of the built poise-sim, given to the test program by its build.
std::string SimPath();

class SimProcess {
  public:
    explicit SimProcess(std::vector<std::string> extraArgs = {});
    int Port() const { return port_; }
    const std::string& LogPath() const { return log_; }
    std::string Log() const { return ReadFile(log_); }
    std::vector<std::string> LogLines() const;
    // True once a log line equal to `line` is there.
    bool WaitForLog(const std::string& line, std::chrono::milliseconds wait);
    Child& Process() { return *child_; }

  private:
    TempDir dir_;
    std::string log_;
    std::unique_ptr<Child> child_;
    int port_ = 0;
};

class SimClient {
  public:
    explicit SimClient(int port);
    ~SimClient();
    SimClient(const SimClient&) = delete;
    SimClient& operator=(const SimClient&) = delete;

    void Send(const std::string& bytes);
    void SendFrame(const std::string& text);
    // The next line without its LF, or nothing when none is complete in time (or the stream
    // ended; then `Closed()` tells, and `Error()` holds the socket error number of a failed
    // read).
    std::optional<std::string> ReadLine(std::chrono::milliseconds wait = std::chrono::seconds(5));
    // Lines until one whose text (without checksum) starts with `prefix`; that one, checksum
    // removed, or nothing.
    std::optional<std::string> ReadUntil(const std::string& prefix,
                                         std::chrono::milliseconds wait = std::chrono::seconds(5));
    // Raw bytes as one receive call gives them.
    std::string ReceiveSome(std::chrono::milliseconds wait);
    bool Closed() const { return closed_; }
    int Error() const { return error_; }
    void Close();

  private:
    bool Fill(std::chrono::steady_clock::time_point deadline);
    net::SocketHandle s_ = net::kNoSocket;
    std::string buffer_;
    bool closed_ = false;
    int error_ = 0;
};

} // namespace poise::test
