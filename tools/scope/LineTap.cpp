/*
 * Splits a byte stream into line records, carrying an unfinished line from one Feed() to the next.
 * Finish() turns the leftover into a last record and resets the tap for another connection.
 */
#include "LineTap.h"

namespace poise::scope {

LineTap::LineTap(Side side, std::size_t maxLine) : side_(side), maxLine_(maxLine) {}

Record LineTap::Make(double time, Event what) {
    Record r;
    r.Time = time;
    r.From = side_;
    r.What = what;
    r.Number = ++number_;
    return r;
}

void LineTap::Feed(std::string_view chunk, double time, std::vector<Record>& out) {
    while (!chunk.empty()) {
        const std::size_t lf = chunk.find('\n');
        const std::string_view piece = chunk.substr(0, lf);
        // Counts dropped bytes too. With maxLine_ 4, "abc" and then "de" plus LF give 3, then 5:
        // the kept bytes go, and the LF yields an Overlong record of Length 5.
        pendingLength_ += piece.size();
        if (pendingLength_ <= maxLine_) {
            pending_.append(piece);
        } else {
            pending_.clear();
        }
        if (lf == std::string_view::npos) return;
        chunk.remove_prefix(lf + 1);
        if (pendingLength_ <= maxLine_) {
            Record r = Make(time, Event::Line);
            r.Bytes.swap(pending_);
            out.push_back(std::move(r));
        } else {
            Record r = Make(time, Event::Overlong);
            r.Length = pendingLength_;
            out.push_back(std::move(r));
        }
        pending_.clear();
        pendingLength_ = 0;
    }
}

void LineTap::Finish(double time, std::vector<Record>& out) {
    // Tests the length, not pending_, which is empty for a line that outgrew maxLine_.
    if (pendingLength_ > 0) {
        Record r = Make(time, pendingLength_ <= maxLine_ ? Event::Partial : Event::Overlong);
        if (r.What == Event::Partial) {
            r.Bytes.swap(pending_);
        } else {
            r.Length = pendingLength_;
        }
        out.push_back(std::move(r));
    }
    pending_.clear();
    pendingLength_ = 0;
    number_ = 0;
}

} // namespace poise::scope
