// The poll timer's handler: every complete line goes to the box named after its code.
#include "Unit1.h"

#include <array>
#include <chrono>
#include <vector>

namespace poise {

namespace {

using Clock = std::chrono::steady_clock;

// A vehicle that never pauses must not hold the window: a tick stops after this much work and
// leaves the rest buffered for the next one. A time bound, not a count, so that a fast machine
// drains a burst at the speed it can.
constexpr std::chrono::microseconds kTickWork{5000};
// Items between two looks at the clock.
constexpr int kItemsPerClockLook = 32;
// Log lines cost the window far more than box values; they go in a few at a time so that the
// tick's time bound counts them too.
constexpr std::size_t kLogBatch = 256;

// What one tick shows. Nothing is drawn while a tick runs, so of several values for one box
// only the last can ever be seen: only that one goes into the widget. The log lines go in by
// batches, in order. The focus cannot move during a tick, so asking once per box is asking per
// item.
class TickOutput {
  public:
    explicit TickOutput(IWindowModel& window) : window_(window) {}

    // `item` is the code and the value.
    void Value(Cid box, Text&& item) {
        const auto i = static_cast<std::size_t>(box);
        if (!pending_[i]) {
            pending_[i] = true;
            touched_[count_++] = box;
        }
        items_[i] = std::move(item);
    }
    void Log(const Text& item) {
        log_.push_back("receive: " + item);
        if (log_.size() == kLogBatch) ShowLog();
    }
    void ShowLog() {
        if (!log_.empty()) window_.AppendLogLines(log_);
        log_.clear();
    }

    void Show() {
        for (std::size_t n = 0; n < count_; ++n) {
            const Cid box = touched_[n];
            const auto i = static_cast<std::size_t>(box);
            pending_[i] = false;
            if (window_.HasFocus(box)) continue;
            items_[i].erase(0, 2);
            window_.SetText(box, items_[i]);
        }
        count_ = 0;
        ShowLog();
    }

  private:
    IWindowModel& window_;
    std::array<Text, kComponentCount> items_;
    std::array<bool, kComponentCount> pending_{};
    std::array<Cid, kComponentCount> touched_{};
    std::size_t count_ = 0;
    std::vector<Text> log_;
};

} // namespace

void TForm1::TimerTimer(Cid) {
    // Frames that could not go at once go out as the vehicle takes them, tick by tick; once a
    // tick is enough, as nothing joins the queue while the tick reads.
    if (IsLinkUp() && TCPClient.Sending()) TCPClient.Flush();
    TickOutput out(Window);
    const auto deadline = Clock::now() + kTickWork;
    char name[6] = {'E', 'd', 'i', 't', 0, 0};
    try {
        for (int items = 1;; ++items) {
            Text item = ReadFrame();
            if (item.empty()) break;
            name[4] = item[0];
            name[5] = item[1];
            if (auto box = Window.FindComponent(std::string_view(name, 6)))
                out.Value(*box, std::move(item));
            else
                out.Log(item);
            if (items % kItemsPerClockLook == 0 && Clock::now() >= deadline) break;
        }
    } catch (...) {
        // What came before the failure stays shown.
        out.Show();
        throw;
    }
    out.Show();
}

} // namespace poise
