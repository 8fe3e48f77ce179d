/*
 * Stores the log as an index of line entries in pages, with the characters kept apart. An entry
 * points into a large shared block, or at a string of its own once the line has been edited, and
 * an empty line points at nothing. Replace builds new entries, releases the old ones and splices
 * the index, while Cut and Put move whole pages between the store and a piece without copying
 * their text. Blocks count their live characters and are freed at zero, so new shares must be
 * counted before old entries are released. The text has at least one line, if only an empty one.
 */
#include "LogStore.h"

#include "platform/Surrogates.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace poise {

namespace {

// An edited line's buffer gives back what it no longer needs once it is mostly empty.
void GiveBackSpare(std::u16string& s) {
    // A line of 100 characters gives back its spare room only above a capacity of 264. The fixed
    // 64 keeps short lines from reallocating at every key.
    if (s.capacity() > 2 * s.size() + 64) s.shrink_to_fit();
}

constexpr std::size_t kBlockChars = std::size_t(1) << 20; // 2 MiB of text a block

// Entries keep lengths in 32 bits, so a longer line throws here instead of being cut short
// silently.
std::uint32_t Length32(std::size_t n) {
    if (n > 0xFFFFFFF0u) throw std::length_error("a log line of more than 4 G characters");
    return static_cast<std::uint32_t>(n);
}

// Adds one entry to a page's tally of own strings and characters per block. Only the last block
// listed is compared, so entries from blocks 0, 1, 0 make three items; users of the tally add them
// up one by one, so repeats do no harm. An unknown tally is left alone, as Use will recount it.
template <class Use, class Entry> void CountEntry(Use& use, const Entry& e, std::uint32_t owned) {
    if (!use.known || e.length == 0) return;
    if (e.block == owned) {
        ++use.owned;
        return;
    }
    if (use.blocks.empty() || use.blocks.back().first != e.block)
        use.blocks.emplace_back(e.block, 0);
    use.blocks.back().second += e.length;
}

// Gives one piece more than there are LFs, so never none: "a\n" gives "a" and an empty piece. The
// pieces are views into `text`.
std::vector<std::u16string_view> SplitAtLf(std::u16string_view text) {
    std::vector<std::u16string_view> pieces;
    for (;;) {
        const std::size_t lf = text.find(u'\n');
        pieces.push_back(text.substr(0, lf));
        if (lf == std::u16string_view::npos) break;
        text.remove_prefix(lf + 1);
    }
    return pieces;
}

} // namespace

// One character comes out for each that goes in, so columns stay the same. Control characters map
// to the Unicode control pictures, LF (0x0A) to U+240A for example; a tab is left as it is.
char16_t LogPicture(char16_t c) {
    if (c < 0x20 && c != u'\t') return static_cast<char16_t>(0x2400 + c);
    if (c == 0x7F) return 0x2421;
    if (c == 0x2028 || c == 0x2029) return 0x21B5;
    return c;
}

LogStore::LogStore() {
    Clear();
}

void LogStore::Clear() {
    blocks_.clear();
    used_ = 0;
    owned_.clear();
    freeOwned_.clear();
    pages_.clear();
    starts_.clear();
    count_ = 0;
    charsKnown_ = 0;
    // One empty line stands for the empty text, since End, Clamp and the index rely on there being
    // a line.
    PushEntry(Entry{kNone, 0, 0});
}

// --- the index ------------------------------------------------------------------------------

std::pair<std::size_t, std::size_t> LogStore::Locate(std::ptrdiff_t n) const {
    const auto page = std::upper_bound(starts_.begin(), starts_.end(), n) - starts_.begin() - 1;
    return {static_cast<std::size_t>(page), static_cast<std::size_t>(n - starts_[page])};
}

LogStore::Entry& LogStore::At(std::ptrdiff_t n) {
    const auto [page, at] = Locate(n);
    return pages_[page][at];
}

const LogStore::Entry& LogStore::At(std::ptrdiff_t n) const {
    const auto [page, at] = Locate(n);
    return pages_[page][at];
}

void LogStore::PushEntry(const Entry& e) {
    Touch(pages_.empty() ? 0 : pages_.size() - 1);
    if (pages_.empty() || pages_.back().size() == kPageLines) {
        Page& fresh = pages_.emplace_back();
        fresh.reserve(kPageLines);
        // An empty page has a known tally, which can then grow entry by entry as lines are pushed.
        fresh.use.known = true;
        starts_.push_back(count_);
    }
    pages_.back().push_back(e);
    CountEntry(pages_.back().use, e, kOwned);
    ++count_;
}

