// The client's line read over a scripted source: every complete line fed comes out exactly
// once and in order, a line of 64 KiB or more comes out empty, nothing else comes out, and the
// close or reset is reported only once the complete lines before it have been taken.
#include "Check.h"
#include "Reference.h"
#include "ScriptedSource.h"

#include <cstdint>
#include <vector>

using poise::LineReader;
using poise::fuzz::InputCursor;
using poise::fuzz::ScriptedSource;

namespace {
constexpr std::size_t kMaxFed = 3 << 16; // room for a few over-long lines
}

// Input: one mode byte (bit 0: the script ends with a reset, not the orderly close), then
// records. Record kinds by the low two bits of their first byte: 0 and 1, a chunk of 1 to 256
// bytes taken from the input; 2, a run of up to 128 KiB of one byte, optionally ended by LF,
// so that over-long lines are reachable; 3, a gap.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    InputCursor in(data, size);
    const bool reset = in.Byte() & 1;
    std::deque<ScriptedSource::Step> steps;
    poise::fuzz::LineSplitter expect(LineReader::kMaxLine);
    std::size_t fed = 0;
    while (!in.Done() && fed < kMaxFed) {
        const std::uint8_t op = in.Byte();
        switch (op & 3) {
        case 0:
        case 1: {
            std::string chunk = in.Bytes(std::size_t(in.Byte()) + 1);
            expect.Add(chunk);
            fed += chunk.size();
            if (!chunk.empty()) steps.push_back({false, std::move(chunk)});
            break;
        }
        case 2: {
            const std::size_t count = ((std::size_t(in.Byte()) << 8) | in.Byte()) * 2;
            char fill = static_cast<char>(in.Byte());
            if (fill == '\n') fill = 'x';
            ScriptedSource::Step step{false, (op & 4) ? "\n" : "", count, fill};
            expect.AddRun(count, fill);
            expect.Add(step.Data);
            fed += step.Size();
            if (step.Size() > 0) steps.push_back(std::move(step));
            break;
        }
        case 3:
            steps.push_back({true, {}});
            break;
        }
    }

    const std::vector<std::string>& expected = expect.Complete;
    const bool partialAtEnd = expect.PartialAtEnd();

    ScriptedSource source(steps, reset);
    LineReader reader;
    std::size_t taken = 0;
    bool ended = false, thrown = false;
    // Every call takes a line, a gap or data; a run longer than this is a hang.
    const std::size_t maxCalls = steps.size() * 2 + fed / 1024 + expected.size() + 16;
    for (std::size_t calls = 0; !ended; ++calls) {
        FUZZ_CHECK(calls < maxCalls);
        std::string line;
        LineReader::Status status = LineReader::Status::TimedOut;
        try {
            status = reader.ReadLn(source, '\n', 5, line);
        } catch (const poise::EIdSocketError&) {
            FUZZ_CHECK(reset && source.Exhausted());
            thrown = ended = true;
            break;
        }
        FUZZ_CHECK(reader.Buffered() <= LineReader::kMaxLine + LineReader::kReadSize);
        switch (status) {
        case LineReader::Status::Line:
            FUZZ_CHECK(taken < expected.size());
            FUZZ_CHECK(line == expected[taken]);
            ++taken;
            break;
        case LineReader::Status::TimedOut:
            FUZZ_CHECK(line.empty());
            break;
        case LineReader::Status::Closed:
            FUZZ_CHECK(!reset && source.Exhausted() && line.empty());
            ended = true;
            break;
        }
    }
    FUZZ_CHECK(thrown == reset);
    FUZZ_CHECK(taken == expected.size());
    FUZZ_CHECK(reader.HasPartial() == partialAtEnd);
    return 0;
}
