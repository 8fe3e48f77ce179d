/*
 * Writes records as rows of six comma-separated fields and reads them back. The line field holds
 * the escaped bytes and is what counts: code, value and the verdict in the status are written for
 * the reader's eye, and reading takes a line's verdict from its bytes again. ReadRecording checks
 * the header, parses row by row and holds back up to two records to sort out times that go
 * backwards, so the taker gets them in time order. A bad row is reported and skipped; an empty
 * file or a wrong or cut-off header fails the whole.
 */
#include "Recording.h"

#include "link/Line.h"

#include <array>
#include <charconv>
#include <cmath>
#include <optional>

namespace poise::scope {

namespace {

constexpr std::string_view kHeader = "time,from,status,code,value,line";
constexpr std::size_t kFields = 6;
constexpr std::string_view kBom = "\xEF\xBB\xBF";

struct Status {
    std::string_view Word;
    Event What;
};
// Three words lead to Event::Line, because the verdict is not stored in the record; StatusOf works
// it out anew from the bytes.
constexpr std::array<Status, 8> kStatuses = {{
    {"ok", Event::Line},
    {"bad-checksum", Event::Line},
    {"malformed", Event::Line},
    {"partial", Event::Partial},
    {"overlong", Event::Overlong},
    {"connect", Event::Connect},
    {"close", Event::Close},
    {"reset", Event::Reset},
}};

// The fields of one row: plain or in double quotes (a spreadsheet may add them on saving).
std::optional<std::vector<std::string>> SplitRow(std::string_view row) {
    // Starting with one field means an empty row has one empty field, and a row has one more field
    // than it has separating commas.
    std::vector<std::string> fields(1);
    bool quoted = false, wasQuoted = false;
    for (std::size_t i = 0; i < row.size(); ++i) {
        const char c = row[i];
        if (quoted) {
            if (c != '"') {
                // Commas inside quotes are plain text, and a doubled quote stands for one: "a,b"
                // in quotes is a single field. A quote in the middle of an unquoted field is kept
                // as it is.
                fields.back().push_back(c);
            } else if (i + 1 < row.size() && row[i + 1] == '"') {
                fields.back().push_back('"');
                ++i;
            } else {
                quoted = false;
            }
        } else if (c == ',') {
            fields.emplace_back();
            wasQuoted = false;
        } else if (c == '"' && fields.back().empty() && !wasQuoted) {
            quoted = wasQuoted = true;
        } else {
            fields.back().push_back(c);
        }
    }
    if (quoted) return std::nullopt;
    return fields;
}

std::optional<double> ParseTime(std::string_view text) {
    double t = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), t);
    // Trailing text, infinities, NaN and negative times are refused; later, `last` in
    // ReadRecording can therefore start at 0.
    if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(t) || t < 0)
        return std::nullopt;
    return t;
}

std::optional<std::uint64_t> ParseCount(std::string_view text) {
    std::uint64_t n = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
    if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
    return n;
}

// The record of one data row, or what is wrong with it.
std::string ParseRow(std::string_view row, Record& r) {
    // The record is filled as the fields are checked, so after an error it is half set and must be
    // dropped. The code field is not read, and the value field only for an overlong line.
    const auto fields = SplitRow(row);
    if (!fields) return "a quote is not closed";
    if (fields->size() != kFields)
        return std::to_string(fields->size()) + " fields where " + std::to_string(kFields) +
               " belong (" + std::string(kHeader) + ")";
    const auto& f = *fields;
    const auto time = ParseTime(f[0]);
    if (!time) return "the time \"" + f[0] + "\" is not a number of seconds";
    r.Time = *time;
    if (f[1] == "vehicle") {
        r.From = Side::Vehicle;
    } else if (f[1] == "console") {
        r.From = Side::Console;
    } else {
        return "\"" + f[1] + "\" is neither vehicle nor console";
    }
    const Status* status = nullptr;
    for (const auto& s : kStatuses)
        if (s.Word == f[2]) status = &s;
    if (!status) return "unknown status \"" + f[2] + "\"";
    r.What = status->What;
    if (r.What == Event::Overlong) {
        const auto length = ParseCount(f[4]);
        if (!length) return "an overlong line's value must be its length, not \"" + f[4] + "\"";
        r.Length = *length;
    }
    if (!UnescapeLineBytes(f[5], r.Bytes)) return "the line field has a \\ that starts no \\xNN";
    return {};
}

} // namespace

std::string_view SideName(Side side) {
    return side == Side::Vehicle ? "vehicle" : "console";
}

std::string_view StatusOf(const Record& record) {
    switch (record.What) {
    case Event::Line:
        return VerdictWord(JudgeLine(record.Bytes));
    case Event::Partial:
        return "partial";
    case Event::Overlong:
        return "overlong";
    case Event::Connect:
        return "connect";
    case Event::Close:
        return "close";
    case Event::Reset:
        return "reset";
    }
    // Reached only by a value outside the enumeration.
    return "malformed";
}

std::string EscapeField(std::string_view bytes) {
    // FormatRecord puts no quotes round its fields, so it relies on this escaping to keep the
    // bytes from breaking a row apart.
    return EscapeLineBytes(bytes, kFieldBreaks);
}

std::string_view RecordingHeader() {
    return kHeader;
}

