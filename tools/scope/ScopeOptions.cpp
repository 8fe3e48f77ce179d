/*
 * Turns the command line into an Options, or into one sentence saying what is wrong with it, and
 * holds the help text. The parsing has two stages: a loop takes the arguments from left to right
 * and checks each value by itself, then the combinations are checked once everything has been
 * read. Options can therefore come in nearly any order, except that further recordings must follow
 * --open. Nothing is printed or opened here; the caller does that with the result.
 */
#include "ScopeOptions.h"

#include "Responses.h"
#include "link/Endpoint.h"

#include <charconv>
#include <cmath>

namespace poise::scope {

namespace {

// The whole text has to be the number: from_chars stops at the first character it cannot use, so
// "10s" ends early and is refused, as is "+5", because it takes no plus sign. For a double it does
// read "inf" and "nan", which is why the callers test isfinite themselves.
template <typename T> std::optional<T> Number(std::string_view text) {
    T value{};
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

} // namespace

// The defaults (port 8091, span 10) and the exit codes are written out by hand here, so a change
// to Options or ExitCode needs the same change in this text. Being a raw string, it shows \xNN as
// typed.
std::string HelpText() {
    return R"(Usage: poise-scope --vehicle HOST:PORT [--listen ADDR:PORT] [--record FILE] [--span S]
       poise-scope --open FILE [MORE.csv...] [--span S]
       poise-scope --open FILE --responses CODE [--csv]
       poise-scope --open FILE --export-csv OUT [--from T] [--to T]

Sits on the link between the Poise console and the vehicle and plots what goes over it. The
console connects to the scope instead of the vehicle (type the scope's address and port into
the console's IP and Port boxes); for each console the scope connects to the vehicle, and passes
every byte through unchanged both ways. A close or reset on either side reaches the other side
as that close or reset. One console at a time; the next waits until the first has gone.

The charts show the telemetry codes 00-17 and 81 (named as the console's boxes), one chart per
group with its own axis; every frame the console sends is a labelled marker on all of them.

Options:
  --vehicle HOST:PORT  the vehicle's address: localhost or a dotted quad, and its port
  --listen ADDR:PORT   where the console connects (default 127.0.0.1:8091); port 0 picks a
                       free one. The first line printed is "listening on ADDR:PORT".
  --record FILE        write every line of both directions, with the time it arrived, to FILE
  --open FILE          plot a recording instead of a live link; it opens whole. Recordings
                       named after it are read too: their responses are overlaid on FILE's
                       in the Responses tab, each labelled with its file and parameters
  --span S             seconds the live charts show (default 10)
  --responses CODE     no window: for each time the recording's console sent CODE (A1 balance
                       angle, A2 travel speed, A3 turning rate), how the signal it drives
                       answered (X-axis angle 01, the wheel counters' mean rate from 15 and 16,
                       Z-axis rate 06): rise 10-90 %, overshoot, settling within 2 %,
                       steady-state error, oscillation period, and the loop's parameters in
                       force then, as a table on standard output
  --csv                the --responses table as CSV
  --export-csv OUT     no window: the recording as a wide CSV in OUT, a column per channel and a
                       row per sample time, each cell the channel's latest value
  --from T, --to T     the part of the recording to export, in seconds
  --help, -h           show this text
  --version            show the version

In the window: Space pauses and resumes; while paused, the mouse wheel zooms the time axis
about the pointer and dragging pans it; the values under the pointer are shown in each chart.

The recording is plain text that a spreadsheet opens (comma-separated), one row a line:
  time,from,status,code,value,line
time is seconds since the scope started; from is vehicle or console; status is ok,
bad-checksum, malformed, partial or overlong for a line, connect, close or reset for the
connection; code and value are an ok line's; line is the line's bytes without LF (checksum
included) with other bytes than printable ASCII, and \ , ", written as \xNN.
poise-sim --replay FILE plays the vehicle's side of a recording back to a console.

Exit codes: 0 when the window is closed (or after SIGINT or SIGTERM), or when --responses or
--export-csv did their work; 1 when these cannot read the recording (or write OUT); 2 bad
option, 3 the listening port is in use, 4 other network error, 5 the recording cannot be
written or opened, 6 the window cannot be opened (no display).
)";
}

// The first problem found ends the parsing and comes back as the string alternative. A repeated
// option replaces its earlier value, so the last one counts.
std::variant<Options, std::string> ParseOptions(const std::vector<std::string_view>& args) {
    Options o;
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string_view arg = args[i];
        // Parsing goes on after this, so a bad option later in the line is still reported instead
        // of the help.
        if (arg == "--help" || arg == "-h") {
            o.Help = true;
            continue;
        }
        if (arg == "--version") {
            o.Version = true;
            continue;
        }
        // A bare name counts as a further recording only once --open has its file; before that it
        // falls through and is refused as an unknown option.
        if (!arg.empty() && !arg.starts_with("-") && !o.OpenPath.empty()) {
            o.AlsoOpen.emplace_back(arg);
            continue;
        }
        // Flags are matched before the split at "=", so "--csv=1" does not match here and ends as
        // an unknown option.
        if (arg == "--csv") {
            o.Csv = true;
            continue;
        }
        std::optional<std::string_view> value;
        // Only the first "=" splits, so "--open=a=b.csv" names the file "a=b.csv". "--open="
        // yields a value that is present but empty, so the next argument is not taken in its
        // place.
        if (const auto eq = arg.find('='); arg.starts_with("--") && eq != std::string_view::npos) {
            value = arg.substr(eq + 1);
            arg = arg.substr(0, eq);
        }
        const bool known = arg == "--vehicle" || arg == "--listen" || arg == "--record" ||
                           arg == "--open" || arg == "--span" || arg == "--responses" ||
                           arg == "--export-csv" || arg == "--from" || arg == "--to";
        // Tested before a value is fetched, so a mistyped last option is called unknown rather
        // than short of a value. The message quotes args[i] because arg may have lost its "="
        // part.
        if (!known) return "unknown option \"" + std::string(args[i]) + "\"";
        if (!value) {
            if (i + 1 >= args.size()) return std::string(arg) + " needs a value";
            // The next argument is taken whatever it looks like, which lets --from accept "-5".
            value = args[++i];
        }
        const std::string v(*value);
        if (arg == "--vehicle") {
            o.Vehicle = ParseEndpoint(v, 1, LocalhostName::Exact);
            if (!o.Vehicle)
                return "--vehicle wants HOST:PORT (localhost or a dotted quad, a port from 1 to "
                       "65535), not \"" +
                       v + "\"";
        } else if (arg == "--listen") {
            // Unlike --vehicle, port 0 is accepted here: it asks for a free port.
            const auto e = ParseEndpoint(v, 0, LocalhostName::Exact);
            if (!e)
                return "--listen wants ADDR:PORT (localhost or a dotted quad, a port from 0 to "
                       "65535), not \"" +
                       v + "\"";
            o.Listen = *e;
        } else if (arg == "--span") {
            const auto s = Number<double>(v);
            // NaN compares false with both bounds, so the range test alone would let it through.
            if (!s || !std::isfinite(*s) || *s < 0.1 || *s > 3600)
                return "--span wants seconds from 0.1 to 3600, not \"" + v + "\"";
            o.Span = *s;
        } else if (arg == "--from" || arg == "--to") {
            const auto t = Number<double>(v);
            if (!t || !std::isfinite(*t))
                return std::string(arg) + " wants seconds on the recording's clock, not \"" + v +
                       "\"";
            (arg == "--from" ? o.From : o.To) = *t;
        } else if (arg == "--responses") {
            // Batch dereferences DriveOf for this code without a test, so only codes it knows may
            // get into Options.
            if (!DriveOf(v)) {
                std::string codes;
                for (const Drive& d : Drives())
                    codes += (codes.empty() ? "" : ", ") + std::string(d.Command);
                return "--responses wants a command that moves the vehicle (" + codes +
                       "), not \"" + v + "\"";
            }
            o.Responses = v;
        } else if (v.empty()) {
            return std::string(arg) + " wants a file name";
        } else if (arg == "--record") {
            o.RecordPath = v;
        } else if (arg == "--export-csv") {
            o.ExportCsv = v;
        } else {
            // This is --open only because no other known name is left; a new option needs its own
            // branch above, or its value would be taken as the recording.
            o.OpenPath = v;
        }
    }
    // Help and version leave before the combination checks, so neither needs --vehicle or --open.
    if (o.Help || o.Version) return o;
    const bool batch = !o.Responses.empty() || !o.ExportCsv.empty();
    if (batch && o.OpenPath.empty()) return "--responses and --export-csv need --open FILE";
    if (batch && !o.AlsoOpen.empty()) return "--responses and --export-csv read one recording";
    if (!o.Responses.empty() && !o.ExportCsv.empty())
        return "--responses and --export-csv are separate runs";
    if (o.Csv && o.Responses.empty()) return "--csv goes with --responses";
    if ((o.From || o.To) && o.ExportCsv.empty()) return "--from and --to go with --export-csv";
    // Equal times are refused too. With only one of them given there is nothing to compare, and
    // Batch takes the other end from the recording.
    if (o.From && o.To && *o.From >= *o.To) return "--from must come before --to";
    if (!o.OpenPath.empty()) {
        if (o.Vehicle || !o.RecordPath.empty())
            return "--open plots a recording; it takes no --vehicle or --record";
        return o;
    }
    if (!o.Vehicle) return "--vehicle HOST:PORT is needed (or --open FILE)";
    if (o.Vehicle->Address == o.Listen.Address && o.Vehicle->Port == o.Listen.Port)
        return "--vehicle and --listen are the same address; the scope would talk to itself";
    return o;
}

} // namespace poise::scope