// Each start is built on the one before, so the starts of the pages before `from` must still be
// right.
void LogStore::RenumberPages(std::size_t from) {
    starts_.resize(pages_.size());
    if (from == 0 && !starts_.empty()) starts_[0] = 0, from = 1;
    for (std::size_t p = std::max<std::size_t>(from, 1); p < pages_.size(); ++p)
        starts_[p] = starts_[p - 1] + static_cast<std::ptrdiff_t>(pages_[p - 1].size());
}

// Replacing 3 lines with 5 writes over three entries and inserts two; replacing 5 with 3 writes
// over three and erases two.
void LogStore::Splice(std::ptrdiff_t at, std::ptrdiff_t removed, std::span<const Entry> added) {
    // What replaces one for one is written over; only the difference moves entries.
    const auto common = std::min<std::ptrdiff_t>(removed, std::ssize(added));
    Touch(Locate(at).first);
    if (common > 0) {
        auto [page, offset] = Locate(at);
        for (std::ptrdiff_t i = 0; i < common; ++i) {
            if (offset == pages_[page].size()) ++page, offset = 0;
            Dirty(page);
            pages_[page][offset++] = added[static_cast<std::size_t>(i)];
        }
    }
    at += common;
    if (removed > common) EraseEntries(at, removed - common);
    if (std::ssize(added) > common)
        InsertEntries(at, added.subspan(static_cast<std::size_t>(common)));
}

void LogStore::EraseEntries(std::ptrdiff_t at, std::ptrdiff_t n) {
    auto [page, offset] = Locate(at);
    const std::size_t first = page;
    while (n > 0) {
        Page& p = pages_[page];
        // The tally is given up rather than reduced; Use counts the page again when it is needed.
        p.use.known = false;
        const auto take = std::min<std::size_t>(static_cast<std::size_t>(n), p.size() - offset);
        p.erase(p.begin() + static_cast<std::ptrdiff_t>(offset),
                p.begin() + static_cast<std::ptrdiff_t>(offset + take));
        n -= static_cast<std::ptrdiff_t>(take);
        count_ -= static_cast<std::ptrdiff_t>(take);
        // An emptied page is removed, and the next one then has its number, so `page` moves on
        // only when the page stays.
        if (p.empty())
            pages_.erase(pages_.begin() + static_cast<std::ptrdiff_t>(page));
        else
            ++page;
        offset = 0;
    }
    RenumberPages(first);
    MergeSmallPages(std::min(first, pages_.size() - 1));
}

void LogStore::InsertEntries(std::ptrdiff_t at, std::span<const Entry> added) {
    // At the very end there is no entry to locate, so the new ones go behind the last entry of the
    // last page.
    std::size_t page = pages_.size() - 1, offset = pages_.back().size();
    if (at < count_) std::tie(page, offset) = Locate(at);
    count_ += std::ssize(added);
    Page& p = pages_[page];
    p.use.known = false;
    if (p.size() + added.size() <= kPageLines) {
        p.insert(p.begin() + static_cast<std::ptrdiff_t>(offset), added.begin(), added.end());
        RenumberPages(page);
        return;
    }
    // The page is split at the place: its head, the new entries and its rest fill it and as many
    // new pages as they need.
    std::vector<Entry> rest(p.begin() + static_cast<std::ptrdiff_t>(offset), p.end());
    p.resize(offset);
    std::vector<Page> fresh;
    std::vector<Entry>* into = &p;
    const auto put = [&](std::span<const Entry> entries) {
        while (!entries.empty()) {
            if (into->size() == kPageLines) {
                fresh.emplace_back().reserve(kPageLines);
                into = &fresh.back();
            }
            const std::size_t take = std::min(entries.size(), kPageLines - into->size());
            into->insert(into->end(), entries.begin(),
                         entries.begin() + static_cast<std::ptrdiff_t>(take));
            entries = entries.subspan(take);
        }
    };
    // `into` points at elements of `fresh`, so the room is reserved up front: growing the vector
    // would leave the pointer dangling. The division rounds down, and the extra two cover the
    // remainder.
    fresh.reserve((added.size() + rest.size()) / kPageLines + 2);
    put(added);
    put(rest);
    pages_.insert(pages_.begin() + static_cast<std::ptrdiff_t>(page) + 1,
                  std::make_move_iterator(fresh.begin()), std::make_move_iterator(fresh.end()));
    RenumberPages(page);
}

