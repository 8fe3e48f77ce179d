#pragma once
// The lines of the log, shared by both windows. A log only grows while the program runs, to
// tens of millions of lines, and the operator may still edit any of it, so:
// - appended text is packed into large blocks, a few bytes of index per line;
// - the index is a list of fixed-size pages, so neither an append nor an edit ever copies it
//   whole;
// - a line the operator edits gets a buffer of its own, changed in place and freed with the
//   line; a block whose lines are all gone is freed.
#include <algorithm>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace poise {

// A place in the log: a line and a column in it, both from 0; columns count UTF-16 units.
struct LogPos {
    std::ptrdiff_t Line = 0;
    std::ptrdiff_t Column = 0;
    auto operator<=>(const LogPos&) const = default;
};

// How the log draws a character that a single-line layout would act on (line breaks) or not
// show at all: as its visible picture. The text itself keeps the character.
char16_t LogPicture(char16_t c);

class LogStore {
  public:
    // The number of lines in a page of the index.
    static constexpr std::size_t kPageLines = 4096;

    LogStore();
    LogStore(const LogStore&) = delete;
    LogStore& operator=(const LogStore&) = delete;

    // Never below 1: the empty text is one empty line.
    std::ptrdiff_t Count() const { return count_; }
    // Valid until the store next changes.
    std::u16string_view Line(std::ptrdiff_t n) const;
    LogPos End() const;
    bool IsEmptyText() const;

    // A new last line; the one empty line of the empty text is taken by it instead.
    void Append(std::u16string_view line);
    void Append(std::span<const std::u16string_view> lines);
    // Puts `text` (LF between lines) in place of what lies between `from` and `to`; the end of
    // what was put in. Places beyond the text are taken as its nearest place; `text` must not
    // point into the store.
    LogPos Replace(LogPos from, LogPos to, std::u16string_view text);
    // The text between two places, LF between lines.
    std::u16string TextOf(LogPos from, LogPos to) const;
    // Lines end at LF or at CR LF; a lone CR is a character of its line.
    void SetText(std::u16string_view text);
    void Clear();

    // A place made valid: within the text, and not inside a surrogate pair.
    LogPos Clamp(LogPos pos) const;
    // Places as offsets into the whole text, LF between lines (what assistive technology counts
    // in). Quick near the end and after a first call; the first after an edit near the start
    // costs a pass over the lines from there.
    std::ptrdiff_t OffsetOf(LogPos pos) const;
    LogPos PosAtOffset(std::ptrdiff_t offset) const;
    std::ptrdiff_t Characters() const;
    // Bytes held for the text and its index.
    std::size_t Bytes() const;

  private:
    struct Entry {
        std::uint32_t block; // kOwned: `offset` is a slot of owned_; kNone: an empty line
        std::uint32_t offset;
        std::uint32_t length;
    };
    static constexpr std::uint32_t kOwned = 0xFFFFFFFF;
    static constexpr std::uint32_t kNone = 0xFFFFFFFE;

    struct Block {
        std::unique_ptr<char16_t[]> data;
        std::size_t size = 0;
        std::size_t live = 0; // characters still used by a line
    };

    std::u16string_view View(const Entry& e) const;
    Entry& At(std::ptrdiff_t n);
    const Entry& At(std::ptrdiff_t n) const;
    // The page holding line n and n's place in it.
    std::pair<std::size_t, std::size_t> Locate(std::ptrdiff_t n) const;

    Entry StoreInBlock(std::u16string_view text);
    Entry StoreOwned(std::u16string text);
    // An entry for the first or last `length` characters of `e`'s text, sharing its block.
    Entry Share(const Entry& e, std::size_t start, std::size_t length);
    void Release(const Entry& e);

    void PushEntry(const Entry& e);
    // Entries [at, at + removed) become `added`.
    void Splice(std::ptrdiff_t at, std::ptrdiff_t removed, std::span<const Entry> added);
    void EraseEntries(std::ptrdiff_t at, std::ptrdiff_t n);
    void InsertEntries(std::ptrdiff_t at, std::span<const Entry> added);
    void MergeSmallPages(std::size_t around);
    void RenumberPages(std::size_t from);
    // Page `page` and those after it changed their characters.
    void Touch(std::size_t page) { charsKnown_ = std::min(charsKnown_, page); }
    // The characters before each page, up to page `upTo`.
    void CountCharacters(std::size_t upTo) const;

    std::vector<Block> blocks_;
    std::size_t used_ = 0; // characters used in the last block
    std::vector<std::u16string> owned_;
    std::vector<std::uint32_t> freeOwned_;
    std::vector<std::vector<Entry>> pages_; // each has room for kPageLines
    std::vector<std::ptrdiff_t> starts_;    // the first line of each page
    std::ptrdiff_t count_ = 0;
    mutable std::vector<std::ptrdiff_t> charStarts_{0}; // characters before each page
    mutable std::size_t charsKnown_ = 0;                // charStarts_[0..charsKnown_] are right
};

} // namespace poise
