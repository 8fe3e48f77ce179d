#pragma once
// Both ends of a link around the relay under test: a plain loopback stream with the ways a
// connection can end (half-close, reset), and a read to the end that tells how it ended.
#include <chrono>
#include <string>

namespace poise::test {

class Stream {
  public:
    enum class Ending { Open, Closed, Reset };

    explicit Stream(int fd = -1) : fd_(fd) {}
    ~Stream();
    Stream(Stream&& other) noexcept;
    Stream& operator=(Stream&& other) noexcept;

    static Stream Connect(int port);
    // The next connection on `listener`, or an empty stream when none comes in time.
    static Stream Accept(int listener, std::chrono::milliseconds wait = std::chrono::seconds(5));

    bool Valid() const { return fd_ >= 0; }
    void Send(const std::string& bytes);
    void ShutdownSend();
    void Reset();

    // Reads until `count` bytes are in, the stream ends, or the wait runs out.
    std::string Read(std::size_t count, std::chrono::milliseconds wait = std::chrono::seconds(5));
    // Reads until the stream ends (or the wait runs out: Open).
    std::string ReadToEnd(Ending& how, std::chrono::milliseconds wait = std::chrono::seconds(10));

  private:
    int fd_;
};

const char* ToString(Stream::Ending e);

} // namespace poise::test
