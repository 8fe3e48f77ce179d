#pragma once
// Records as the line tap makes them, for the scope's model and window tests.
#include "Recording.h"
#include "link/Frame.h"

#include <cstdint>
#include <string>

namespace poise::scope::test {

// A whole line as the tap gives it: the frame of `text` without its LF.
inline Record Frame(double t, Side from, const std::string& text, std::uint64_t number = 0) {
    Record r;
    r.Time = t;
    r.From = from;
    const std::string f = EncodeFrame(text);
    r.Bytes = f.substr(0, f.size() - 1);
    r.Number = number;
    return r;
}

} // namespace poise::scope::test
