#pragma once
// Bytes already waiting, as in a socket's receive buffer: every wait finds data at once until
// the end, where the source reports the peer's close.
#include "link/LineReader.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

namespace poise::bench {

class MemorySource final : public ByteSource {
  public:
    explicit MemorySource(std::shared_ptr<const std::string> bytes) : bytes_(std::move(bytes)) {}
    bool WaitReadable(int) override { return true; }
    std::size_t Receive(char* buffer, std::size_t capacity) override {
        const std::size_t n = std::min(capacity, bytes_->size() - pos_);
        std::memcpy(buffer, bytes_->data() + pos_, n);
        pos_ += n;
        return n;
    }

  private:
    std::shared_ptr<const std::string> bytes_;
    std::size_t pos_ = 0;
};

} // namespace poise::bench
