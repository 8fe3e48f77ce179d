/*
 * Checks the line format of the link in both directions. EncodeFrame appends the checksum, which
 * is the byte sum modulo 256, and a line feed. DecodeLine takes the line without its line feed,
 * tests the last byte against the sum of those before it, and returns the two code bytes joined to
 * the value without the separator, or nothing when the line does not fit.
 */
#include "link/Frame.h"

#include <gtest/gtest.h>

#include <optional>

namespace poise {
namespace {

std::string Hex(std::string_view bytes) {
    static const char* digits = "0123456789ABCDEF";
    std::string out;
    // Read as unsigned, a byte shifts to 0 to 15; a negative char would index before the start of
    // digits.
    for (unsigned char b : bytes) {
        if (!out.empty()) out += ' ';
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out.empty() ? "(empty)" : out;
}

// A line with its checksum appended (no LF).
std::string Line(std::string text) {
    return text + static_cast<char>(Checksum(text));
}

TEST(Frame, WorkedExample) {
    // In hex, 41 + 32 + 2F + 31 + 34 is 107, and the low byte 07 is the checksum.
    EXPECT_EQ(Hex(EncodeFrame("A2/14")), "41 32 2F 31 34 07 0A");
    EXPECT_EQ(DecodeLine(std::string("A2/14\x07", 6)), std::optional<Text>("A214"));
}

TEST(Frame, EncodeIsTextChecksumLineFeed) {
    const std::pair<std::string, std::string> cases[] = {
        {"", "00 0A"},
        {"A0/0", "41 30 2F 30 D0 0A"},
        {std::string("\x80\xFF\0", 3), "80 FF 00 7F 0A"},
        {std::string(1, '\x0A'), "0A 0A 0A"}, // a checksum of LF goes out unchanged
        {"\x01\xFF", "01 FF 00 0A"},          // a zero checksum is still written
    };
    for (const auto& [text, hex] : cases)
        EXPECT_EQ(Hex(EncodeFrame(text)), hex) << Hex(text);
}

TEST(Frame, DecodeTable) {
    struct Case {
        const char* what;
        std::string line;
        std::optional<std::string> result;
    };
    // The checksum of 01/5 is C5. With CR as the last byte, C5 counts as text, the sum becomes 8A,
    // and that does not match 0D.
    const std::string crlf = Line("01/5") + "\r";
    // The separator has to be the third byte whatever the code bytes are, so ///x gives //x while
    // 1/5 is refused.
    const Case cases[] = {
        {"empty line", "", std::nullopt},
        {"one byte", "A", std::nullopt},
        {"two bytes", "A2", std::nullopt},
        {"three bytes, separator is its own checksum", std::string("\x17\x18/", 3), "\x17\x18"},
        {"three bytes, sum not the separator", "A2/", std::nullopt},
        {"four bytes: code, separator, checksum", Line("A2/"), "A2"},
        {"value", Line("01/12.5"), "0112.5"},
        {"checksum 0x00", Line("01/p"), "01p"},
        {"checksum 0x0D accepted", Line("01/}"), "01}"},
        {"wrong checksum", Line("01/5").substr(0, 4) + "x", std::nullopt},
        {"CR LF ending: the CR is taken as the checksum", crlf, std::nullopt},
        {"no separator", Line("0115"), std::nullopt},
        {"one-character code", Line("1/5"), std::nullopt},
        {"three-character code", Line("101/5"), std::nullopt},
        {"separator as a code byte", Line("///x"), "//x"},
        {"further separators in the value", Line("01/a/b"), "01a/b"},
        {"high bytes and NUL cross unchanged", Line(std::string("\x80\xFF/\0\xC3\x28", 6)),
         std::string("\x80\xFF\0\xC3\x28", 5)},
    };
    for (const auto& tc : cases) {
        const auto got = DecodeLine(tc.line);
        EXPECT_EQ(got, tc.result) << tc.what << "\n  input:    " << Hex(tc.line)
                                  << "\n  expected: " << (tc.result ? Hex(*tc.result) : "reject")
                                  << "\n  actual:   " << (got ? Hex(*got) : "reject");
    }
}

TEST(Frame, ChecksumWrapsAsUnsignedBytes) {
    EXPECT_EQ(Checksum("01/p"), 0x00);
    EXPECT_EQ(Checksum("01/}"), 0x0D);
    EXPECT_EQ(Checksum(""), 0);
    // 256 times FF is FF00, whose low byte is zero.
    EXPECT_EQ(Checksum(std::string(256, '\xFF')), 0);
    EXPECT_EQ(Checksum("\x80\x80"), 0);
    EXPECT_EQ(Checksum("\xFF\x02"), 1);
}

} // namespace
} // namespace poise
