// The line tap: one stream cut into the same records whatever its chunks, stamped with the
// arrival of each line's LF; overlong lines counted, not kept; the rest at a close.
#include "LineTap.h"

#include <gtest/gtest.h>

namespace poise::scope {
namespace {

// Drives a tap as a connection would: the stream goes in piece by piece, the chunk sizes taken in
// turn and repeated, and Finish flushes what is left one tick after the last chunk. With {3, 1},
// ten bytes arrive as 3, 1, 3, 1, 2. An empty list means one chunk holding the whole stream. At
// least one size must be above zero, or the loop would not advance.
std::vector<Record> Cut(const std::string& stream, const std::vector<std::size_t>& chunks,
                        std::size_t maxLine = 1 << 20) {
    LineTap tap(Side::Vehicle, maxLine);
    std::vector<Record> out;
    std::size_t at = 0;
    double t = 0;
    for (std::size_t i = 0; at < stream.size(); ++i) {
        const std::size_t n = chunks.empty() ? stream.size() : chunks[i % chunks.size()];
        // The clock moves on before the call, so the first chunk is stamped 1, the second 2.
        // substr shortens the last chunk by itself.
        tap.Feed(std::string_view(stream).substr(at, n), t += 1, out);
        at += n;
    }
    tap.Finish(t + 1, out);
    return out;
}

TEST(LineTap, CutsTheSameLinesWhateverTheChunks) {
    // The NUL is joined on as its own string: inside the literal it would end the conversion to
    // std::string, and "\03" would read as one octal escape.
    const std::string stream =
        std::string("01/1\xC1\n\n02/2\r\n") + std::string(1, '\0') + "3\n10/\xFF\xFE\n22/part";
    const auto whole = Cut(stream, {});
    ASSERT_EQ(whole.size(), 6u);
    const std::vector<std::string> lines = {"01/1\xC1", "", "02/2\r", std::string(1, '\0') + "3",
                                            "10/\xFF\xFE"};
    for (std::size_t i = 0; i < lines.size(); ++i) {
        EXPECT_EQ(whole[i].What, Event::Line);
        EXPECT_TRUE(whole[i].Bytes == lines[i]) << i;
        EXPECT_EQ(whole[i].Number, i + 1);
    }
    EXPECT_EQ(whole[5].What, Event::Partial);
    EXPECT_EQ(whole[5].Bytes, "22/part");
    // A size of 1 puts a chunk edge between every two bytes; the mixed sizes move the edges about.
    for (const std::vector<std::size_t>& chunks :
         {std::vector<std::size_t>{1}, {2}, {3, 1}, {5, 7, 1}, {13}}) {
        auto cut = Cut(stream, chunks);
        ASSERT_EQ(cut.size(), whole.size());
        for (std::size_t i = 0; i < cut.size(); ++i) {
            EXPECT_TRUE(cut[i].Bytes == whole[i].Bytes);
            EXPECT_EQ(cut[i].What, whole[i].What);
        }
    }
}

TEST(LineTap, StampsALineWithTheArrivalOfItsLineFeed) {
    const auto cut = Cut("01/12\x63\n02/", {5, 3, 3});
    // Chunks at t=1 ("01/12"), t=2 ("\x63\n0"), t=3 ("2/"); the rest at the close, t=4.
    ASSERT_EQ(cut.size(), 2u);
    EXPECT_EQ(cut[0].Time, 2);
    EXPECT_EQ(cut[1].Time, 4);
    EXPECT_EQ(cut[1].What, Event::Partial);
}

TEST(LineTap, CountsAnOverlongLineWithoutKeepingIt) {
    const std::string big(100, 'x');
    // Seven-byte chunks make the long line pass the limit of 50 over several calls, and its length
    // must still add up to 100. The short line after it shows that normal cutting resumes.
    const auto cut = Cut("01/1\xC1\n" + big + "\n02/2\xC3\n" + big, {7}, 50);
    ASSERT_EQ(cut.size(), 4u);
    EXPECT_EQ(cut[1].What, Event::Overlong);
    EXPECT_EQ(cut[1].Length, 100u);
    EXPECT_TRUE(cut[1].Bytes.empty());
    EXPECT_EQ(cut[2].Bytes, "02/2\xC3");
    EXPECT_EQ(cut[3].What, Event::Overlong) << "an overlong rest at the close";
    EXPECT_EQ(cut[3].Length, 100u);
}

TEST(LineTap, StartsAfreshAfterAClose) {
    LineTap tap(Side::Console);
    std::vector<Record> out;
    // "A2/" is still waiting at the close. Finish must hand it out as the second record and
    // restart the numbering, or the next line would come out as "A2/B1/5" with number 3.
    tap.Feed("A0/0\xD0\nA2/", 1, out);
    tap.Finish(2, out);
    tap.Feed("B1/5\xC5\n", 3, out);
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[2].Bytes, "B1/5\xC5");
    EXPECT_EQ(out[2].Number, 1u);
    EXPECT_EQ(out[2].From, Side::Console);
}

} // namespace
} // namespace poise::scope