// Deletions leave pages part-filled; neighbours that fit in half a page become one, so the page
// table stays about as long as the lines need.
void LogStore::MergeSmallPages(std::size_t around) {
    bool merged = false;
    // Looks at the page itself and its neighbours on both sides. After a merge `p` stays, so that
    // the joined page can take in the next one too.
    for (std::size_t p = around == 0 ? 0 : around - 1; p + 1 < pages_.size() && p <= around + 1;) {
        if (pages_[p].size() + pages_[p + 1].size() <= kPageLines / 2) {
            pages_[p].insert(pages_[p].end(), pages_[p + 1].begin(), pages_[p + 1].end());
            Dirty(p);
            pages_.erase(pages_.begin() + static_cast<std::ptrdiff_t>(p) + 1);
            merged = true;
        } else {
            ++p;
        }
    }
    if (merged) {
        // The first page that may have changed is the one before `around`, so numbering starts
        // there.
        RenumberPages(around == 0 ? 0 : around - 1);
        Touch(around == 0 ? 0 : around - 1);
    }
}

// --- the text -------------------------------------------------------------------------------

std::u16string_view LogStore::View(const Entry& e) const {
    // An empty entry has no block or string behind it, so the length must be tested before the
    // block number is used.
    if (e.length == 0) return {};
    if (e.block == kOwned) return owned_[e.offset];
    return {blocks_[e.block].data.get() + e.offset, e.length};
}

// Copies the text behind what the last block already holds. Blocks never move their characters
// when another is added, so views of other block lines stay valid.
LogStore::Entry LogStore::StoreInBlock(std::u16string_view text) {
    if (text.empty()) return Entry{kNone, 0, 0};
    const std::uint32_t length = Length32(text.size());
    if (blocks_.empty() || blocks_.back().size - used_ < text.size()) {
        Block& b = blocks_.emplace_back();
        // A line longer than a usual block gets a block of exactly its own size.
        b.size = std::max(kBlockChars, text.size());
        b.data.reset(new char16_t[b.size]);
        used_ = 0;
    }
    Block& b = blocks_.back();
    std::memcpy(b.data.get() + used_, text.data(), text.size() * sizeof(char16_t));
    const Entry e{static_cast<std::uint32_t>(blocks_.size() - 1), static_cast<std::uint32_t>(used_),
                  length};
    used_ += text.size();
    b.live += text.size();
    return e;
}

// For an own string the entry's `offset` is the slot number in owned_, not a place in a text.
// Freed slots are used again first, so the table doesn't grow with every edit.
LogStore::Entry LogStore::StoreOwned(std::u16string text) {
    if (text.empty()) return Entry{kNone, 0, 0};
    const std::uint32_t length = Length32(text.size());
    std::uint32_t slot;
    if (!freeOwned_.empty()) {
        slot = freeOwned_.back();
        freeOwned_.pop_back();
        owned_[slot] = std::move(text);
    } else {
        slot = static_cast<std::uint32_t>(owned_.size());
        owned_.push_back(std::move(text));
    }
    return Entry{kOwned, slot, length};
}

// Gives a second entry for part of a block's text without copying. `e` must be an entry in a
// block, and the share must be taken before `e` is released, or the block could reach zero and be
// freed in between.
LogStore::Entry LogStore::Share(const Entry& e, std::size_t start, std::size_t length) {
    if (length == 0) return Entry{kNone, 0, 0};
    blocks_[e.block].live += length;
    return Entry{e.block, e.offset + static_cast<std::uint32_t>(start),
                 static_cast<std::uint32_t>(length)};
}

void LogStore::Release(const Entry& e) {
    if (e.length == 0) return;
    if (e.block == kOwned) {
        // Assigning a fresh string frees the buffer, which clearing it would keep; the slot itself
        // stays so that the other slot numbers hold.
        owned_[e.offset] = std::u16string();
        freeOwned_.push_back(e.offset);
        return;
    }
    ReleaseChars(e.block, e.length);
}

// Room left by a released line isn't reused on its own; a block goes only when none of its
// characters are live. Its place in the table stays, because entries name blocks by index.
void LogStore::ReleaseChars(std::uint32_t block, std::size_t chars) {
    Block& b = blocks_[block];
    b.live -= chars;
    if (b.live != 0) return;
    b.data.reset(); // a piece may still hold it
    b.size = 0;
    // With size 0, an old used_ would make the unsigned room left wrap round to a huge number in
    // StoreInBlock; at 0 there is no room and a new block is opened.
    if (block + 1 == blocks_.size()) used_ = 0;
}

std::u16string_view LogStore::Line(std::ptrdiff_t n) const {
    return View(At(n));
}

LogPos LogStore::End() const {
    return LogPos{count_ - 1, std::ssize(Line(count_ - 1))};
}

bool LogStore::IsEmptyText() const {
    return count_ == 1 && pages_.front().front().length == 0;
}

