// The frame decoder against a plain restatement of the accepted layout, on the raw input and
// on the input mended so that it passes the separator and checksum tests.
#include "Check.h"
#include "Reference.h"
#include "link/Frame.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace {

void Compare(const std::string& line) {
    const auto got = poise::DecodeLine(line);
    const auto want = poise::fuzz::ReferenceDecode(line);
    FUZZ_CHECK(got.has_value() == want.has_value());
    if (got) FUZZ_CHECK(*got == *want);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string raw(reinterpret_cast<const char*>(data), size);
    Compare(raw);

    // The same bytes as a text to send: the frame is the text, its checksum and LF, and the
    // frame without its LF decodes as any received line does.
    const std::string frame = poise::EncodeFrame(raw);
    FUZZ_CHECK(frame.size() == raw.size() + 2);
    FUZZ_CHECK(frame.compare(0, raw.size(), raw) == 0 && frame.back() == '\n');
    FUZZ_CHECK(static_cast<std::uint8_t>(frame[raw.size()]) == poise::Checksum(raw));
    Compare(frame.substr(0, frame.size() - 1));

    // Mended: "/" as byte 3 and a right checksum, so the accepting path is reached too.
    if (size >= 4) {
        std::string text = raw.substr(0, size - 1);
        text[2] = '/';
        const std::string line = text + static_cast<char>(poise::Checksum(text));
        const auto got = poise::DecodeLine(line);
        FUZZ_CHECK(got.has_value());
        FUZZ_CHECK(*got == text.substr(0, 2) + text.substr(3));
    }
    return 0;
}
