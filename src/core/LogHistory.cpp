/*
 * Keeps edits of a log store as steps that can be reversed and repeated, moving them between an
 * undo and a redo list. Edit changes the store first and then gives the step to Record, which
 * drops the redo list and either folds the step into the latest one or adds it. A step's positions
 * fit only the text as it stood when the step was made, so steps are replayed strictly last in,
 * first out. One byte count covers both lists.
 */
#include "LogHistory.h"

#include <algorithm>
#include <utility>

namespace poise {

namespace {

// Where `text` ends when put in at `from`.
LogPos EndOf(LogPos from, std::u16string_view text) {
    // With `from` at {3, 5}, "ab\ncd" ends at {4, 2}: one LF goes one line down, and 5 - 2 - 1 = 2
    // characters follow it.
    const auto lf = text.rfind(u'\n');
    if (lf == std::u16string_view::npos) return LogPos{from.Line, from.Column + std::ssize(text)};
    return LogPos{from.Line + std::count(text.begin(), text.end(), u'\n'),
                  std::ssize(text) - static_cast<std::ptrdiff_t>(lf) - 1};
}

bool HasLf(std::u16string_view text) {
    return text.find(u'\n') != std::u16string_view::npos;
}

} // namespace

// sizeof(Step) already holds the piece, and cut.Bytes() counts sizeof(Piece) again, so one of the
// two is taken off.
std::size_t LogHistory::Step::Bytes() const {
    return sizeof(Step) + (removed.capacity() + inserted.capacity()) * sizeof(char16_t) +
           cut.Bytes() - sizeof(LogStore::Piece);
}

std::optional<LogHistory::Change> LogHistory::Edit(LogPos from, LogPos to, std::u16string_view text,
                                                   Merge merge, Measure now, bool texts) {
    from = store_.Clamp(from);
    to = store_.Clamp(to);
    if (to < from) std::swap(from, to);
    if (from == to && text.empty()) return std::nullopt;
    Change change;
    change.from = from;
    Step step;
    step.from = from;
    step.inserted = text; // a copy: `text` may point into the store
    step.merge = merge;
    if (from.Line == to.Line) {
        step.removed = store_.TextOf(from, to);
        if (texts) change.removed = step.removed;
        change.end = store_.Replace(from, to, step.inserted);
    } else {
        // The text has to be read before Cut takes the lines out of the store.
        if (texts) change.removed = store_.TextOf(from, to);
        step.cut = store_.Cut(from, to);
        step.spans = true;
        step.measure = now;
        change.end = store_.Replace(from, from, step.inserted);
    }
    if (texts) change.inserted = step.inserted;
    Record(std::move(step));
    return change;
}

// Typed characters, and Backspace or Delete within a line, join the step before them when they
// carry it on where it ended.
void LogHistory::Record(Step step) {
    // The undone steps fit a text that this edit has just changed, so they can't be redone any
    // more.
    for (const Step& undone : redo_)
        bytes_ -= undone.Bytes();
    redo_.clear();
    if (mergeable_ && !undo_.empty() && step.merge != Merge::None &&
        undo_.back().merge == step.merge) {
        Step& top = undo_.back();
        const std::size_t before = top.Bytes();
        bool merged = false;
        switch (step.merge) {
        case Merge::Typing:
            merged =
                step.removed.empty() && !step.spans && step.from == EndOf(top.from, top.inserted);
            if (merged) top.inserted += step.inserted;
            break;
        case Merge::Backspace:
            // Backspace works leftwards: after "c" went at column 2, removing "b" at column 1 ends
            // at 2, where the top step starts, so the step becomes "bc" from column 1.
            merged = top.inserted.empty() && !HasLf(step.removed) && !HasLf(top.removed) &&
                     !step.spans && !top.spans && EndOf(step.from, step.removed) == top.from;
            if (merged) top.removed.insert(0, step.removed), top.from = step.from;
            break;
        case Merge::Delete:
            // Delete stays in place, so the next character removed at the same position follows
            // the ones before it.
            merged = top.inserted.empty() && !HasLf(step.removed) && !HasLf(top.removed) &&
                     !step.spans && !top.spans && step.from == top.from;
            if (merged) top.removed += step.removed;
            break;
        case Merge::None:
            break;
        }
        if (merged) {
            bytes_ += top.Bytes() - before;
            Trim();
            return;
        }
    }
    bytes_ += step.Bytes();
    undo_.push_back(std::move(step));
    mergeable_ = true;
    Trim();
}

// Redo steps count towards the limit but aren't dropped here; the newest undo step stays even when
// it alone is over the limit.
void LogHistory::Trim() {
    std::size_t drop = 0;
    while (bytes_ > limit_ && drop + 1 < undo_.size())
        bytes_ -= undo_[drop++].Bytes();
    undo_.erase(undo_.begin(), undo_.begin() + static_cast<std::ptrdiff_t>(drop));
}

std::optional<LogHistory::Change> LogHistory::Undo(Measure now, bool texts) {
    if (undo_.empty()) return std::nullopt;
    Step step = std::move(undo_.back());
    undo_.pop_back();
    Change change;
    change.from = step.from;
    // For a step that spans lines `removed` is empty, so this only takes the inserted text out
    // before the piece goes back in.
    change.end = store_.Replace(step.from, EndOf(step.from, step.inserted), step.removed);
    if (step.spans) {
        // Put empties the piece, so the step costs less while it waits in the redo list.
        const std::size_t before = step.Bytes();
        change.end = step.cutTo = store_.Put(step.from, std::move(step.cut));
        bytes_ = bytes_ - before + step.Bytes();
        // Lines put back were measured when they were cut, unless the font has changed since.
        change.measured = step.measure.font == now.font;
        change.widest = step.measure.widest;
    }
    if (texts) {
        change.removed = step.inserted;
        change.inserted = step.spans ? store_.TextOf(step.from, change.end) : step.removed;
    }
    redo_.push_back(std::move(step));
    // The next edit starts a step of its own, even if it would carry on the one now on top.
    mergeable_ = false;
    return change;
}

std::optional<LogHistory::Change> LogHistory::Redo(Measure now, bool texts) {
    if (redo_.empty()) return std::nullopt;
    Step step = std::move(redo_.back());
    redo_.pop_back();
    Change change;
    change.from = step.from;
    if (texts) change.removed = step.spans ? store_.TextOf(step.from, step.cutTo) : step.removed;
    if (step.spans) {
        const std::size_t before = step.Bytes();
        step.cut = store_.Cut(step.from, step.cutTo);
        // The lines are cut afresh, so they carry the width and font of now, not those of the
        // first cut.
        step.measure = now;
        bytes_ = bytes_ - before + step.Bytes();
        change.end = store_.Replace(step.from, step.from, step.inserted);
    } else {
        change.end = store_.Replace(step.from, EndOf(step.from, step.removed), step.inserted);
    }
    if (texts) change.inserted = step.inserted;
    undo_.push_back(std::move(step));
    mergeable_ = false;
    Trim();
    return change;
}

void LogHistory::BeforeAppend() {
    if (!store_.IsEmptyText()) return;
    // With "abc" removed and line "x" appended, undoing would give "abcx"; the added LF makes it
    // "abc" above "x". Only the nearest step on each side needs it, as the others apply to text
    // that already has the break.
    const auto apart = [this](Step& step, std::u16string& text, bool piece) {
        if (text.empty() && !piece) return;
        const std::size_t before = step.Bytes();
        if (piece)
            step.cut.AppendLineBreak();
        else
            text += u'\n';
        bytes_ = bytes_ - before + step.Bytes();
    };
    if (!undo_.empty()) apart(undo_.back(), undo_.back().removed, undo_.back().spans);
    if (!redo_.empty()) apart(redo_.back(), redo_.back().inserted, false);
}

void LogHistory::Clear() {
    undo_.clear();
    redo_.clear();
    bytes_ = 0;
    mergeable_ = false;
}

} // namespace poise
