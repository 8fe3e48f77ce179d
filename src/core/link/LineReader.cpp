#include "link/LineReader.h"

#include <cstring>

namespace poise {

namespace {
constexpr std::size_t kCapacity = LineReader::kMaxLine + LineReader::kReadSize;
}

LineReader::LineReader() : data_(new char[kCapacity]) {}

void LineReader::Clear() {
    head_ = scan_ = tail_ = 0;
    dropping_ = false;
}

bool LineReader::TakeLine(char terminator, std::string_view& line) {
    if (TakeBuffered(terminator, line)) return true;
    const auto* hit =
        static_cast<const char*>(std::memchr(data_.get() + scan_, terminator, tail_ - scan_));
    if (!hit) {
        if (!dropping_ && tail_ - head_ >= kMaxLine) dropping_ = true;
        if (dropping_) head_ = scan_ = tail_ = 0;
        return false;
    }
    // The end of a line being dropped, or of one too long to keep: it yields nothing, like a
    // rejected line.
    line = {};
    dropping_ = false;
    head_ = scan_ = static_cast<std::size_t>(hit - data_.get()) + 1;
    if (head_ == tail_) head_ = scan_ = tail_ = 0;
    return true;
}

LineReader::Status LineReader::ReadLn(ByteSource& source, char terminator, int waitMs, Text& line) {
    std::string_view view;
    const Status status = ReadLn(source, terminator, waitMs, view);
    line.assign(view);
    return status;
}

LineReader::Status LineReader::ReadLn(ByteSource& source, char terminator, int waitMs,
                                      std::string_view& line) {
    line = {};
    if (TakeLine(terminator, line)) return Status::Line;
    const auto deadline = std::chrono::steady_clock::now() + kMaxReadSpan;
    // A silent link is only looked at, not waited on: the wait is for the rest of a line that
    // has begun. A line whose first byte is not here yet comes with the next read.
    int wait = HasPartial() ? waitMs : 0;
    for (;;) {
        if (!source.WaitReadable(wait)) return Status::TimedOut;
        wait = waitMs;
        if (tail_ + kReadSize > kCapacity) {
            std::memmove(data_.get(), data_.get() + head_, tail_ - head_);
            scan_ -= head_;
            tail_ -= head_;
            head_ = 0;
        }
        const std::size_t n = source.Receive(data_.get() + tail_, kReadSize);
        if (n == 0) return Status::Closed;
        tail_ += n;
        received_ += n;
        if (TakeLine(terminator, line)) return Status::Line;
        if (std::chrono::steady_clock::now() >= deadline) return Status::TimedOut;
    }
}

} // namespace poise
