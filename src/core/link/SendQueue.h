#pragma once
// The frames waiting for the socket. Once bytes are handed to the system they cannot be taken
// back, so the link hands over only a few at a time and keeps the rest here, where a newer drive
// command can still replace an older one and a stop can still overtake them all.
#include "platform/Text.h"

#include <cstddef>
#include <deque>
#include <string_view>

namespace poise {

enum class SendKind {
    Ordered, // parameters and the command line: never dropped, never reordered
    Drive,   // a speed or steering command: a newer one of the same code replaces it
    Stop,    // drops the waiting drive commands and goes out before everything else
};

class SendQueue {
  public:
    void Push(Text frame, SendKind kind);
    bool Empty() const { return entries_.empty(); }
    std::size_t Bytes() const { return bytes_; }
    // The next frame to go out (the queue is not empty): whether part of it has gone already, its
    // kind, and its bytes still to go.
    bool FrontStarted() const { return sentOfFront_ > 0; }
    SendKind FrontKind() const { return entries_.front().kind; }
    std::size_t FrontRest() const { return entries_.front().frame.size() - sentOfFront_; }
    // Copies the next bytes to hand to the system, across frames, up to `capacity`; how many.
    std::size_t CopyFront(char* out, std::size_t capacity) const;
    // The system took the next `n` bytes.
    void Consume(std::size_t n);
    void Clear();

  private:
    struct Entry {
        Text frame;
        SendKind kind;
    };
    // The first entry none of whose bytes have gone out.
    std::size_t FirstUnstarted() const { return sentOfFront_ > 0 ? 1 : 0; }
    static bool SameCode(const Text& a, const Text& b);

    std::deque<Entry> entries_;
    std::size_t sentOfFront_ = 0;
    std::size_t bytes_ = 0;
};

} // namespace poise
