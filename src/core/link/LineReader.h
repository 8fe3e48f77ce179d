#pragma once
// The input buffer of the TCP client and its line read. The buffer is one fixed block: at most
// one bounded line waiting for its terminator plus one socket read.
#include "platform/Text.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

namespace poise {

// Where the bytes come from: the socket, or a scripted source in tests and fuzzing.
class ByteSource {
  public:
    virtual ~ByteSource() = default;
    // True when a Receive would not block (data, the peer's close or an error is waiting).
    virtual bool WaitReadable(int ms) = 0;
    // Up to `capacity` bytes; 0 means the peer closed in order. Errors are thrown.
    virtual std::size_t Receive(char* buffer, std::size_t capacity) = 0;
};

class LineReader {
  public:
    static constexpr std::size_t kReadSize = 32768; // the most one socket read takes
    static constexpr std::size_t kMaxLine = 65536;  // a longer line is dropped through its end
    // One call stops reading after this long even while data keeps coming, so that a peer that
    // never pauses cannot hold the caller; the bytes read so far wait for the next call.
    static constexpr std::chrono::milliseconds kMaxReadSpan{8};

    enum class Status {
        Line,     // `line` holds the bytes before the terminator (empty for a dropped line)
        TimedOut, // no complete line in time; a partial line stays buffered
        Closed,   // the source reported the peer's orderly close
    };

    LineReader();

    // `line` points into the buffer and stays valid until the next call. With nothing
    // buffered the source is asked once without waiting; `waitMs` is the longest wait for each
    // further piece of a line begun.
    Status ReadLn(ByteSource& source, char terminator, int waitMs, std::string_view& line);
    Status ReadLn(ByteSource& source, char terminator, int waitMs, Text& line);

    // A complete line already buffered, taken without touching the source: the common case of
    // a busy link, kept inline. False sends the caller to ReadLn.
    bool TakeBuffered(char terminator, std::string_view& line) {
        const char* base = data_.get();
        const void* hit = std::memchr(base + scan_, terminator, tail_ - scan_);
        if (!hit) {
            scan_ = tail_; // no terminator up to here: never scanned again
            return false;
        }
        if (dropping_) return false;
        const std::size_t end = static_cast<std::size_t>(static_cast<const char*>(hit) - base);
        if (end - head_ >= kMaxLine) return false;
        line = std::string_view(base + head_, end - head_);
        head_ = scan_ = end + 1;
        if (head_ == tail_) head_ = scan_ = tail_ = 0;
        return true;
    }

    // The next byte buffered, or -1 when none is (or a line is being dropped).
    int PeekBuffered() const {
        return head_ < tail_ && !dropping_ ? static_cast<unsigned char>(data_[head_]) : -1;
    }

    // Forgets everything buffered, a line being dropped too.
    void Clear();
    // Bytes of a line not yet complete, or a line being dropped.
    bool HasPartial() const { return tail_ > head_ || dropping_; }
    std::size_t Buffered() const { return tail_ - head_; }
    // Every byte taken from a source so far.
    std::uint64_t Received() const { return received_; }

  private:
    bool TakeLine(char terminator, std::string_view& line);

    std::unique_ptr<char[]> data_;
    std::size_t head_ = 0; // first unread byte
    std::size_t scan_ = 0; // bytes before this hold no terminator
    std::size_t tail_ = 0; // end of the buffered bytes
    bool dropping_ = false;
    std::uint64_t received_ = 0;
};

} // namespace poise