// The line is limited first, as the column's range depends on it. A place between the two halves
// of a surrogate pair moves in front of the pair, so no edit can split a character.
LogPos LogStore::Clamp(LogPos pos) const {
    pos.Line = std::clamp<std::ptrdiff_t>(pos.Line, 0, count_ - 1);
    const std::u16string_view line = Line(pos.Line);
    pos.Column = std::clamp<std::ptrdiff_t>(pos.Column, 0, std::ssize(line));
    const auto c = static_cast<std::size_t>(pos.Column);
    if (c > 0 && c < line.size() && IsHighSurrogate(line[c - 1]) && IsLowSurrogate(line[c]))
        --pos.Column;
    return pos;
}

std::size_t LogStore::Bytes() const {
    std::size_t bytes = blocks_.capacity() * sizeof(Block) +
                        owned_.capacity() * sizeof(std::u16string) +
                        pages_.capacity() * (sizeof(Page) + sizeof(std::ptrdiff_t));
    for (const Block& b : blocks_)
        bytes += b.size * sizeof(char16_t);
    // A short string lies inside the string object, which is already counted above, so only
    // buffers beyond that built-in capacity are added.
    for (const std::u16string& s : owned_)
        if (s.capacity() > std::u16string().capacity()) bytes += s.capacity() * sizeof(char16_t);
    for (const auto& p : pages_)
        bytes += p.capacity() * sizeof(Entry);
    return bytes;
}

void LogStore::Append(std::u16string_view line) {
    const Entry e = StoreInBlock(line);
    // The first line takes the place of the empty text's single line; otherwise the log would
    // start with a blank one.
    if (IsEmptyText()) {
        pages_.front().front() = e;
        Dirty(0);
        Touch(0);
    } else
        PushEntry(e);
}

void LogStore::Append(std::span<const std::u16string_view> lines) {
    for (std::u16string_view line : lines)
        Append(line);
}

// "a\r\nb\n" gives the lines "a", "b" and an empty one; a CR at the end of text without an LF
// after it is kept. `text` must not be a view of this store, as Clear frees the lines before it is
// read.
void LogStore::SetText(std::u16string_view text) {
    Clear();
    for (bool first = true;; first = false) {
        const std::size_t lf = text.find(u'\n');
        std::u16string_view line = text.substr(0, lf);
        if (lf != std::u16string_view::npos && !line.empty() && line.back() == u'\r')
            line.remove_suffix(1);
        if (first)
            Dirty(0), pages_.front().front() = StoreInBlock(line);
        else
            PushEntry(StoreInBlock(line));
        if (lf == std::u16string_view::npos) break;
        text.remove_prefix(lf + 1);
    }
}

