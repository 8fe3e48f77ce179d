// The operator's undo history over a long log: lines the link appends are no step and cost the
// history nothing, the steps go on applying around them, and the history keeps to its limit.
#include "LogHistory.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace poise {
namespace {

std::u16string Text(const LogStore& store) {
    return store.TextOf({}, store.End());
}

TEST(LogHistory, AppendedLinesAreNoSteps) {
    LogStore store;
    LogHistory history(store);
    store.SetText(u"one two\nonion");
    const LogHistory::Measure now;
    history.Edit({0, 2}, {0, 2}, u"a", LogHistory::Merge::Typing, now);
    history.Edit({0, 3}, {0, 3}, u"b", LogHistory::Merge::Typing, now);
    history.Edit({1, 4}, {1, 5}, u"", LogHistory::Merge::Backspace, now);
    const std::size_t bytes = history.Bytes();
    std::vector<std::u16string_view> flood(200'000, u"receive: 18x");
    history.BeforeAppend();
    store.Append(flood);
    EXPECT_EQ(history.Bytes(), bytes);

    // Two steps back, the typed run whole, and two on again; the appended lines stay.
    ASSERT_TRUE(history.Undo(now));
    const auto typed = history.Undo(now);
    ASSERT_TRUE(typed);
    EXPECT_EQ(typed->end, (LogPos{0, 2}));
    EXPECT_FALSE(history.CanUndo());
    EXPECT_EQ(store.Line(0), u"one two");
    EXPECT_EQ(store.Line(1), u"onion");
    EXPECT_EQ(store.Count(), 200'002);
    ASSERT_TRUE(history.Redo(now));
    ASSERT_TRUE(history.Redo(now));
    EXPECT_FALSE(history.CanRedo());
    EXPECT_EQ(store.Line(0), u"onabe two");
    EXPECT_EQ(store.Line(1), u"onio");
    EXPECT_EQ(store.Count(), 200'002);
}

// Deleting everything and undoing it keeps the lines as they were, not a copy of their text;
// past the limit the oldest steps go, the latest always stays.
TEST(LogHistory, KeepsToItsLimit) {
    LogStore store;
    LogHistory history(store);
    std::vector<std::u16string_view> lines(100'000, u"receive: 18x and some more text");
    store.Append(lines);
    const std::u16string all = Text(store);
    constexpr std::size_t kLimit = std::size_t(1) << 20;
    history.SetLimit(kLimit);
    const LogHistory::Measure now{321, 7};
    history.Edit({}, store.End(), u"", LogHistory::Merge::None, now);
    EXPECT_TRUE(store.IsEmptyText());
    EXPECT_TRUE(history.CanUndo()); // over the limit, but the latest step
    const auto back = history.Undo(now);
    ASSERT_TRUE(back);
    EXPECT_TRUE(back->measured);
    EXPECT_EQ(back->widest, 321);
    EXPECT_EQ(Text(store), all);
    // Put back in another font, its lines are measured anew.
    history.Redo(now);
    EXPECT_FALSE(history.Undo({0, 8})->measured);
    EXPECT_EQ(Text(store), all);

    for (int i = 0; i < 200; ++i)
        history.Edit({i, 0}, {i, 0}, std::u16string(4096, u'x'), LogHistory::Merge::None, now);
    EXPECT_LE(history.Bytes(), kLimit);
    int steps = 0;
    while (history.Undo(now))
        ++steps;
    EXPECT_GT(steps, 10);
    EXPECT_LT(steps, 200);
    // The oldest edits, gone from the history, stay.
    EXPECT_EQ(store.Line(0).size(), 4096 + 31u);
    EXPECT_EQ(store.Line(199), u"receive: 18x and some more text");
}

} // namespace
} // namespace poise
