#include "Wire.h"

#include "link/Frame.h"
#include "link/Line.h"

#include <algorithm>
#include <cstdio>

namespace poise::sim {

std::string DescribeLine(std::string_view line) {
    const LineVerdict verdict = JudgeLine(line);
    const std::string word(VerdictWord(verdict));
    switch (verdict) {
    case LineVerdict::Ok:
        return word + " " + EscapeLineBytes(line.substr(0, line.size() - 1));
    case LineVerdict::BadChecksum: {
        const std::string_view text = line.substr(0, line.size() - 1);
        char sums[32];
        std::snprintf(sums, sizeof sums, " got 0x%02X want 0x%02X",
                      static_cast<unsigned char>(line.back()), Checksum(text));
        return word + " " + EscapeLineBytes(text) + sums;
    }
    case LineVerdict::Malformed:
        break;
    }
    return word + " " + EscapeLineBytes(line);
}

std::vector<std::string> ShapeFrame(std::string_view text, bool corrupt, const Faults& faults) {
    Text spelled(text);
    // A checksum byte of LF would end the line early; a careful firmware spells such a number
    // with one more zero.
    if (!faults.RawLfChecksum) PrepareFrameText(spelled);
    std::string frame = EncodeFrame(spelled);
    if (corrupt) {
        char& sum = frame[frame.size() - 2];
        sum = static_cast<char>(sum + 1);
        if (sum == '\n') sum = static_cast<char>(sum + 1);
    }
    if (faults.CrLf) frame.insert(frame.size() - 1, 1, '\r');
    const std::size_t pieces = std::min<std::size_t>(
        static_cast<std::size_t>(std::max(faults.SplitPieces, 1)), frame.size());
    std::vector<std::string> out;
    out.reserve(pieces);
    std::size_t at = 0;
    for (std::size_t i = 0; i < pieces; ++i) {
        const std::size_t end = frame.size() * (i + 1) / pieces;
        out.push_back(frame.substr(at, end - at));
        at = end;
    }
    return out;
}

Text LongText(long bytes) {
    // The line is the text and its checksum byte.
    const auto size = static_cast<std::size_t>(bytes > 4 ? bytes - 1 : 3);
    Text t = "10/";
    t.reserve(size);
    // Each digit is its index modulo 10: for 8 bytes, size is 7 and the text "10/3456".
    while (t.size() < size)
        t.push_back(static_cast<char>('0' + t.size() % 10));
    // A checksum that happens to be LF would end the line early.
    if (Checksum(t) == '\n') t.back() = t.back() == '9' ? '8' : static_cast<char>(t.back() + 1);
    return t;
}

} // namespace poise::sim