LogPos LogStore::Replace(LogPos from, LogPos to, std::u16string_view text) {
    from = Clamp(from);
    to = Clamp(to);
    if (to < from) std::swap(from, to);
    if (from == to && text.empty()) return from;
    // The pieces are views, and own strings are changed while pieces are still to be read, so
    // `text` must lie outside the store.
    const std::vector<std::u16string_view> pieces = SplitAtLf(text);
    const std::size_t k = pieces.size() - 1;
    // Copies, because the entries in the index are overwritten further down while these are still
    // needed.
    const Entry first = At(from.Line);
    const Entry last = At(to.Line);
    const auto head = static_cast<std::size_t>(from.Column);
    const auto cut = static_cast<std::size_t>(to.Column);
    const std::size_t tailLength = last.length - cut;
    const bool sameLine = from.Line == to.Line;
    // From {4, 7}, "ab" ends at {4, 9}; "ab\ncd" has k = 1 and ends at {5, 2}, as the head's
    // columns count only when no line is added.
    LogPos end{from.Line + static_cast<std::ptrdiff_t>(k),
               static_cast<std::ptrdiff_t>((k == 0 ? head : 0) + pieces[k].size())};

    // The common edit, a key typed into one line: an edited line's own buffer changes in place.
    if (sameLine && k == 0) {
        Entry e = first;
        if (first.block == kOwned) {
            std::u16string& s = owned_[first.offset];
            s.replace(head, cut - head, text);
            GiveBackSpare(s);
            e.length = Length32(s.size());
            // An empty line holds no storage, so a string edited down to nothing gives its slot
            // back.
            if (s.empty()) {
                Release(first);
                e = Entry{kNone, 0, 0};
            }
        } else if (text.empty() && (cut == first.length || head == 0)) {
            // Cutting off an end leaves the rest where it is.
            e = cut == first.length ? Share(first, 0, head) : Share(first, cut, tailLength);
            Release(first);
        } else {
            const std::u16string_view old = View(first);
            std::u16string s;
            s.reserve(old.size() - (cut - head) + text.size());
            s.append(old.substr(0, head)).append(text).append(old.substr(cut));
            e = StoreOwned(std::move(s));
            // Released only now, since `old` is a view of that storage.
            Release(first);
        }
        const auto [page, offset] = Locate(from.Line);
        pages_[page][offset] = e;
        Dirty(page);
        Touch(page);
        return end;
    }

    // The kept ends of the first and last lines keep their storage where they can: a block is
    // shared, and the first line's own buffer is taken over.
    std::vector<Entry> fresh;
    fresh.reserve(k + 1);
    bool firstTaken = false, lastTaken = false;
    std::u16string tailCopy;
    // The line's own buffer is about to be cut to the head and reused, which would destroy the
    // tail that still has to go on the last new line.
    if (sameLine && first.block == kOwned) tailCopy = View(last).substr(cut);
    const std::u16string_view tail =
        sameLine && first.block == kOwned ? std::u16string_view(tailCopy) : View(last).substr(cut);

    // Makes the first new line from the kept head, a piece and, when the result is a single line,
    // the tail.
    const auto headed = [&](std::u16string_view piece, bool withTail) -> Entry {
        const std::u16string_view after = withTail ? tail : std::u16string_view();
        // Nothing of the old line is kept, so the piece goes to a block as if it were appended.
        if (head == 0 && after.empty()) return StoreInBlock(piece);
        if (first.block == kOwned) {
            std::u16string& s = owned_[first.offset];
            s.resize(head);
            s.append(piece).append(after);
            GiveBackSpare(s);
            // The buffer now belongs to the new entry, and the clean-up below must not release it.
            firstTaken = true;
            return Entry{kOwned, first.offset, Length32(s.size())};
        }
        if (piece.empty() && after.empty()) return Share(first, 0, head);
        std::u16string s(View(first).substr(0, head));
        s.append(piece).append(after);
        return StoreOwned(std::move(s));
    };
    if (k == 0) {
        fresh.push_back(headed(pieces[0], true));
    } else {
        fresh.push_back(headed(pieces[0], false));
        for (std::size_t i = 1; i < k; ++i)
            fresh.push_back(StoreInBlock(pieces[i]));
        const std::u16string_view piece = pieces[k];
        // The last new line is the last piece and the tail. With no tail it is plain new text, and
        // an untouched tail in a block is shared.
        if (tail.empty()) {
            fresh.push_back(StoreInBlock(piece));
        } else if (piece.empty() && last.block != kOwned) {
            fresh.push_back(Share(last, cut, tailLength));
        } else if (last.block == kOwned && !sameLine) {
            std::u16string& s = owned_[last.offset];
            s.replace(0, cut, piece);
            GiveBackSpare(s);
            lastTaken = true;
            fresh.push_back(Entry{kOwned, last.offset, Length32(s.size())});
        } else {
            std::u16string s(piece);
            s.append(tail);
            fresh.push_back(StoreOwned(std::move(s)));
        }
    }

    // What was there goes; its storage is freed unless a new line took it over.
    {
        // Runs while the old entries are still in the index and after the shares are counted, so a
        // block kept by a new line stays alive.
        auto [page, offset] = Locate(from.Line);
        for (std::ptrdiff_t n = from.Line; n <= to.Line; ++n) {
            if (offset == pages_[page].size()) ++page, offset = 0;
            const Entry& e = pages_[page][offset++];
            const bool taken = e.block == kOwned &&
                               ((n == from.Line && firstTaken) || (n == to.Line && lastTaken));
            if (!taken) Release(e);
        }
    }
    Splice(from.Line, to.Line - from.Line + 1, fresh);
    return end;
}

// charStarts_[p] is the number of characters before page p, with one added per line for its LF.
// The sums are built on from the pages already known, and only as far as `upTo`.
void LogStore::CountCharacters(std::size_t upTo) const {
    charStarts_.resize(pages_.size() + 1);
    for (; charsKnown_ < upTo && charsKnown_ < pages_.size(); ++charsKnown_) {
        std::ptrdiff_t chars = 0;
        for (const Entry& e : pages_[charsKnown_])
            chars += e.length + 1;
        charStarts_[charsKnown_ + 1] = charStarts_[charsKnown_] + chars;
    }
}

// Counts pages only up to the one asked for, then adds the lines before `pos` in it. In "ab\ncde",
// {1, 2} is 2 + 1 + 2 = 5.
std::ptrdiff_t LogStore::OffsetOf(LogPos pos) const {
    pos = Clamp(pos);
    const auto [page, at] = Locate(pos.Line);
    CountCharacters(page);
    std::ptrdiff_t offset = charStarts_[page] + pos.Column;
    for (std::size_t i = 0; i < at; ++i)
        offset += pages_[page][i].length + 1;
    return offset;
}

