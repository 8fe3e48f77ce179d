#pragma once
// Cuts one direction's byte stream into records, whatever its chunks: a line ends at each LF
// (as the console reads it), and is stamped with the time the chunk holding its LF arrived.
#include "Recording.h"

#include <cstddef>
#include <string_view>
#include <vector>

namespace poise::scope {

class LineTap {
  public:
    // A line longer than `maxLine` bytes is not kept; an Overlong record tells its length.
    explicit LineTap(Side side, std::size_t maxLine = 1 << 20);

    // Appends a record for every line that `chunk` completes.
    void Feed(std::string_view chunk, double time, std::vector<Record>& out);
    // The side closed: the bytes after its last LF, if any, as a Partial record. The tap then
    // starts afresh (line numbers too) for the next connection.
    void Finish(double time, std::vector<Record>& out);

    std::uint64_t Lines() const { return number_; }

  private:
    Record Make(double time, Event what);

    Side side_;
    std::size_t maxLine_;
    Text pending_;
    std::uint64_t pendingLength_ = 0; // the whole line's length so far, kept or not
    std::uint64_t number_ = 0;
};

} // namespace poise::scope
