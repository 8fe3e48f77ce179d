/*
 * Keeps the unsent frames in sending order, which may still change until a frame's first byte goes
 * out. Push places a frame, CopyFront reads the next bytes without removing them, and Consume
 * drops as many as were really taken, so a partial send loses nothing. They share sentOfFront_,
 * the bytes already gone from the front frame, and bytes_, the unsent bytes of all frames.
 */
#include "link/SendQueue.h"

#include <algorithm>

namespace poise {

bool SendQueue::SameCode(const Text& a, const Text& b) {
    // The code and its slash: "A2/" and "A2/" are one command, "A2/" and "A3/" two.
    return a.size() >= 3 && b.size() >= 3 && a.compare(0, 3, b, 0, 3) == 0;
}

void SendQueue::Push(Text frame, SendKind kind) {
    // A partly sent front frame stays put: replacing it or inserting before its rest would garble
    // it on the wire.
    const std::size_t first = FirstUnstarted();
    if (kind == SendKind::Drive) {
        for (std::size_t i = first; i < entries_.size(); ++i) {
            Entry& e = entries_[i];
            if (e.kind == SendKind::Drive && SameCode(e.frame, frame)) {
                // Counted before the move, which may empty the frame. The newer command inherits
                // the older one's place.
                bytes_ = bytes_ - e.frame.size() + frame.size();
                e.frame = std::move(frame);
                return;
            }
        }
    } else if (kind == SendKind::Stop) {
        const auto stale = std::remove_if(entries_.begin() + static_cast<std::ptrdiff_t>(first),
                                          entries_.end(), [this](const Entry& e) {
                                              if (e.kind != SendKind::Drive) return false;
                                              bytes_ -= e.frame.size();
                                              return true;
                                          });
        entries_.erase(stale, entries_.end());
        // One waiting stop says it all.
        if (first < entries_.size() && entries_[first].kind == SendKind::Stop &&
            entries_[first].frame == frame)
            return;
        bytes_ += frame.size();
        entries_.insert(entries_.begin() + static_cast<std::ptrdiff_t>(first),
                        Entry{std::move(frame), kind});
        return;
    }
    bytes_ += frame.size();
    entries_.push_back(Entry{std::move(frame), kind});
}

std::size_t SendQueue::CopyFront(char* out, std::size_t capacity) const {
    std::size_t copied = 0;
    std::size_t skip = sentOfFront_;
    for (const Entry& e : entries_) {
        if (copied == capacity) break;
        const std::size_t n = std::min(e.frame.size() - skip, capacity - copied);
        std::copy_n(e.frame.data() + skip, n, out + copied);
        copied += n;
        skip = 0;
    }
    return copied;
}

void SendQueue::Consume(std::size_t n) {
    // n must not exceed Bytes(). With frames of 5 and 4 bytes, Consume(7) drops the first and
    // leaves sentOfFront_ and bytes_ both at 2.
    bytes_ -= n;
    while (n > 0) {
        const std::size_t rest = entries_.front().frame.size() - sentOfFront_;
        if (n < rest) {
            sentOfFront_ += n;
            return;
        }
        n -= rest;
        entries_.pop_front();
        sentOfFront_ = 0;
    }
}

void SendQueue::Clear() {
    entries_.clear();
    sentOfFront_ = 0;
    bytes_ = 0;
}

} // namespace poise