LogPos LogStore::PosAtOffset(std::ptrdiff_t offset) const {
    CountCharacters(pages_.size());
    offset = std::clamp<std::ptrdiff_t>(offset, 0, Characters());
    const auto known = charStarts_.begin() + static_cast<std::ptrdiff_t>(pages_.size());
    const auto page = static_cast<std::size_t>(
        std::upper_bound(charStarts_.begin(), known, offset) - charStarts_.begin() - 1);
    offset -= charStarts_[page];
    std::ptrdiff_t line = starts_[page];
    for (const Entry& e : pages_[page]) {
        if (offset <= static_cast<std::ptrdiff_t>(e.length)) break;
        offset -= e.length + 1;
        ++line;
    }
    return Clamp(LogPos{line, offset});
}

// The last line has no LF, so the one counted for it is taken off; the empty text gives 0.
std::ptrdiff_t LogStore::Characters() const {
    CountCharacters(pages_.size());
    return charStarts_[pages_.size()] - 1;
}

std::u16string LogStore::TextOf(LogPos from, LogPos to) const {
    from = Clamp(from);
    to = Clamp(to);
    if (to < from) std::swap(from, to);
    if (from.Line == to.Line)
        return std::u16string(
            Line(from.Line).substr(static_cast<std::size_t>(from.Column),
                                   static_cast<std::size_t>(to.Column - from.Column)));
    auto [page, offset] = Locate(from.Line);
    // Goes through the index once instead of locating each line. It starts from copies of the
    // place, so that it can run twice: to add up the size, then to copy.
    const auto walk = [&](auto&& visit) {
        auto p = page;
        auto o = offset;
        for (std::ptrdiff_t n = from.Line; n <= to.Line; ++n) {
            if (o == pages_[p].size()) ++p, o = 0;
            visit(n, View(pages_[p][o++]));
        }
    };
    std::size_t size = 0;
    // The first and last lines count in full here, so the reserved size is enough but may be more
    // than is used.
    walk([&](std::ptrdiff_t, std::u16string_view line) { size += line.size() + 1; });
    std::u16string out;
    out.reserve(size);
    walk([&](std::ptrdiff_t n, std::u16string_view line) {
        if (n == from.Line) {
            out.append(line.substr(static_cast<std::size_t>(from.Column)));
        } else {
            out += u'\n';
            out.append(n == to.Line ? line.substr(0, static_cast<std::size_t>(to.Column)) : line);
        }
    });
    return out;
}

// --- pieces ---------------------------------------------------------------------------------

LogStore::Piece& LogStore::Piece::operator=(Piece&& other) noexcept {
    multi_ = std::exchange(other.multi_, false);
    first_ = std::exchange(other.first_, {});
    last_ = std::exchange(other.last_, {});
    pages_ = std::exchange(other.pages_, {});
    middle_ = std::exchange(other.middle_, 0);
    blocks_ = std::exchange(other.blocks_, {});
    owned_ = std::exchange(other.owned_, {});
    blockChars_ = std::exchange(other.blockChars_, 0);
    return *this;
}

LogPos LogStore::Piece::EndFrom(LogPos from) const {
    if (!multi_) return LogPos{from.Line, from.Column + std::ssize(first_)};
    return LogPos{from.Line + 1 + middle_, std::ssize(last_)};
}

std::size_t LogStore::Piece::Bytes() const {
    // Blocks are charged by the characters the piece uses in them, not by their full size, as
    // others may use the same block.
    std::size_t bytes = sizeof(Piece) + (first_.capacity() + last_.capacity()) * sizeof(char16_t) +
                        blockChars_ * sizeof(char16_t) + pages_.capacity() * sizeof(Page) +
                        blocks_.capacity() * sizeof(Held) +
                        owned_.capacity() * sizeof(std::u16string);
    for (const Page& p : pages_)
        bytes += p.capacity() * sizeof(Entry) + p.use.blocks.capacity() * sizeof(p.use.blocks[0]);
    for (const std::u16string& s : owned_)
        bytes += s.capacity() * sizeof(char16_t);
    return bytes;
}

void LogStore::Piece::AppendLineBreak() {
    // A piece within one line becomes one of two lines, the second empty, just by being marked as
    // such.
    if (!multi_) {
        multi_ = true;
        return;
    }
    // The unfinished last line becomes a complete middle line, and `last_` starts empty again. Its
    // entry numbers the piece's own strings, not the store's.
    Entry e{kNone, 0, 0};
    if (!last_.empty()) {
        e = Entry{kOwned, static_cast<std::uint32_t>(owned_.size()), Length32(last_.size())};
        owned_.push_back(std::exchange(last_, {}));
    }
    Push(e);
    ++middle_;
}

