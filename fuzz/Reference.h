#pragma once
// Plain restatements of the line rules, written apart from the code under test, that the fuzz
// targets compare it with.
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace poise::fuzz {

// Code and value of an accepted line (without its LF), or nothing.
inline std::optional<std::string> ReferenceDecode(const std::string& line) {
    if (line.size() < 3 || line[2] != '/') return std::nullopt;
    unsigned sum = 0;
    for (std::size_t i = 0; i + 1 < line.size(); ++i)
        sum += static_cast<unsigned char>(line[i]);
    if (static_cast<unsigned char>(sum & 0xFF) != static_cast<unsigned char>(line.back()))
        return std::nullopt;
    std::string out = line.substr(0, 2);
    if (line.size() > 4) out += line.substr(3, line.size() - 4);
    return out;
}

// Splits a byte stream fed piece by piece into lines as the client's line read must: a line
// of `maxLine` bytes or more shows as empty. Keeps at most `maxLine` bytes of the open line.
class LineSplitter {
  public:
    explicit LineSplitter(std::size_t maxLine) : maxLine_(maxLine) {}

    void Add(const std::string& bytes) {
        for (char c : bytes) {
            if (c == '\n') {
                Complete.push_back(length_ >= maxLine_ ? std::string() : open_);
                open_.clear();
                length_ = 0;
            } else {
                if (length_ < maxLine_) open_.push_back(c);
                ++length_;
            }
        }
    }
    // `count` copies of a byte other than LF.
    void AddRun(std::size_t count, char c) {
        const std::size_t room = length_ < maxLine_ ? maxLine_ - length_ : 0;
        open_.append(count < room ? count : room, c);
        length_ += count;
    }
    bool PartialAtEnd() const { return length_ > 0; }

    std::vector<std::string> Complete;

  private:
    std::size_t maxLine_;
    std::string open_;
    std::size_t length_ = 0;
};

} // namespace poise::fuzz
