#pragma once
// What the scope saw on the link, one record per line or connection event, and the recording
// file that holds them: plain text, one row per record, comma-separated so that a spreadsheet
// opens it as it is.
//
//   time,from,status,code,value,line
//   3.201544,console,connect,,,127.0.0.1:40112
//   3.202871,vehicle,connect,,,127.0.0.1:8090
//   3.214003,vehicle,ok,01,-0.52,01/-0.52\x82
//   3.517790,console,ok,B1,25,B1/25\x09
//
// time: seconds since the scope started, when the line's last byte (its LF) arrived.
// from: vehicle or console, the side that sent the line or did what the row tells.
// status: ok, bad-checksum or malformed for a whole line (judged as the console judges it);
//   partial for bytes without a line feed when their side closed; overlong for a line too long
//   to keep (value: its length); connect, close or reset for the connection (line: the address,
//   or what went wrong).
// code, value: an ok line's code and value, for reading; the line column is what counts.
// line: the line's bytes without its LF, checksum included; printable ASCII as it is, every
//   other byte and the characters \ , " as \xNN.
#include "platform/Text.h"

#include <cstdint>
#include <functional>
#include <istream>
#include <string>
#include <string_view>
#include <vector>

namespace poise::scope {

enum class Side : std::uint8_t { Vehicle, Console };

enum class Event : std::uint8_t { Line, Partial, Overlong, Connect, Close, Reset };

struct Record {
    double Time = 0; // seconds since the scope started
    Side From = Side::Vehicle;
    Event What = Event::Line;
    Text Bytes;               // Line, Partial: the bytes without LF; Connect/Close/Reset: a note
    std::uint64_t Length = 0; // Overlong: the line's length in bytes
    std::uint64_t Number = 0; // the line's number in its side's stream, or the file's row

    bool operator==(const Record&) const = default;
};

std::string_view SideName(Side side);
// The status column's word for the record.
std::string_view StatusOf(const Record& record);

// What a field of a row may not hold as it is, beside what every escaped line shows as \xNN.
inline constexpr std::string_view kFieldBreaks = ",\"";
// A line's bytes as the line column holds them: escaped, and kFieldBreaks too.
std::string EscapeField(std::string_view bytes);

std::string_view RecordingHeader(); // without its line end
// One row with its LF.
std::string FormatRecord(const Record& record);

struct RecordingProblem {
    std::uint64_t Line = 0; // 1-based row of the file
    std::string Message;
};

// "FILE:LINE: message"
std::string Describe(std::string_view file, const RecordingProblem& problem);

// Reads a recording row by row; each good row goes to `take` (Number set to its row), each bad
// one adds a problem and is skipped. A last row without a line end was cut off (a crash, a full
// disk): it is left out, with a problem that says so. False when the text is not a recording
// at all (its first row is not the header).
bool ReadRecording(std::istream& in, const std::function<void(Record&&)>& take,
                   std::vector<RecordingProblem>& problems);

} // namespace poise::scope