void LogStore::Piece::Push(const Entry& e) {
    if (pages_.empty() || pages_.back().size() == kPageLines)
        pages_.emplace_back().use.known = true;
    pages_.back().push_back(e);
    CountEntry(pages_.back().use, e, kOwned);
}

// Lists each block once, searching from the latest, where neighbouring lines tend to be. Sharing
// the data keeps the text alive after the store has let go of the block. The returned reference
// holds only until the next block is added.
LogStore::Held& LogStore::Piece::Hold(std::uint32_t index, std::shared_ptr<char16_t[]> data,
                                      std::size_t size) {
    for (auto it = blocks_.rbegin(); it != blocks_.rend(); ++it)
        if (it->index == index && it->data == data) return *it;
    return blocks_.emplace_back(Held{index, std::move(data), size, 0});
}

// Tallies are brought up to date only when asked for, so ordinary edits don't pay for a recount.
const LogStore::PageUse& LogStore::Use(std::size_t page) {
    PageUse& use = pages_[page].use;
    if (!use.known) {
        use.blocks.clear();
        use.owned = 0;
        use.known = true;
        for (const Entry& e : pages_[page])
            CountEntry(use, e, kOwned);
    }
    return use;
}

// Moves one entry's storage to the piece. An own string changes tables, so `e` gets a new slot
// number; a line in a block keeps its block index and offset.
void LogStore::Hand(Entry& e, Piece& piece) {
    if (e.length == 0) return;
    if (e.block == kOwned) {
        piece.owned_.push_back(std::exchange(owned_[e.offset], {}));
        freeOwned_.push_back(e.offset);
        e.offset = static_cast<std::uint32_t>(piece.owned_.size() - 1);
        return;
    }
    const Block& b = blocks_[e.block];
    // The piece takes its hold before ReleaseChars, which may drop the store's pointer to the
    // data.
    piece.Hold(e.block, b.data, b.size).chars += e.length;
    piece.blockChars_ += e.length;
    ReleaseChars(e.block, e.length);
}

// Takes `n` whole lines out of the index. Cut leaves the lines on both sides of them in place, so
// the store isn't emptied here.
void LogStore::TakeLines(std::ptrdiff_t at, std::ptrdiff_t n, Piece& piece) {
    if (n <= 0) return;
    const auto [p0, o0] = Locate(at);
    // {p1, o1} is the first line that stays behind the range, or the end of the page table when
    // none does.
    std::size_t p1 = pages_.size(), o1 = 0;
    if (at + n < count_) std::tie(p1, o1) = Locate(at + n);
    Touch(p0);
    // Part-pages at the ends go entry by entry; the pages between go whole, by what they hold.
    const auto take = [&](Page& p, std::size_t from, std::size_t to) {
        for (std::size_t i = from; i < to; ++i) {
            Entry e = p[i];
            Hand(e, piece);
            piece.Push(e);
        }
        p.erase(p.begin() + static_cast<std::ptrdiff_t>(from),
                p.begin() + static_cast<std::ptrdiff_t>(to));
        p.use.known = false;
    };
    if (p0 == p1) {
        take(pages_[p0], o0, o1);
    } else {
        // When lines before `at` stay in the first page, only its rest is taken and the whole
        // pages start one further on.
        std::size_t whole = p0;
        if (o0 > 0) take(pages_[p0], o0, pages_[p0].size()), ++whole;
        for (std::size_t p = whole; p < p1; ++p) {
            const PageUse& use = Use(p);
            // The page's totals per block settle the counts at once. Its entries needn't be
            // touched, since block indexes and offsets mean the same in the piece.
            for (const auto& [block, chars] : use.blocks) {
                const Block& b = blocks_[block];
                piece.Hold(block, b.data, b.size).chars += chars;
                piece.blockChars_ += chars;
                ReleaseChars(block, chars);
            }
            // Only own strings need a new slot number, so a page without them is moved without
            // looking at its lines.
            if (use.owned > 0)
                for (Entry& e : pages_[p])
                    if (e.block == kOwned) Hand(e, piece);
            piece.pages_.push_back(std::move(pages_[p]));
        }
        pages_.erase(pages_.begin() + static_cast<std::ptrdiff_t>(whole),
                     pages_.begin() + static_cast<std::ptrdiff_t>(p1));
        // After the erase, the page that was number p1 is number `whole`; its first o1 lines
        // belong to the range too.
        if (o1 > 0) take(pages_[whole], 0, o1);
    }
    piece.middle_ += n;
    count_ -= n;
    RenumberPages(p0);
    MergeSmallPages(std::min(p0, pages_.size() - 1));
}

