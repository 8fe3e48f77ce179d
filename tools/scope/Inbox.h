#pragma once
// Records on their way from the relay's thread to the window's, bounded: when the window falls
// far behind, the oldest are let go and counted (the link and the recording lose nothing).
#include "Recording.h"

#include <mutex>
#include <vector>

namespace poise::scope {

class Inbox {
  public:
    explicit Inbox(std::size_t capacity = 1 << 21) : capacity_(capacity) {}

    void Put(const std::vector<Record>& batch) {
        std::lock_guard lock(mutex_);
        if (records_.size() + batch.size() > capacity_) {
            dropped_ += records_.size();
            records_.clear();
        }
        records_.insert(records_.end(), batch.begin(), batch.end());
    }
    // Everything waiting, in order; how many were let go since the last call.
    std::uint64_t Take(std::vector<Record>& out) {
        out.clear();
        std::lock_guard lock(mutex_);
        out.swap(records_);
        const auto dropped = dropped_;
        dropped_ = 0;
        return dropped;
    }

  private:
    std::mutex mutex_;
    std::vector<Record> records_;
    std::size_t capacity_;
    std::uint64_t dropped_ = 0;
};

} // namespace poise::scope
