// TimerTimer over a client whose bytes come from a script: after the link ends, every box and
// the log hold exactly what routing the accepted lines in order gives (a focused box keeping
// its text), and the end is reported as the rules say: the orderly close once unless a partial
// line was lost, a reset once, then silence.
#include "Check.h"
#include "MemoryWindow.h"
#include "Reference.h"
#include "ScriptedSource.h"
#include "Unit1.h"
#include "link/Frame.h"

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

using namespace poise;
using poise::fuzz::InputCursor;
using poise::fuzz::ScriptedSource;

namespace {

std::size_t Index(Cid id) {
    return static_cast<std::size_t>(id);
}

char Fold(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c;
}

// The box a name reaches: the table's names with their letters folded, looked up as written.
std::optional<Cid> BoxNamed(std::string name) {
    static const std::map<std::string, Cid> names = [] {
        std::map<std::string, Cid> m;
        for (const auto& c : Components()) {
            std::string folded(c.Name);
            for (char& ch : folded)
                ch = Fold(ch);
            m.emplace(folded, c.Id);
        }
        return m;
    }();
    for (char& ch : name)
        ch = Fold(ch);
    const auto it = names.find(name);
    if (it == names.end()) return std::nullopt;
    return it->second;
}

// Codes worth hitting often: every box's, and a few that name no box.
const std::vector<std::string>& Codes() {
    static const std::vector<std::string> codes = [] {
        std::vector<std::string> v;
        for (const auto& c : Components())
            if (c.Type == Kind::TEdit && c.Name.size() == 6) v.emplace_back(c.Name.substr(4));
        for (const char* other : {"18", "20", "99", "0/", "Ed", "PO"})
            v.emplace_back(other);
        return v;
    }();
    return codes;
}

const std::vector<Cid>& Boxes() {
    static const std::vector<Cid> boxes = [] {
        std::vector<Cid> v;
        for (const auto& c : Components())
            if (c.Type == Kind::TEdit) v.push_back(c.Id);
        return v;
    }();
    return boxes;
}

} // namespace

// Input: one mode byte (bit 0: the script ends with a reset; the rest picks the focused box or
// none), then records. A record's first byte: low two bits 3, a gap; otherwise a line, whose
// code comes from the table (bit 2; bit 3 swaps letter case) or from the input, whose value is
// up to 31 input bytes (LF kept only with bit 4), whose checksum is spoilt with bit 5, whose
// separator is an input byte with bit 6 and which lacks its LF with bit 7. Low bits 1: the line
// joins the previous chunk; 2: it is split in two chunks.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    InputCursor in(data, size);
    const std::uint8_t mode = in.Byte();
    const bool reset = mode & 1;
    const std::size_t pick = (mode >> 1) % (Boxes().size() + 1);
    const Cid* focus = pick == 0 ? nullptr : &Boxes()[pick - 1];

    std::deque<ScriptedSource::Step> steps;
    fuzz::LineSplitter lines(LineReader::kMaxLine);
    while (!in.Done()) {
        const std::uint8_t op = in.Byte();
        if ((op & 3) == 3) {
            steps.push_back({true, {}});
            continue;
        }
        std::string code = (op & 4) ? Codes()[in.Byte() % Codes().size()] : in.Bytes(2);
        code.resize(2, 'x');
        if (op & 8)
            for (char& c : code)
                if ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') c = static_cast<char>(c ^ 0x20);
        std::string value = in.Bytes(in.Byte() % 32);
        if (!(op & 16))
            for (char& c : value)
                if (c == '\n') c = ' ';
        std::string text = code + static_cast<char>((op & 64) ? in.Byte() : '/') + value;
        std::string line = EncodeFrame(text);
        if (op & 32)
            line[text.size()] = static_cast<char>(line[text.size()] ^ (1 + in.Byte() % 255));
        if (op & 128) line.pop_back();
        lines.Add(line);
        if ((op & 3) == 1 && !steps.empty() && !steps.back().Gap) {
            steps.back().Data += line;
        } else if ((op & 3) == 2 && line.size() > 1) {
            const std::size_t at = 1 + in.Byte() % (line.size() - 1);
            steps.push_back({false, line.substr(0, at)});
            steps.push_back({false, line.substr(at)});
        } else {
            steps.push_back({false, std::move(line)});
        }
    }

    // What routing the accepted lines in order must leave behind.
    MemoryWindow window;
    std::array<std::string, kComponentCount> texts;
    for (Cid box : Boxes())
        texts[Index(box)] = window.GetText(box);
    std::vector<std::string> log;
    for (const std::string& line : lines.Complete) {
        const auto item = fuzz::ReferenceDecode(line);
        if (!item) continue;
        if (auto box = BoxNamed("Edit" + item->substr(0, 2))) {
            if (!focus || *box != *focus) texts[Index(*box)] = item->substr(2);
        } else {
            log.push_back("receive: " + *item);
        }
    }

    if (focus) window.SetFocus(*focus);
    TForm1 form(window);
    form.TCPClient.ConnectTo(std::make_unique<ScriptedSource>(std::move(steps), reset));
    int closes = 0, resets = 0;
    const std::size_t maxTicks = lines.Complete.size() + size * 2 + 16;
    for (std::size_t tick = 0; form.IsLinkUp(); ++tick) {
        FUZZ_CHECK(tick < maxTicks);
        try {
            form.TimerTimer(Cid::Timer);
        } catch (const EIdConnClosedGracefully& e) {
            FUZZ_CHECK(e.Message() == "Connection Closed Gracefully.");
            ++closes;
        } catch (const EIdSocketError& e) {
            FUZZ_CHECK(e.Message() == "Socket Error # 10054\r\nConnection reset by peer.");
            ++resets;
        }
    }
    FUZZ_CHECK(resets == (reset ? 1 : 0));
    FUZZ_CHECK(closes == (!reset && !lines.PartialAtEnd() ? 1 : 0));
    // A link that is down leaves every later tick quiet.
    form.TimerTimer(Cid::Timer);

    for (Cid box : Boxes())
        FUZZ_CHECK(window.GetText(box) == texts[Index(box)]);
    FUZZ_CHECK(window.Log() == log);
    return 0;
}