void LogStore::PutLines(std::ptrdiff_t at, Piece& piece) {
    if (piece.pages_.empty()) return;
    // The blocks come back to their places, unless those have since gone to others.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> moved;
    // A block still in its place only gains live characters, an empty place takes its data back,
    // and a place in other use, or beyond the table, sends the block to the end under a new index.
    for (const Held& h : piece.blocks_) {
        std::uint32_t to = h.index;
        if (to < blocks_.size() && blocks_[to].data == h.data) {
        } else if (to < blocks_.size() && !blocks_[to].data) {
            blocks_[to].data = h.data;
            blocks_[to].size = h.size;
            if (to + 1 == blocks_.size()) used_ = h.size; // what follows in it is the piece's
        } else {
            to = static_cast<std::uint32_t>(blocks_.size());
            Block& b = blocks_.emplace_back();
            b.data = h.data;
            b.size = h.size;
            // The new last block counts as full, so that the next stored line can't be written
            // over the piece's text.
            used_ = h.size;
            moved.emplace_back(h.index, to);
        }
        blocks_[to].live += h.chars;
    }
    for (Page& p : piece.pages_) {
        if (!moved.empty()) {
            for (Entry& e : p)
                for (const auto& [from, to] : moved)
                    if (e.block == from) {
                        e.block = to;
                        // One change per entry: with 2 moved to 7 and 7 moved to 8, an entry of
                        // block 2 must stop at 7.
                        break;
                    }
            p.use.known = false;
        }
        // A known tally without own strings saves the walk. Otherwise each own string gets a slot
        // in the store, and its entry the new number.
        if (p.use.owned > 0 || !p.use.known)
            for (Entry& e : p)
                if (e.block == kOwned && e.length > 0)
                    e.offset = StoreOwned(std::move(piece.owned_[e.offset])).offset;
    }

    std::size_t page = pages_.size();
    if (at < count_) {
        const auto [p, offset] = Locate(at);
        Touch(p);
        page = p;
        // The pages go in between two pages, so a page with lines on both sides of the place is
        // split first.
        if (offset > 0) {
            Page rest;
            rest.assign(pages_[p].begin() + static_cast<std::ptrdiff_t>(offset), pages_[p].end());
            pages_[p].resize(offset);
            Dirty(p);
            pages_.insert(pages_.begin() + static_cast<std::ptrdiff_t>(p) + 1, std::move(rest));
            page = p + 1;
        }
    } else {
        Touch(pages_.size() - 1);
    }
    const std::size_t added = piece.pages_.size();
    pages_.insert(pages_.begin() + static_cast<std::ptrdiff_t>(page),
                  std::make_move_iterator(piece.pages_.begin()),
                  std::make_move_iterator(piece.pages_.end()));
    count_ += piece.middle_;
    RenumberPages(page);
    // The far seam is tidied first: joining pages there leaves the number `page` valid, while
    // starting at the near one would shift the far one.
    MergeSmallPages(page + added);
    MergeSmallPages(page);
}

LogStore::Piece LogStore::Cut(LogPos from, LogPos to) {
    from = Clamp(from);
    to = Clamp(to);
    if (to < from) std::swap(from, to);
    Piece piece;
    if (from.Line == to.Line) {
        piece.first_ = TextOf(from, to);
        Replace(from, to, {});
        return piece;
    }
    piece.multi_ = true;
    // Both ends are copied before anything moves, as the next steps change the lines they come
    // from.
    piece.first_ = Line(from.Line).substr(static_cast<std::size_t>(from.Column));
    piece.last_ = Line(to.Line).substr(0, static_cast<std::size_t>(to.Column));
    TakeLines(from.Line + 1, to.Line - from.Line - 1, piece);
    // With the middle gone, the old last line is directly below the first, so in the example {2,
    // 3} to {3, 1} is removed, which joins the two.
    Replace(from, LogPos{from.Line + 1, to.Column}, {});
    return piece;
}

// Undoes Cut: the two ends go in as text with one LF, which splits the line, and the middle lines
// are then slipped in between. For the example above, Replace ends at {3, 1}, and the 3 middle
// lines make it {6, 1}.
LogPos LogStore::Put(LogPos pos, Piece&& piece) {
    // Taking the piece over first leaves the caller's one empty, so the same lines can't be put
    // back twice.
    Piece taken(std::move(piece));
    pos = Clamp(pos);
    if (!taken.multi_) return Replace(pos, pos, taken.first_);
    std::u16string ends = std::move(taken.first_);
    ends += u'\n';
    ends += taken.last_;
    LogPos end = Replace(pos, pos, ends);
    end.Line += taken.middle_;
    PutLines(pos.Line + 1, taken);
    return end;
}

} // namespace poise