std::string FormatRecord(const Record& r) {
    char time[32];
    const auto [end, ec] =
        std::to_chars(time, time + sizeof time, r.Time, std::chars_format::fixed, 6);
    std::string row(time, ec == std::errc() ? end : time);
    row.push_back(',');
    row.append(SideName(r.From));
    row.push_back(',');
    const std::string_view status = StatusOf(r);
    row.append(status);
    row.push_back(',');
    // Every branch writes the same number of commas, so a row has six fields whatever its status.
    // A good line of "15/120" plus checksum fills code with 15 and value with 120; an overlong one
    // puts its length under value.
    if (status == "ok") {
        const std::string_view line = r.Bytes;
        row.append(EscapeField(line.substr(0, 2)));
        row.push_back(',');
        row.append(EscapeField(line.substr(3, line.size() > 3 ? line.size() - 4 : 0)));
    } else if (r.What == Event::Overlong) {
        row.push_back(',');
        row.append(std::to_string(r.Length));
    } else {
        row.push_back(',');
    }
    row.push_back(',');
    row.append(EscapeField(r.Bytes));
    row.push_back('\n');
    return row;
}

std::string Describe(std::string_view file, const RecordingProblem& problem) {
    return std::string(file) + ":" + std::to_string(problem.Line) + ": " + problem.Message;
}

bool ReadRecording(std::istream& in, const std::function<void(Record&&)>& take,
                   std::vector<RecordingProblem>& problems) {
    std::string row;
    std::uint64_t number = 0;
    // The time of the last record passed on; nothing earlier than this may follow.
    double last = 0;
    // A row out of time order is either late itself or follows one that is: the row after
    // tells which, so one bad time costs that row alone, never every row after it.
    struct Held {
        Record R;
        std::string Time; // as written
    };
    std::vector<Held> held; // [0] waits to be taken; [1], earlier than [0], waits for the next
    const auto goesBack = [&](const Held& h) {
        problems.push_back({h.R.Number, "the time " + h.Time + " goes back before the row above"});
    };
    const auto pass = [&](Held& h) {
        last = h.R.Time;
        take(std::move(h.R));
    };
    // A std::function because it calls itself. Times 1, 5, 2, 6: 5 and 2 are held, 6 sides with 5,
    // so 2 is reported. Times 1, 9, 2, 3: 3 lies before 9 too, so 9 is reported and 2 and 3 go on.
    std::function<void(Held &&)> hold = [&](Held&& h) {
        if (held.empty()) {
            if (h.R.Time < last) return goesBack(h);
            held.push_back(std::move(h));
        } else if (held.size() == 1) {
            if (h.R.Time >= held[0].R.Time) {
                pass(held[0]);
                // Earlier than a record already taken, so this row is late whichever way the held
                // one is judged.
                held[0] = std::move(h);
            } else if (h.R.Time < last) {
                goesBack(h);
            } else {
                held.push_back(std::move(h));
            }
        } else if (h.R.Time >= held[0].R.Time) {
            goesBack(held[1]);
            pass(held[0]);
            held.clear();
            held.push_back(std::move(h));
        } else {
            problems.push_back(
                {held[0].R.Number, "the time " + held[0].Time + " lies after the rows below it"});
            // Moved out before the clear, which would destroy it. Both rows then go through again
            // from an empty hold, so the call goes one level deep.
            Held early = std::move(held[1]);
            held.clear();
            hold(std::move(early));
            hold(std::move(h));
        }
    };
    const auto flush = [&] {
        // No further row can decide, so the later of the two is taken to be the one at fault.
        if (held.size() == 2) goesBack(held[1]);
        if (!held.empty()) pass(held[0]);
        held.clear();
    };
    while (std::getline(in, row)) {
        ++number;
        // getline meets the end of the file here only if the last line has no line end. That row
        // may look whole and still lack bytes, so it is not parsed. With nothing but a cut-off
        // header the reading fails.
        if (in.eof()) {
            flush();
            problems.push_back({number, "cut off before its line end; read up to line " +
                                            std::to_string(number - 1)});
            return number > 1;
        }
        if (!row.empty() && row.back() == '\r') row.pop_back();
        if (number == 1) {
            std::string_view header = row;
            if (header.starts_with(kBom)) header.remove_prefix(kBom.size());
            const auto fields = SplitRow(header);
            // Compared field by field, so a header whose fields a spreadsheet has put in quotes
            // still matches.
            if (!fields || *fields != SplitRow(kHeader)) {
                problems.push_back({1, "not a poise-scope recording: the first line must be \"" +
                                           std::string(kHeader) + "\""});
                return false;
            }
            continue;
        }
        if (row.find_first_not_of(',') == std::string::npos) continue; // an empty spreadsheet row
        Held h;
        if (std::string why = ParseRow(row, h.R); !why.empty()) {
            problems.push_back({number, std::move(why)});
            continue;
        }
        // Rows are counted with the header as 1, skipped ones included, so the number is the one
        // an editor shows.
        h.R.Number = number;
        // Six fields have been found by now, so there is a comma to stop at.
        h.Time.assign(row, 0, row.find(','));
        hold(std::move(h));
    }
    flush();
    if (number == 0) {
        problems.push_back({1, "the file is empty, not a poise-scope recording"});
        return false;
    }
    return true;
}

} // namespace poise::scope
