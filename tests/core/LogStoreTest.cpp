// The log's lines: edits of every shape give the same text as a plain list of strings, across
// the index's pages and the text's blocks, and replaced text is given back.
#include "LogStore.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace poise {

void PrintTo(const LogPos& p, std::ostream* os) {
    *os << "(" << p.Line << ", " << p.Column << ")";
}

namespace {

using Lines = std::vector<std::u16string>;

std::u16string U(const char* ascii) {
    return std::u16string(ascii, ascii + std::char_traits<char>::length(ascii));
}

// The same edit on a list of strings, the obvious way.
LogPos ReplaceIn(Lines& lines, LogPos from, LogPos to, std::u16string_view text) {
    const std::u16string head = lines[from.Line].substr(0, from.Column);
    const std::u16string tail = lines[to.Line].substr(to.Column);
    std::u16string joined = head + std::u16string(text) + tail;
    Lines fresh;
    for (std::size_t start = 0;;) {
        const std::size_t lf = joined.find(u'\n', start);
        fresh.push_back(joined.substr(start, lf - start));
        if (lf == std::u16string::npos) break;
        start = lf + 1;
    }
    lines.erase(lines.begin() + from.Line, lines.begin() + to.Line + 1);
    lines.insert(lines.begin() + from.Line, fresh.begin(), fresh.end());
    const auto last = from.Line + std::ssize(fresh) - 1;
    return LogPos{last, std::ssize(lines[last]) - std::ssize(tail)};
}

void ExpectSame(const LogStore& store, const Lines& lines) {
    ASSERT_EQ(store.Count(), std::ssize(lines));
    for (std::size_t n = 0; n < lines.size(); ++n)
        ASSERT_EQ(store.Line(static_cast<std::ptrdiff_t>(n)), lines[n]) << "line " << n;
}

// Offsets into the whole text, LF between lines, both ways, at places spread over the text.
void ExpectOffsets(const LogStore& store, const Lines& lines, std::mt19937& random) {
    std::ptrdiff_t total = 0;
    for (const auto& l : lines)
        total += std::ssize(l) + 1;
    ASSERT_EQ(store.Characters(), total - 1);
    std::ptrdiff_t before = 0;
    for (std::size_t n = 0; n < lines.size(); ++n) {
        if (n % 97 == 0 || n + 1 == lines.size()) {
            const auto column = static_cast<std::ptrdiff_t>(random() % (lines[n].size() + 1));
            const LogPos pos{static_cast<std::ptrdiff_t>(n), column};
            ASSERT_EQ(store.OffsetOf(pos), before + column) << "line " << n;
            ASSERT_EQ(store.PosAtOffset(before + column), pos) << "line " << n;
        }
        before += std::ssize(lines[n]) + 1;
    }
}

Lines Numbered(int count, const char* prefix = "receive: 18/") {
    Lines lines;
    for (int n = 0; n < count; ++n)
        lines.push_back(U(prefix) + U(std::to_string(n).c_str()));
    return lines;
}

void Fill(LogStore& store, const Lines& lines) {
    for (const auto& l : lines)
        store.Append(l);
}

struct EditCase {
    const char* name;
    LogPos from, to;
    const char* text;
};

// Each from "abc\ndef\nghi", each line once appended and once made the operator's own (edited)
// first, since the two keep their text in different places.
const EditCase kEdits[] = {
    {"type into a line", {1, 1}, {1, 1}, "XY"},
    {"delete in a line", {1, 0}, {1, 2}, ""},
    {"cut off a line's end", {0, 1}, {0, 3}, ""},
    {"cut off a line's start", {2, 0}, {2, 1}, ""},
    {"replace a whole line", {1, 0}, {1, 3}, "new"},
    {"split a line", {1, 1}, {1, 1}, "\n"},
    {"split at a line's end", {0, 3}, {0, 3}, "\n"},
    {"split at a line's start", {0, 0}, {0, 0}, "\n"},
    {"join two lines", {0, 3}, {1, 0}, ""},
    {"delete across three lines", {0, 1}, {2, 2}, ""},
    {"replace across lines by lines", {0, 2}, {1, 1}, "1\n2\n3"},
    {"insert lines in a line", {1, 1}, {1, 1}, "one\ntwo\n"},
    {"paste over everything", {0, 0}, {2, 3}, "p\nq"},
    {"delete everything", {0, 0}, {2, 3}, ""},
    {"lines in front of everything", {0, 0}, {0, 0}, "a\n\nb\n"},
    {"lines behind everything", {2, 3}, {2, 3}, "\nx\ny"},
    {"the same place, nothing", {1, 2}, {1, 2}, ""},
    {"ends given backwards", {2, 1}, {0, 2}, "-"},
};

class Edits : public ::testing::TestWithParam<std::tuple<EditCase, bool>> {};

TEST_P(Edits, AgreeWithAListOfStrings) {
    const auto& [c, edited] = GetParam();
    LogStore store;
    Lines lines{U("abc"), U("def"), U("ghi")};
    Fill(store, lines);
    if (edited) // each line rewritten by a key, so that it is held as an edited line
        for (std::ptrdiff_t n = 0; n < 3; ++n) {
            store.Replace({n, 1}, {n, 1}, u"_");
            store.Replace({n, 1}, {n, 2}, u"");
        }
    LogPos from = c.from, to = c.to;
    if (to < from) std::swap(from, to);
    const LogPos expected = ReplaceIn(lines, from, to, U(c.text));
    EXPECT_EQ(store.Replace(c.from, c.to, U(c.text)), expected);
    ExpectSame(store, lines);
    // And the same text again on the result: the lines it made are themselves editable.
    const LogPos again = ReplaceIn(lines, {0, 0}, {0, std::ssize(lines[0])}, u"z");
    EXPECT_EQ(store.Replace({0, 0}, {0, std::ssize(store.Line(0))}, u"z"), again);
    ExpectSame(store, lines);
}

INSTANTIATE_TEST_SUITE_P(LogStore, Edits,
                         ::testing::Combine(::testing::ValuesIn(kEdits), ::testing::Bool()),
                         [](const auto& info) {
                             std::string name = std::get<0>(info.param).name;
                             for (char& ch : name)
                                 if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             return name + (std::get<1>(info.param) ? "_edited" : "_appended");
                         });

// An edit from an appended line into an edited one: the first line's new buffer may move the
// other edited lines' buffers, and the kept end of the last line must not go with them. Runs of
// edited lines of every length up to 9 meet each size at which their list grows.
TEST(LogStore, TheKeptEndOfAnEditedLineSurvivesNewBuffers) {
    for (std::ptrdiff_t edited = 1; edited <= 9; ++edited) {
        LogStore store;
        Lines lines = Numbered(12, "l");
        Fill(store, lines);
        for (std::ptrdiff_t n = 1; n <= edited; ++n) {
            store.Replace({n, 0}, {n, 0}, u"e");
            ReplaceIn(lines, {n, 0}, {n, 0}, u"e");
        }
        const LogPos expected = ReplaceIn(lines, {0, 1}, {edited, 1}, u"x\ny");
        EXPECT_EQ(store.Replace({0, 1}, {edited, 1}, u"x\ny"), expected);
        ExpectSame(store, lines);
    }
}

// Random numbers below a bound, and random places in the lines as they stand.
struct RandomPlaces {
    RandomPlaces(const Lines& l, unsigned seed) : lines(l), random(seed) {}
    std::ptrdiff_t Pick(std::ptrdiff_t below) {
        return std::uniform_int_distribution<std::ptrdiff_t>(0, below - 1)(random);
    }
    LogPos Place(std::ptrdiff_t line) { return LogPos{line, Pick(std::ssize(lines[line]) + 1)}; }
    const Lines& lines;
    std::mt19937 random;
};

// Thousands of edits of every size at random places over many pages of the index: inserted and
// removed runs of lines that split, empty and merge pages, and lines that move between the
// blocks and their own buffers.
TEST(LogStore, RandomEditsOverManyPages) {
    LogStore store;
    Lines lines = Numbered(40000);
    Fill(store, lines);
    RandomPlaces places(lines, 7);
    std::mt19937& random = places.random;
    for (int round = 0; round < 3000; ++round) {
        const std::ptrdiff_t count = std::ssize(lines);
        const std::ptrdiff_t a = places.Pick(count);
        const std::ptrdiff_t span = round % 10 == 0 ? places.Pick(9000) : places.Pick(3);
        LogPos from = places.Place(a), to = places.Place(std::min(count - 1, a + span));
        if (to < from) std::swap(from, to);
        std::u16string text;
        const int shape = static_cast<int>(places.Pick(5));
        const int pieces = shape == 0   ? 0
                           : shape == 4 ? static_cast<int>(places.Pick(6000))
                                        : static_cast<int>(places.Pick(4));
        for (int i = 0; i < pieces; ++i)
            text += (i ? u"\n" : u"") + U(std::to_string(round * 10 + i).c_str());
        if (shape == 1) text += u'k';
        const LogPos expected = ReplaceIn(lines, from, to, text);
        ASSERT_EQ(store.Replace(from, to, text), expected) << "round " << round;
        if (round % 300 == 0) ExpectSame(store, lines);
        if (round % 100 == 0) ExpectOffsets(store, lines, random);
        if (round % 50 == 0) store.Append(U("appended"));
        if (round % 50 == 0) lines.push_back(U("appended"));
    }
    ExpectSame(store, lines);
    std::u16string all;
    for (std::size_t n = 0; n < lines.size(); ++n)
        all += (n ? u"\n" : u"") + lines[n];
    EXPECT_EQ(store.TextOf({}, store.End()), all);
    const auto c1 = std::min<std::size_t>(2, lines[1].size()),
               c3 = std::min<std::size_t>(1, lines[3].size());
    EXPECT_EQ(store.TextOf({1, 2}, {3, 1}),
              lines[1].substr(c1) + u'\n' + lines[2] + u'\n' + lines[3].substr(0, c3));
}

// What lies between two places of `lines`, LF between lines.
std::u16string TextIn(const Lines& lines, LogPos from, LogPos to) {
    if (from.Line == to.Line) return lines[from.Line].substr(from.Column, to.Column - from.Column);
    std::u16string text = lines[from.Line].substr(from.Column);
    for (auto n = from.Line + 1; n < to.Line; ++n)
        text += u'\n' + lines[n];
    return text + u'\n' + lines[to.Line].substr(0, to.Column);
}

struct CutCase {
    const char* name;
    LogPos from, to;
};

constexpr auto kPage = static_cast<std::ptrdiff_t>(LogStore::kPageLines);

// Over a log of a little more than four pages whose every third line was edited.
const CutCase kCuts[] = {
    {"within a line", {5, 2}, {5, 9}},
    {"a line's end and the next one's start", {5, 3}, {6, 4}},
    {"mid-line to mid-line in a page", {10, 1}, {300, 5}},
    {"mid-page to mid-page, pages between", {kPage / 2, 4}, {3 * kPage + 7, 2}},
    {"from a page's first line", {kPage, 0}, {2 * kPage + 1, 3}},
    {"to a page's first line", {kPage - 1, 6}, {3 * kPage, 0}},
    {"exactly whole pages", {kPage - 1, 100}, {3 * kPage - 1, 100}},
    {"all but the ends", {0, 100}, {4 * kPage + 99, 0}},
    {"everything", {0, 0}, {4 * kPage + 99, 100}},
    {"to the end from the middle", {2 * kPage + 5, 0}, {4 * kPage + 99, 100}},
    {"ends given backwards", {3 * kPage + 7, 2}, {7, 2}},
};

class Cuts : public ::testing::TestWithParam<CutCase> {};

TEST_P(Cuts, RemoveWhatReplaceRemovesAndPutItBack) {
    const CutCase& c = GetParam();
    LogStore store;
    Lines lines = Numbered(static_cast<int>(4 * kPage + 100));
    Fill(store, lines);
    for (std::ptrdiff_t n = 0; n < std::ssize(lines); n += 3) {
        store.Replace({n, 2}, {n, 2}, u"e");
        ReplaceIn(lines, {n, 2}, {n, 2}, u"e");
    }
    const Lines before = lines;
    const std::size_t fullBytes = store.Bytes();
    LogPos from = store.Clamp(c.from), to = store.Clamp(c.to);
    if (to < from) std::swap(from, to);
    const std::u16string removed = TextIn(lines, from, to);
    ReplaceIn(lines, from, to, u"");

    LogStore::Piece piece = store.Cut(c.from, c.to);
    ExpectSame(store, lines);
    EXPECT_EQ(piece.Empty(), removed.empty());
    EXPECT_EQ(piece.EndFrom(from), to);
    // The store no longer counts what the piece holds, and the piece counts about its text.
    EXPECT_GE(piece.Bytes(), removed.size() * sizeof(char16_t));
    EXPECT_LE(piece.Bytes(), removed.size() * sizeof(char16_t) * 2 + 4096);
    if (to.Line - from.Line > 3 * kPage) {
        EXPECT_LT(store.Bytes(), fullBytes / 2);
    }
    std::mt19937 random(3);
    ExpectOffsets(store, lines, random);

    EXPECT_EQ(store.Put(from, std::move(piece)), to);
    EXPECT_TRUE(piece.Empty());
    ExpectSame(store, before);
    ExpectOffsets(store, before, random);
    EXPECT_EQ(store.TextOf(from, to), removed);
    // What came back is the store's own again: appended to, edited, cut and put back once more.
    lines = before;
    for (const auto& line : Numbered(300, "after ")) {
        store.Append(line);
        lines.push_back(line);
    }
    ExpectSame(store, lines);
    const LogPos mid{(from.Line + to.Line) / 2, 1};
    store.Replace(mid, mid, u"x\ny");
    ReplaceIn(lines, mid, mid, u"x\ny");
    const LogPos start{from.Line, 0}, again = store.Clamp({to.Line + 1, 0});
    LogStore::Piece second = store.Cut(start, again);
    const std::u16string secondText = TextIn(lines, start, again);
    ReplaceIn(lines, start, again, u"");
    ExpectSame(store, lines);
    store.Put(start, std::move(second));
    ReplaceIn(lines, start, start, secondText);
    ExpectSame(store, lines);
}

INSTANTIATE_TEST_SUITE_P(LogStore, Cuts, ::testing::ValuesIn(kCuts), [](const auto& info) {
    std::string name = info.param.name;
    for (char& ch : name)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
    return name;
});

// Cut pieces put back anywhere, in any order, among edits, appends and a cleared store: each
// brings back its own text, whatever became of the blocks it shares.
TEST(LogStore, CutsPutBackAmongOtherEdits) {
    LogStore store;
    Lines lines = Numbered(30000);
    Fill(store, lines);
    RandomPlaces places(lines, 11);
    std::mt19937& random = places.random;
    struct Held {
        LogStore::Piece piece;
        std::u16string text;
    };
    std::vector<Held> held;
    for (int round = 0; round < 1500; ++round) {
        const std::ptrdiff_t count = std::ssize(lines);
        const std::ptrdiff_t a = places.Pick(count);
        const int op = static_cast<int>(places.Pick(10));
        if (op < 4) {
            const std::ptrdiff_t span = round % 7 == 0 ? places.Pick(12000) : places.Pick(5);
            LogPos from = places.Place(a), to = places.Place(std::min(count - 1, a + span));
            if (to < from) std::swap(from, to);
            const std::u16string text = TextIn(lines, from, to);
            ReplaceIn(lines, from, to, u"");
            held.push_back({store.Cut(from, to), text});
            Lines back = lines;
            ASSERT_EQ(held.back().piece.EndFrom(from), ReplaceIn(back, from, from, text))
                << "round " << round;
        } else if (op < 7 && !held.empty()) {
            // Mostly the latest, as undo does; sometimes an older one.
            const std::size_t i = places.Pick(3) == 0
                                      ? static_cast<std::size_t>(places.Pick(std::ssize(held)))
                                      : held.size() - 1;
            const LogPos at = places.Place(a);
            const LogPos expected = ReplaceIn(lines, at, at, held[i].text);
            ASSERT_EQ(store.Put(at, std::move(held[i].piece)), expected) << "round " << round;
            held.erase(held.begin() + static_cast<std::ptrdiff_t>(i));
        } else if (op < 9) {
            LogPos from = places.Place(a),
                   to = places.Place(std::min(count - 1, a + places.Pick(4)));
            if (to < from) std::swap(from, to);
            std::u16string text = U(std::to_string(round).c_str());
            if (op == 8) text += u"\n" + text + u"\n";
            ASSERT_EQ(store.Replace(from, to, text), ReplaceIn(lines, from, to, text));
        } else {
            if (lines.size() == 1 && lines[0].empty()) lines.clear();
            for (int i = 0; i < 200; ++i) {
                store.Append(U("more"));
                lines.push_back(U("more"));
            }
        }
        if (round == 700) { // blocks start again from nothing, while pieces hold the old ones
            store.SetText(u"fresh\nstart");
            lines = {U("fresh"), U("start")};
        }
        if (round % 100 == 0) ExpectSame(store, lines);
        if (round % 250 == 0) ExpectOffsets(store, lines, random);
    }
    ExpectSame(store, lines);
    while (!held.empty()) {
        const LogPos end = store.End();
        ReplaceIn(lines, end, end, held.back().text);
        store.Put(end, std::move(held.back().piece));
        held.pop_back();
    }
    ExpectSame(store, lines);
}

TEST(LogStore, TheEmptyTextIsOneLineThatTheFirstAppendTakes) {
    LogStore store;
    EXPECT_EQ(store.Count(), 1);
    EXPECT_TRUE(store.IsEmptyText());
    EXPECT_EQ(store.End(), (LogPos{0, 0}));
    store.Append(u"first");
    store.Append(u"");
    store.Append(u"third");
    ExpectSame(store, {U("first"), U(""), U("third")});
    store.Replace({0, 0}, store.End(), u"");
    EXPECT_TRUE(store.IsEmptyText());
    store.Append(std::vector<std::u16string_view>{u"x", u"y"});
    ExpectSame(store, {U("x"), U("y")});
}

TEST(LogStore, TextSplitsAtLfAndCrLfButKeepsALoneCr) {
    struct {
        const char* text;
        Lines lines;
    } cases[] = {
        {"", {U("")}},
        {"a\r\nb\nc", {U("a"), U("b"), U("c")}},
        {"a\rb\r", {U("a\rb\r")}},
        {"\n\r\n", {U(""), U(""), U("")}},
        {"x\r\r\n", {U("x\r"), U("")}},
    };
    for (const auto& c : cases) {
        LogStore store;
        store.Append(u"before");
        store.SetText(U(c.text));
        ExpectSame(store, c.lines);
    }
}

TEST(LogStore, PlacesAreClampedAndNeverSplitAPair) {
    LogStore store;
    store.Append(u"a\U0001F600b");
    store.Append(u"cd");
    const struct {
        LogPos in, out;
    } cases[] = {
        {{0, 2}, {0, 1}}, {{0, 3}, {0, 3}}, {{-4, 9}, {0, 4}}, {{7, 1}, {1, 1}}, {{1, 99}, {1, 2}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(store.Clamp(c.in), c.out);
    // An edit whose end falls inside the pair takes the whole character.
    EXPECT_EQ(store.Replace({0, 1}, {0, 2}, u"x"), (LogPos{0, 2}));
    EXPECT_EQ(store.Line(0), u"ax\U0001F600b");
}

TEST(LogStore, PicturesOfCharactersThatWouldBreakOrHideALine) {
    const struct {
        char16_t in, out;
    } cases[] = {{u'\0', 0x2400}, {u'\r', 0x240D},  {u'\x1F', 0x241F},
                 {0x7F, 0x2421},  {0x2028, 0x21B5}, {0x2029, 0x21B5},
                 {u'\t', u'\t'},  {u'a', u'a'},     {0x4E2D, 0x4E2D}};
    for (const auto& c : cases)
        EXPECT_EQ(LogPicture(c.in), c.out) << static_cast<int>(c.in);
}

// The storage of replaced text comes back: select-all and paste over and over holds steady,
// deleting everything frees nearly all, and keys typed into a long line cost what they type.
TEST(LogStore, ReplacedTextIsGivenBack) {
    LogStore store;
    Fill(store, Numbered(200000));
    const std::size_t full = store.Bytes();
    std::u16string paste;
    for (const auto& l : Numbered(200000, "pasted "))
        paste += l + u'\n';
    store.Replace({}, store.End(), paste);
    const std::size_t once = store.Bytes();
    for (int i = 0; i < 5; ++i)
        store.Replace({}, store.End(), paste);
    EXPECT_LT(store.Bytes(), once + once / 10);
    EXPECT_LT(store.Bytes(), 2 * full);
    store.Replace({}, store.End(), u"");
    EXPECT_LT(store.Bytes(), 256u * 1024);

    store.Append(std::u16string(100000, u'w'));
    const std::size_t before = store.Bytes();
    for (int i = 0; i < 300; ++i)
        store.Replace({0, 50000 + i}, {0, 50000 + i}, u"k");
    EXPECT_LT(store.Bytes(), before + 2 * 100300 * sizeof(char16_t));
    EXPECT_EQ(store.Line(0).size(), 100300u);
    for (int i = 0; i < 300; ++i)
        store.Replace({0, 50000}, {0, 50001}, u"");
    EXPECT_EQ(store.Line(0), std::u16string(100000, u'w'));
}

} // namespace
} // namespace poise
