#pragma once
// The lines of the log, shared by both windows. A log only grows while the program runs, to
// tens of millions of lines, and the operator may still edit any of it, so:
// - appended text is packed into large blocks, a few bytes of index per line;
// - the index is a list of fixed-size pages, so neither an append nor an edit ever copies it
//   whole;
// - a line the operator edits gets a buffer of its own, changed in place and freed with the
//   line; a block whose lines are all gone is freed;
// - text cut out for the operator's undo keeps its lines' pages and shares their blocks, so
//   deleting and bringing back most of a long log moves pages, not characters.
#include <algorithm>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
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
    struct Entry {
        std::uint32_t block; // kOwned: `offset` is a slot of owned_; kNone: an empty line
        std::uint32_t offset;
        std::uint32_t length;
    };
    // What a page's lines hold: characters by block, and how many have their own buffer.
    struct PageUse {
        std::vector<std::pair<std::uint32_t, std::size_t>> blocks;
        std::uint32_t owned = 0;
        bool known = false; // else counted when next needed
    };
    struct Page : std::vector<Entry> {
        PageUse use;
    };
    struct Held {
        std::uint32_t index; // where it was in the store's blocks
        std::shared_ptr<char16_t[]> data;
        std::size_t size = 0;
        std::size_t chars = 0; // used by the piece's lines
    };

  public:
    // The number of lines in a page of the index.
    static constexpr std::size_t kPageLines = 4096;

    // Text taken out of a store by Cut, to be put back by Put. The lines wholly inside it keep
    // their index pages and share the store's blocks, which live on while either holds them.
    class Piece {
      public:
        Piece() = default;
        Piece(Piece&& other) noexcept { *this = std::move(other); }
        Piece& operator=(Piece&& other) noexcept;
        Piece(const Piece&) = delete;
        Piece& operator=(const Piece&) = delete;

        bool Empty() const { return !multi_ && first_.empty(); }
        // Where the piece ends when put in at `from`.
        LogPos EndFrom(LogPos from) const;
        // Bytes it holds, its share of the blocks included.
        std::size_t Bytes() const;
        // The piece ends with one more line break.
        void AppendLineBreak();

      private:
        friend class LogStore;
        void Push(const Entry& e);
        Held& Hold(std::uint32_t index, std::shared_ptr<char16_t[]> data, std::size_t size);

        bool multi_ = false;
        std::u16string first_, last_; // the text on its first and last lines
        std::vector<Page> pages_;     // the lines between
        std::ptrdiff_t middle_ = 0;
        std::vector<Held> blocks_;
        std::vector<std::u16string> owned_;
        std::size_t blockChars_ = 0;
    };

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
    // What Replace(from, to, u"") removes, kept as a piece; quick however much it spans.
    Piece Cut(LogPos from, LogPos to);
    // Puts the piece's text in at `pos`, leaving the piece empty; the end of what was put in.
    LogPos Put(LogPos pos, Piece&& piece);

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
    static constexpr std::uint32_t kOwned = 0xFFFFFFFF;
    static constexpr std::uint32_t kNone = 0xFFFFFFFE;

    struct Block {
        std::shared_ptr<char16_t[]> data;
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
    // Lines [at, at + n) move into the piece's pages.
    void TakeLines(std::ptrdiff_t at, std::ptrdiff_t n, Piece& piece);
    // The piece's pages become the lines from `at` on.
    void PutLines(std::ptrdiff_t at, Piece& piece);
    // An entry's storage passes to the piece, or back.
    void Hand(Entry& e, Piece& piece);
    const PageUse& Use(std::size_t page);
    void ReleaseChars(std::uint32_t block, std::size_t chars);
    void Dirty(std::size_t page) { pages_[page].use.known = false; }
    void RenumberPages(std::size_t from);
    // Page `page` and those after it changed their characters.
    void Touch(std::size_t page) { charsKnown_ = std::min(charsKnown_, page); }
    // The characters before each page, up to page `upTo`.
    void CountCharacters(std::size_t upTo) const;

    std::vector<Block> blocks_;
    std::size_t used_ = 0; // characters used in the last block
    std::vector<std::u16string> owned_;
    std::vector<std::uint32_t> freeOwned_;
    std::vector<Page> pages_;            // each has room for kPageLines
    std::vector<std::ptrdiff_t> starts_; // the first line of each page
    std::ptrdiff_t count_ = 0;
    mutable std::vector<std::ptrdiff_t> charStarts_{0}; // characters before each page
    mutable std::size_t charsKnown_ = 0;                // charStarts_[0..charsKnown_] are right
};

} // namespace poise
