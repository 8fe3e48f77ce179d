#pragma once
// A byte source that plays a script: chunks of data, gaps in which nothing arrives, and at the
// end the peer's orderly close or a connection reset. Chunks and gaps come from the fuzz input.
#include "link/LineReader.h"
#include "platform/Exceptions.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <string>

namespace poise::fuzz {

class ScriptedSource final : public ByteSource {
  public:
    struct Step {
        bool Gap = false; // one wait that sees nothing
        std::string Data;
        std::size_t Repeat = 0; // a run of this many `Fill` bytes comes before `Data`
        char Fill = 0;
        std::size_t Size() const { return Repeat + Data.size(); }
    };

    ScriptedSource(std::deque<Step> steps, bool endsWithReset)
        : steps_(std::move(steps)), reset_(endsWithReset) {}

    bool WaitReadable(int) override {
        if (!steps_.empty() && steps_.front().Gap) {
            steps_.pop_front();
            return false;
        }
        return true;
    }

    std::size_t Receive(char* buffer, std::size_t capacity) override {
        while (!steps_.empty() && steps_.front().Gap)
            steps_.pop_front();
        if (steps_.empty()) {
            if (reset_) throw EIdSocketError(10054, "Connection reset by peer.");
            return 0;
        }
        Step& step = steps_.front();
        std::size_t n = 0;
        if (offset_ < step.Repeat) {
            n = std::min(capacity, step.Repeat - offset_);
            std::memset(buffer, step.Fill, n);
        } else {
            n = std::min(capacity, step.Size() - offset_);
            std::memcpy(buffer, step.Data.data() + (offset_ - step.Repeat), n);
        }
        offset_ += n;
        if (offset_ == step.Size()) {
            steps_.pop_front();
            offset_ = 0;
        }
        return n;
    }

    bool Exhausted() const { return steps_.empty(); }

  private:
    std::deque<Step> steps_;
    std::size_t offset_ = 0;
    bool reset_;
};

// Reads the fuzz input front to back; past its end every read yields zero.
class InputCursor {
  public:
    InputCursor(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    bool Done() const { return pos_ >= size_; }
    std::uint8_t Byte() { return pos_ < size_ ? data_[pos_++] : 0; }
    std::string Bytes(std::size_t n) {
        n = std::min(n, size_ - pos_);
        std::string out(reinterpret_cast<const char*>(data_ + pos_), n);
        pos_ += n;
        return out;
    }

  private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t pos_ = 0;
};

} // namespace poise::fuzz
