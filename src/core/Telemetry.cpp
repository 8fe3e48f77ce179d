// The poll timer's handler: every complete line goes to the box named after its code.
#include "Unit1.h"

#include <chrono>

namespace poise {

namespace {
// A vehicle that never pauses must not hold the window: one tick routes at most this much and
// leaves the rest buffered (TCP flow control slows the sender meanwhile).
constexpr int kMaxItemsPerTick = 1000;
constexpr std::chrono::milliseconds kMaxTickWork{5};
// Items between two looks at the clock, so that only a burst, never a handful, ends by time.
constexpr int kItemsPerClockLook = 32;
} // namespace

void TForm1::TimerTimer(Cid) {
    std::chrono::steady_clock::time_point deadline;
    char name[6] = {'E', 'd', 'i', 't', 0, 0};
    for (int items = 0; items < kMaxItemsPerTick; ++items) {
        const Text item = ReadFrame();
        if (item.empty()) return;
        // The bound is for the work: the wait for the first line is none.
        if (items == 0) deadline = std::chrono::steady_clock::now() + kMaxTickWork;
        name[4] = item[0];
        name[5] = item[1];
        const std::string_view value = std::string_view(item).substr(2);
        if (auto box = Window.FindComponent(std::string_view(name, 6))) {
            if (!Window.HasFocus(*box)) Window.SetText(*box, Text(value));
        } else {
            Window.AppendLog("receive: " + item);
        }
        if ((items + 1) % kItemsPerClockLook == 0 && std::chrono::steady_clock::now() >= deadline)
            return;
    }
}

} // namespace poise
