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
    const char* start = data_.get() + scan_;
    const auto* hit = static_cast<const char*>(std::memchr(start, terminator, tail_ - scan_));
    if (!hit) {
        scan_ = tail_;
        if (!dropping_ && tail_ - head_ >= kMaxLine) dropping_ = true;
        if (dropping_) head_ = scan_ = tail_ = 0;
        return false;
    }
    const std::size_t end = static_cast<std::size_t>(hit - data_.get());
    if (dropping_ || end - head_ >= kMaxLine)
        line = {}; // an over-long line yields nothing, like a rejected one
    else
        line = std::string_view(data_.get() + head_, end - head_);
    dropping_ = false;
    head_ = scan_ = end + 1;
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
    for (;;) {
        if (!source.WaitReadable(waitMs)) return Status::TimedOut;
        if (tail_ + kReadSize > kCapacity) {
            std::memmove(data_.get(), data_.get() + head_, tail_ - head_);
            scan_ -= head_;
            tail_ -= head_;
            head_ = 0;
        }
        const std::size_t n = source.Receive(data_.get() + tail_, kReadSize);
        if (n == 0) return Status::Closed;
        tail_ += n;
        if (TakeLine(terminator, line)) return Status::Line;
        if (std::chrono::steady_clock::now() >= deadline) return Status::TimedOut;
    }
}

} // namespace poise
