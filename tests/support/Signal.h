#pragma once
// A one-shot signal between a test and a peer's thread.
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace poise::test {

class Signal {
  public:
    void Raise() {
        std::lock_guard lock(m_);
        raised_ = true;
        cv_.notify_all();
    }
    bool Wait(std::chrono::milliseconds wait = std::chrono::seconds(10)) {
        std::unique_lock lock(m_);
        return cv_.wait_for(lock, wait, [this] { return raised_; });
    }

  private:
    std::mutex m_;
    std::condition_variable cv_;
    bool raised_ = false;
};

} // namespace poise::test
