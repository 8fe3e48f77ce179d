// A command whose checksum byte would be LF: the vehicle's line reader would end the line at that
// byte. A number is respelled so that every ordinary number reader takes it as the same value;
// anything else, and a text with a line break in it, is refused.
#include "link/Frame.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace poise {
namespace {

// The value's bits: equal texts for equal values, whatever the C library prints.
std::string Exact(double v) {
    return std::to_string(std::bit_cast<std::uint64_t>(v));
}

// The readers a vehicle's firmware reads a value with, each giving what it read as text.
struct Reader {
    const char* name;
    std::function<std::string(const char*)> read;
};

const std::vector<Reader>& Readers() {
    static const std::vector<Reader> readers = {
        {"atoi", [](const char* s) { return std::to_string(std::atoi(s)); }},
        {"atof", [](const char* s) { return Exact(std::atof(s)); }},
        {"strtol10", [](const char* s) { return std::to_string(std::strtol(s, nullptr, 10)); }},
        {"strtod", [](const char* s) { return Exact(std::strtod(s, nullptr)); }},
        {"scanf%d",
         [](const char* s) {
             int v = 0;
             return std::sscanf(s, "%d", &v) == 1 ? std::to_string(v) : "none";
         }},
        {"scanf%f",
         [](const char* s) {
             float v = 0;
             return std::sscanf(s, "%f", &v) == 1 ? Exact(v) : "none";
         }},
        // Readers that take a leading 0 as octal.
        {"strtol0", [](const char* s) { return std::to_string(std::strtol(s, nullptr, 0)); }},
        {"scanf%i",
         [](const char* s) {
             int v = 0;
             return std::sscanf(s, "%i", &v) == 1 ? std::to_string(v) : "none";
         }},
        // strtod under a locale whose decimal separator is a comma: "." and "," trade places.
        {"strtod,",
         [](const char* s) {
             std::string swapped(s);
             for (char& c : swapped)
                 c = c == '.' ? ',' : c == ',' ? '.' : c;
             return Exact(std::strtod(swapped.c_str(), nullptr));
         }},
    };
    return readers;
}

// The readers that read `b` otherwise than `a`, by name, space-separated.
std::string Disagreeing(const std::string& a, const std::string& b) {
    std::string out;
    for (const Reader& r : Readers()) {
        if (r.read(a.c_str()) == r.read(b.c_str())) continue;
        if (!out.empty()) out += ' ';
        out += r.name;
    }
    return out;
}

// Spellings of the same number, measured: which readers take the second as another value.
TEST(WireSpelling, CandidateSpellingsAgainstTheReaders) {
    struct Case {
        const char* value;
        const char* respelled;
        const char* disagreeing;
    };
    const Case cases[] = {
        {"62", "62.0", ""},
        {"62", "62.00", ""},
        {"62", "62,0", ""},
        {"62", "+62", ""},
        {"62", "062", "strtol0 scanf%i"},
        {"62", "62e0", ""},
        {"-62", "-62.0", ""},
        {"1.5", "1.50", ""},
        {"15", "015", "strtol0 scanf%i"},
        {"14,5", "14,50", ""},
        {"14,5", "14,5.0", ""},
        {"1E5", "1.0E5", "strtod,"},
        {"1E5", "1,0E5", "atof strtod scanf%f"},
        {"1E5", "1E05", ""},
        {"2.5e-3", "2.5e-03", ""},
        {"2.5e-3", "2.50e-3", ""},
        {" 24.2 ", " 24.20 ", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Disagreeing(c.value, c.respelled), c.disagreeing)
            << '"' << c.value << "\" as \"" << c.respelled << '"';
}

TEST(WireSpelling, Table) {
    struct Case {
        const char* what;
        std::string text;
        char separator;
        FrameFault fault;
        std::string sent; // what goes out; the text itself when refused
    };
    const Case cases[] = {
        {"checksum not LF: unchanged", "A2/14", '.', FrameFault::None, "A2/14"},
        {"free text, checksum not LF", "hello", '.', FrameFault::None, "hello"},
        {"the pad's speed 62", "A2/62", '.', FrameFault::None, "A2/62.0"},
        {"the pad's steering 16", "A3/16", '.', FrameFault::None, "A3/16.0"},
        {"a comma locale's separator", "A2/62", ',', FrameFault::None, "A2/62,0"},
        {"negative", "A2/-736317", '.', FrameFault::None, "A2/-736317.0"},
        {"explicit plus", "A2/+427079", '.', FrameFault::None, "A2/+427079.0"},
        {"fraction", "B1/48.5711", '.', FrameFault::None, "B1/48.57110"},
        {"fraction, the other locale", "B1/48.5711", ',', FrameFault::None, "B1/48.57110"},
        {"comma fraction", "A2/48,5056", '.', FrameFault::None, "A2/48,50560"},
        {"bare point", "A2/281393.", '.', FrameFault::None, "A2/281393.0"},
        {"no whole part", "A2/.333188", '.', FrameFault::None, "A2/.3331880"},
        {"spaces around", "A1/ 24.230 ", '.', FrameFault::None, "A1/ 24.2300 "},
        {"exponent", "C4/5.18e3", '.', FrameFault::None, "C4/5.18e03"},
        {"signed exponent", "C2/1.0E-14", '.', FrameFault::None, "C2/1.0E-014"},
        {"free text", "go4", '.', FrameFault::LineFeedChecksum, "go4"},
        {"hexadecimal is no number here", "F2/0x1DF", '.', FrameFault::LineFeedChecksum,
         "F2/0x1DF"},
        {"two points", "A2/1.2.799", '.', FrameFault::LineFeedChecksum, "A2/1.2.799"},
        {"LF inside", "A2/1\n4", '.', FrameFault::LineBreak, "A2/1\n4"},
        {"CR inside", "A9/1\r", '.', FrameFault::LineBreak, "A9/1\r"},
        {"a lone LF", "\n", '.', FrameFault::LineBreak, "\n"},
    };
    for (const auto& c : cases) {
        Text text = c.text;
        EXPECT_EQ(PrepareFrameText(text, c.separator), c.fault) << c.what;
        EXPECT_EQ(text, c.sent) << c.what;
        if (c.fault == FrameFault::None) {
            EXPECT_NE(Checksum(text), '\n') << c.what;
            EXPECT_EQ(Disagreeing(c.text.substr(3), text.substr(3)), "") << c.what;
        }
    }
}

// Every value the pad and the buttons make, and parameter values of each shape, under every
// code: what goes out reads back as one line and as the same number.
TEST(WireSpelling, EveryRespelledNumberReadsTheSame) {
    std::vector<std::string> values;
    for (int v = -20000; v <= 20000; ++v)
        values.push_back(std::to_string(v));
    for (int v = -2000; v <= 2000; ++v) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%.3f", v / 7.0);
        values.push_back(buf);
        std::snprintf(buf, sizeof buf, "%ge%d", v / 3.0, v % 40);
        values.push_back(buf);
        std::snprintf(buf, sizeof buf, "%d,%d", v, (v * 7) & 255);
        values.push_back(buf);
    }
    const char* codes[] = {"A1", "A2", "A3", "A8", "A9", "B1", "C4", "D6", "F1", "F2", "F3"};
    int respelled = 0;
    for (const char* code : codes) {
        for (const std::string& value : values) {
            for (const char separator : {'.', ','}) {
                const Text typed = std::string(code) + "/" + value;
                Text text = typed;
                ASSERT_EQ(PrepareFrameText(text, separator), FrameFault::None) << typed;
                ASSERT_NE(Checksum(text), '\n') << typed;
                if (text == typed) continue;
                ++respelled;
                ASSERT_EQ(Checksum(typed), '\n') << typed;
                ASSERT_EQ(Disagreeing(value, text.substr(3)), "") << typed << " as " << text;
            }
        }
    }
    // About one in 256.
    EXPECT_GT(respelled, 1000);
}

} // namespace
} // namespace poise
