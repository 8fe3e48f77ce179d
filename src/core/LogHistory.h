#pragma once
// The operator's edits of the log, undone and redone in steps, the same in both windows. A run
// of typed characters, of Backspace or of Delete within a line is one step. Lines the program
// appends are no step: the steps go on applying to the text before them. The history keeps at
// most its limit of text, or else its latest step; a step that removed whole lines keeps them as
// a piece of the store, so that one over most of a long log costs no copy of it.
#include "LogStore.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace poise {

class LogHistory {
  public:
    static constexpr std::size_t kLimitBytes = std::size_t(64) << 20;

    // Which run an edit may join.
    enum class Merge : std::uint8_t { None, Typing, Backspace, Delete };

    // How the window measures lines now: its widest line and which font it measures in (a key
    // of the window's own; equal keys, equal widths).
    struct Measure {
        double widest = 0;
        std::uint64_t font = 0;
    };

    // What an edit, an undo or a redo did: `removed` made way for `inserted` at `from`, and the
    // caret goes to `end`, the end of what was put in. The texts are filled only when asked for.
    // `measured`: the lines between the first and last were no wider than `widest`, measured in
    // the font the window measures in now.
    struct Change {
        LogPos from, end;
        std::u16string removed, inserted;
        bool measured = false;
        double widest = 0;
    };

    explicit LogHistory(LogStore& store) : store_(store) {}
    LogHistory(const LogHistory&) = delete;
    LogHistory& operator=(const LogHistory&) = delete;

    // Puts `text` (LF between lines) in place of what lies between two places (taken as the
    // store takes them), as the operator's step; nothing when that changes nothing.
    std::optional<Change> Edit(LogPos from, LogPos to, std::u16string_view text, Merge merge,
                               Measure now, bool texts = false);
    std::optional<Change> Undo(Measure now, bool texts = false);
    std::optional<Change> Redo(Measure now, bool texts = false);
    bool CanUndo() const { return !undo_.empty(); }
    bool CanRedo() const { return !redo_.empty(); }

    // To be called before the program appends lines to the store: the first takes the place of
    // the empty text's one line, so the steps that would put text back there put it in front of
    // the new lines, on lines of its own.
    void BeforeAppend();
    // Forgets every step (the text was set anew).
    void Clear();

    void SetLimit(std::size_t bytes) { limit_ = bytes; }
    std::size_t Bytes() const { return bytes_; }

  private:
    struct Step {
        LogPos from;
        std::u16string removed, inserted;
        Merge merge = Merge::None;
        // What was removed when it spanned lines (then `removed` is empty). Once the step is
        // undone, the piece is back in the store and `cutTo` is where it ends. Its lines were no
        // wider than `measure.widest` in `measure.font`.
        LogStore::Piece cut;
        LogPos cutTo;
        bool spans = false;
        Measure measure;
        std::size_t Bytes() const;
    };
    void Record(Step step);
    void Trim();

    LogStore& store_;
    std::deque<Step> undo_;  // oldest first, dropped from the front
    std::vector<Step> redo_; // next to redo last
    std::size_t bytes_ = 0;
    std::size_t limit_ = kLimitBytes;
    bool mergeable_ = false;
};

} // namespace poise
