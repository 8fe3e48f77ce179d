/*
 * Turns the command line into an Options value or into one message saying what is wrong with it,
 * and holds the help text. Plain flags are compared by hand; options that take a value go through
 * a table pairing each name with the wording for its error message and a setter. A setter parses
 * the text, checks it and writes straight into the Options being built, returning false to refuse.
 * Parsing stops at the first error.
 */
#include "Options.h"

#include "link/Endpoint.h"

#include <charconv>
#include <cmath>
#include <functional>
#include <optional>

namespace poise::sim {

namespace {

// The whole text has to be used up, so "80x", " 80", "+80" and an empty text give nullopt, as does
// a number T cannot hold.
template <typename T> std::optional<T> Number(std::string_view text) {
    T value{};
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

} // namespace

std::string HelpText() {
    // A raw string, so \xNN and the quotes print as they stand. Defaults and ranges are written
    // out by hand: a change to Options, Faults or the table in ParseOptions has to be repeated
    // here.
    return R"(Usage: poise-sim [options]

A simulated two-wheeled self-balancing vehicle for the Poise console. It listens for one console
at a time, balances a wheeled inverted pendulum at a 5 ms control period, takes the console's
commands (A0 stop, A1 balance angle, A2 speed, A3 turning, A8 patrol, A9 feedback, B1-B6 angle
loop, C1-C6 speed loop, D1-D6 steering loop, F1 baud, F2 feedback interval, F3 batteries) and
sends telemetry (codes 00-17 and 81) every feedback interval, and its parameters (codes 21-93)
on connecting and after each change.

Options:
  --host ADDR          IPv4 address to listen on (default 127.0.0.1)
  --port N             TCP port (default 8090); 0 picks a free one. The first line printed is
                       "listening on ADDR:PORT".
  --log FILE           write each received frame to FILE as one line, flushed at once:
                       "ok TEXT", "bad-checksum TEXT got 0xNN want 0xNN", "malformed LINE" or
                       "overlong N bytes"; bytes outside printable ASCII appear as \xNN. Lines
                       starting with "# " mark connections opening and closing.
  --seed N             seed of the sensor noise and of --corrupt-rate (default 1)
  --replay FILE        instead of simulating, play the vehicle's side of a poise-scope
                       recording back to each console at its recorded pace: the first console
                       gets the first recorded connection, the next the next one, and each ends
                       as the vehicle ended it (the fault options do not apply)
  --help, -h           show this text
  --version            show the version

Fault options, for trying the console under stress:
  --corrupt-rate P     give a share P (0 to 1) of the sent frames a wrong checksum
  --split N            write every frame in N pieces...
  --split-gap MS       ...with MS milliseconds between pieces (default 10)
  --crlf               end every line with CR LF instead of LF
  --raw-lf-checksum    send a frame whose checksum byte is a line feed as it is, instead of
                       spelling its number with one more zero as the vehicle's firmware does
  --unknown-every N    after every N telemetry rounds, send one frame whose code names no box
  --flood RATE         send RATE extra valid frames (code 01) a second
  --close-after N      close the connection in order (FIN) once N frames went out
  --reset-after N      reset the connection (RST) once N frames went out
  --long-line N        after the parameters, send one line of N bytes (a valid frame)

Exit codes: 0 after SIGINT or SIGTERM, 2 bad option, 3 port in use, 4 other network error,
5 log file or recording cannot be opened (or is no recording).
)";
}

// Options apply in order, so "--port 1 --port 2" gives 2. --help and --version only set a flag and
// parsing goes on, so an unknown option after --help is still an error.
std::variant<Options, std::string> ParseOptions(const std::vector<std::string_view>& args) {
    Options o;
    auto& f = o.Fault;
    using Setter = std::function<bool(std::string_view)>;
    // The three makers below return setters that hold a reference to a field of `o`, so the
    // setters are good only while `o` lives. The field is written only once the check has passed.
    // This one has a lower bound alone; a number too big for long already fails in Number.
    auto count = [](long& target, long min) {
        return [&target, min](std::string_view v) {
            const auto n = Number<long>(v);
            if (!n || *n < min) return false;
            target = *n;
            return true;
        };
    };
    auto integer = [](int& target, int min, int max) {
        return [&target, min, max](std::string_view v) {
            const auto n = Number<int>(v);
            if (!n || *n < min || *n > max) return false;
            target = *n;
            return true;
        };
    };
    // from_chars also reads "inf" and "nan". A NaN would pass both range tests, since comparisons
    // with it are false, so isfinite has to turn it away.
    auto real = [](double& target, double min, double max) {
        return [&target, min, max](std::string_view v) {
            const auto n = Number<double>(v);
            if (!n || !std::isfinite(*n) || *n < min || *n > max) return false;
            target = *n;
            return true;
        };
    };
    const struct {
        std::string_view Name;
        std::string_view Expects;
        Setter Set;
    } valued[] = {
        {"--host", "an IPv4 address",
         [&](std::string_view v) {
             // OpenListener parses the host again in the same way, so a text accepted here yields
             // an address there.
             if (!ParseIPv4(v, LocalhostName::Refused)) return false;
             o.Host = v;
             return true;
         }},
        {"--port", "a port from 0 to 65535", integer(o.Port, 0, 65535)},
        {"--log", "a file name",
         [&](std::string_view v) {
             o.LogPath = v;
             // "--log=" is refused, because an empty LogPath means that no log is wanted.
             return !v.empty();
         }},
        {"--replay", "a recording file",
         [&](std::string_view v) {
             o.ReplayPath = v;
             return !v.empty();
         }},
        {"--seed", "a number from 0 to 4294967295",
         [&](std::string_view v) {
             // Reading into 32 unsigned bits is the range check: 4294967296 does not fit and -1
             // has a sign, so both are refused.
             const auto n = Number<std::uint32_t>(v);
             if (n) o.Seed = *n;
             return n.has_value();
         }},
        {"--corrupt-rate", "a share from 0 to 1", real(f.CorruptRate, 0, 1)},
        {"--split", "a number of pieces from 1 to 64", integer(f.SplitPieces, 1, 64)},
        {"--split-gap", "milliseconds from 0 to 10000", integer(f.SplitGapMs, 0, 10000)},
        {"--unknown-every", "a number of rounds of at least 1",
         integer(f.UnknownEvery, 1, 1 << 30)},
        {"--flood", "frames a second from 0 to 1000000", real(f.FloodRate, 0, 1e6)},
        {"--close-after", "a number of frames of at least 1", count(f.CloseAfter, 1)},
        {"--reset-after", "a number of frames of at least 1", count(f.ResetAfter, 1)},
        {"--long-line", "a length from 4 to 100000000 bytes", count(f.LongLine, 4)},
    };

    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string_view arg = args[i];
        if (arg == "--help" || arg == "-h") {
            o.Help = true;
            continue;
        }
        if (arg == "--version") {
            o.Version = true;
            continue;
        }
        if (arg == "--crlf") {
            f.CrLf = true;
            continue;
        }
        if (arg == "--raw-lf-checksum") {
            f.RawLfChecksum = true;
            continue;
        }
        std::optional<std::string_view> inlineValue;
        // Split at the first equals sign, so a value may hold more of them: "--log=a=b" names the
        // file a=b. `arg` becomes the bare name for the table, while args[i] keeps the full text.
        if (const auto eq = arg.find('='); arg.starts_with("--") && eq != std::string_view::npos) {
            inlineValue = arg.substr(eq + 1);
            arg = arg.substr(0, eq);
        }
        bool matched = false;
        for (const auto& opt : valued) {
            if (opt.Name != arg) continue;
            matched = true;
            std::string_view value;
            if (inlineValue) {
                value = *inlineValue;
            } else if (i + 1 < args.size()) {
                // The next argument is taken whatever it looks like, and the index moves past it:
                // "--log --crlf" logs to a file called --crlf.
                value = args[++i];
            } else {
                return std::string(arg) + " needs a value: " + std::string(opt.Expects);
            }
            if (!opt.Set(value))
                return std::string(arg) + " wants " + std::string(opt.Expects) + ", not \"" +
                       std::string(value) + "\"";
            break;
        }
        // A plain flag given a value, such as "--crlf=1", also ends here: flags are compared whole
        // and are not in the table.
        if (!matched) return "unknown option \"" + std::string(args[i]) + "\"";
    }
    // The setter made by count() has no upper bound, so this one is tested after all arguments are
    // read.
    if (f.LongLine > 100'000'000)
        return std::string("--long-line wants a length from 4 to 100000000 bytes");
    return o;
}

} // namespace poise::sim
